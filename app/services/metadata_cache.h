#pragma once
// The metadata cache: for every library file, the tags the scan used and the file's modification
// time when they were read, so that an unchanged file is not read again. Kept in memory in the
// order paths entered it and stored as one compact JSON object in metadata_cache.json, replaced
// atomically. UI thread only.
#include "models/cached_metadata.h"
#include "platform/atomic_file.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace harmora::app {

class MetadataCache : public QObject {
    Q_OBJECT

public:
    using Entry = detail::CachedMetadata;
    static constexpr std::chrono::milliseconds kSaveDelay{2000};

    // The support directory's metadata_cache.json.
    static QString defaultPath();

    explicit MetadataCache(const QString& filePath, QObject* parent = nullptr);
    // Waits for the saves already started.
    ~MetadataCache() override;

    const QString& filePath() const { return filePath_; }
    qsizetype size() const { return qsizetype(entries_.size()); }
    const std::vector<std::pair<QString, Entry>>& entries() const { return entries_; }
    // Nothing when `path` has no entry.
    const Entry* find(const QString& path) const;
    // A key already present keeps its place; a new one goes last.
    void insert(const QString& path, Entry entry);
    void clear();
    // Changes with every insert, prune that removed something, or clear: a save can be skipped
    // while it stays the same.
    std::uint64_t revision() const { return revision_; }
    // Room for `count` entries, when that many are about to come.
    void reserve(std::size_t count) {
        entries_.reserve(count);
        index_.reserve(qsizetype(count));
        if (fromEmpty_) changes_.reserve(count);  // each entry comes as a change too
    }
    // Drops the entries whose key is not in `seen`; an empty `seen` drops nothing, so a walk over
    // missing or empty folders keeps the cache.
    void prune(const QSet<QString>& seen);

    // Replaces the entries by the file's, when the file exists. A file that cannot be decoded is
    // moved aside (".damaged-<time>") and leaves the entries as they were, or holding those read
    // before the bad one. Failures are printed, never thrown.
    QCoro::Task<> load();
    // Writes the entries as they are now; ends once they, or a newer state, are on disk or have
    // failed (printed, never thrown).
    QCoro::Task<> save();
    // Starts the save timer unless it runs: a save follows kSaveDelay after the first call, or
    // longer (up to 10 s) when the last encoding took long.
    void scheduleSave();
    bool savePending() const { return saveTimer_.isActive(); }
    // The file's contents for the entries as they are now.
    static QByteArray encode(const std::vector<std::pair<QString, Entry>>& entries);
    // Blocks until every save started so far has ended.
    void flush();
    // While on, saves keep the encoded text (about as large as the file) so that the next ones
    // encode only what changed: for a long build. Turned off, it is dropped.
    void setKeepEncoding(bool keep);

signals:
    // A save has ended, written or failed.
    void saved();

private:
    QString filePath_;
    std::vector<std::pair<QString, Entry>> entries_;
    QHash<QString, std::size_t> index_;
    std::uint64_t revision_ = 0;
    QTimer saveTimer_;
    // Changes since the last save, for an encoder that holds the encoded text of the rest. A
    // save during a long build then costs what changed plus one join, not a whole encoding.
    struct Change {
        std::size_t index;
        QString key;
        Entry entry;
    };
    struct Encoded;
    void noteChange(std::size_t index);
    void encodeAllNext();

    SerialFileWriter writer_;
    QThreadPool encoder_;  // one thread: saves are encoded in the order they were asked for
    std::shared_ptr<std::vector<std::string>> members_;  // the encoder's: "key":{...} per entry
    std::vector<Change> changes_;
    bool encodeAll_ = true;  // the encoder's text does not follow the entries any more
    bool keepEncoding_ = false;
    bool fromEmpty_ = false;  // cleared while keeping: the encoder starts over from the changes
    qint64 lastEncodeMs_ = 0;
};

}  // namespace harmora::app
