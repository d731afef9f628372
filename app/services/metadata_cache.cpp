#include "metadata_cache.h"

#include "platform/app_directories.h"
#include "platform/console.h"
#include "services/future_result.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace harmora::app {

namespace {

struct Decoded {
    bool exists = false;
    bool readFailed = false;  // the file is there but could not be read: it is not damaged
    bool damaged = false;
    std::vector<std::pair<QString, MetadataCache::Entry>> entries;
    bool replace = false;  // the entries replace the cache (all of them, or those before a bad member)
    QString error;
};

// The plain document parser, noting the top object's keys in order. The library's own parser
// with a callback does that too, but looks over the whole top object at the end of each entry:
// quadratic, a quarter of a second for 5,000 entries.
class KeyOrderParser {
public:
    KeyOrderParser(nlohmann::json& doc, std::vector<std::string>& order) : dom_(doc, true), order_(order) {}
    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(nlohmann::json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(nlohmann::json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(nlohmann::json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(nlohmann::json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) {
        ++depth_;
        return dom_.start_object(n);
    }
    bool key(std::string& k) {
        if (depth_ == 1) order_.push_back(k);
        return dom_.key(k);
    }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        ++depth_;
        return dom_.start_array(n);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(at, token, e);
    }

private:
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom_;
    std::vector<std::string>& order_;
    int depth_ = 0;
};

// Runs off the UI thread: reading and decoding 50,000 entries takes a while.
Decoded readAndDecode(const QString& path) {
    Decoded d;
    QFile file(path);
    if (!file.exists()) return d;
    d.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        d.readFailed = true;
        d.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return d;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        d.readFailed = true;
        d.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return d;
    }
    // ordered_json finds members by a linear search, which is quadratic over a large cache: parse
    // into the sorted form and keep the members' order on the side.
    nlohmann::json doc;
    std::vector<std::string> order;
    try {
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            throw std::runtime_error("a NUL byte at offset " + std::to_string(nul) + ", which JSON text never holds");
        KeyOrderParser parser(doc, order);
        nlohmann::json::sax_parse(bytes.constBegin(), bytes.constEnd(), &parser);
        if (!doc.is_object())
            throw RecordTypeError(std::string("type error: the metadata cache must hold an object, found ") +
                                  doc.type_name());
    } catch (const std::exception& e) {
        d.damaged = true;
        d.error = QString::fromUtf8(e.what());
        return d;
    }
    d.replace = true;
    try {
        for (const std::string& key : order)
            d.entries.emplace_back(QString::fromStdString(key), MetadataCache::Entry::fromJson(Json(doc.at(key))));
    } catch (const std::exception& e) {
        d.damaged = true;
        d.error = QString::fromUtf8(e.what());
    }
    return d;
}

}  // namespace

QString MetadataCache::defaultPath() { return supportDirectory() + QStringLiteral("/metadata_cache.json"); }

MetadataCache::MetadataCache(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath), writer_([](const QString&, const QString& reason) {
          consolePrint(QStringLiteral("Failed to save metadata cache: ") + reason);
      }) {
    encoder_.setMaxThreadCount(1);
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelay);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { save(); });
}

MetadataCache::~MetadataCache() = default;

const MetadataCache::Entry* MetadataCache::find(const QString& path) const {
    const auto it = index_.constFind(path);
    return it == index_.constEnd() ? nullptr : &entries_[*it].second;
}

void MetadataCache::insert(const QString& path, Entry entry) {
    ++revision_;
    const auto it = index_.constFind(path);
    if (it != index_.constEnd()) {
        entries_[*it].second = std::move(entry);
        noteChange(*it);
        return;
    }
    index_.insert(path, entries_.size());
    entries_.emplace_back(path, std::move(entry));
    noteChange(entries_.size() - 1);
}

void MetadataCache::noteChange(std::size_t index) {
    if (encodeAll_) return;
    // Past half the entries a whole encoding is as cheap, and the list stops growing; refilled
    // from empty, every entry comes this way instead of in one copy that would hold the window.
    if (!fromEmpty_ && changes_.size() >= entries_.size() / 2 + 64) {
        encodeAllNext();
        return;
    }
    changes_.push_back({index, entries_[index].first, entries_[index].second});
}

void MetadataCache::encodeAllNext() {
    encodeAll_ = true;
    fromEmpty_ = false;
    changes_.clear();
    changes_.shrink_to_fit();
}

void MetadataCache::clear() {
    ++revision_;
    entries_.clear();
    index_.clear();
    encodeAllNext();
    if (keepEncoding_) {
        encodeAll_ = false;
        fromEmpty_ = true;
    }
}

void MetadataCache::prune(const QSet<QString>& seen) {
    if (seen.isEmpty()) return;
    if (std::erase_if(entries_, [&](const auto& e) { return !seen.contains(e.first); }) == 0) return;
    ++revision_;
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.insert(entries_[i].first, i);
    encodeAllNext();
}

QCoro::Task<> MetadataCache::load() {
    consolePrint(QStringLiteral("metadata cache load start"));
    QPointer<MetadataCache> self(this);
    const QString path = filePath_;
    // Named future: GCC 12 destroys temporaries of a co_await expression twice.
    auto reading = takeResult(QtConcurrent::run(&readAndDecode, path));
    Decoded d = co_await std::move(reading);
    if (!self || !d.exists) co_return;
    if (d.replace) {
        clear();
        for (auto& [key, entry] : d.entries) insert(key, std::move(entry));
    }
    if (d.error.isEmpty()) {
        consolePrint(QStringLiteral("metadata cache load done entries=%1").arg(size()));
        co_return;
    }
    consolePrint(QStringLiteral("Failed to load metadata cache: ") + d.error);
    if (d.damaged) {
        // The end of the build rewrites the file: keep what was there for inspection.
        const QString kept = keepDamagedFile(path);
        consolePrint(kept.isEmpty() ? QStringLiteral("Could not move the damaged metadata cache aside: ") + path
                                    : QStringLiteral("Kept the damaged metadata cache as ") + kept);
    }
}

namespace {

std::string encodeMember(const QString& key, const MetadataCache::Entry& entry) {
    std::string text = Json(key.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
    text += ':';
    text += entry.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    return text;
}

QByteArray joinMembers(const std::vector<std::string>& members) {
    std::size_t size = 2;
    for (const std::string& m : members) size += m.size() + 1;
    QByteArray bytes;
    bytes.reserve(qsizetype(size));
    bytes += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) bytes += ',';
        bytes.append(members[i].data(), qsizetype(members[i].size()));
    }
    bytes += '}';
    return bytes;
}

}  // namespace

QByteArray MetadataCache::encode(const std::vector<std::pair<QString, Entry>>& entries) {
    // Written member by member: building one ordered_json object is quadratic in the entry count.
    std::vector<std::string> members;
    members.reserve(entries.size());
    for (const auto& [key, entry] : entries) members.push_back(encodeMember(key, entry));
    return joinMembers(members);
}

struct MetadataCache::Encoded {
    QFuture<void> written;
    QString error;
    qint64 ms = 0;
};

QCoro::Task<> MetadataCache::save() {
    QPointer<MetadataCache> self(this);
    // Encoded on the one encoding thread and handed to the writer in the order of the calls: a
    // whole encoding of 50,000 entries takes about half a second, which the window must not wait
    // for. Only the first save after a change of order copies every entry; later ones hand over
    // what changed.
    // A save asked for directly writes what a scheduled one would have.
    saveTimer_.stop();
    std::optional<std::vector<std::pair<QString, Entry>>> all;
    if (encodeAll_) all = entries_;
    std::vector<Change> changes = std::exchange(changes_, {});
    const bool fromEmpty = std::exchange(fromEmpty_, false);
    encodeAll_ = !keepEncoding_;
    if (!members_) members_ = std::make_shared<std::vector<std::string>>();
    const QFuture<Encoded> encoding =
        QtConcurrent::run(&encoder_, [this, members = members_, all = std::move(all), changes = std::move(changes),
                                      count = entries_.size(), keep = keepEncoding_, fromEmpty]() {
            Encoded e;
            QElapsedTimer clock;
            clock.start();
            try {
                if (fromEmpty) members->clear();
                if (all) {
                    members->clear();
                    members->reserve(all->size());
                    for (const auto& [key, entry] : *all) members->push_back(encodeMember(key, entry));
                }
                members->resize(count);
                for (const Change& c : changes)
                    if (c.index < count) (*members)[c.index] = encodeMember(c.key, c.entry);
                QByteArray bytes = joinMembers(*members);
                if (!keep) *members = {};
                e.ms = clock.elapsed();
                e.written = writer_.write(filePath_, std::move(bytes));
            } catch (const std::exception& x) {
                members->clear();
                e.error = QString::fromUtf8(x.what());
            }
            return e;
        });
    if (!keepEncoding_) members_.reset();
    const Encoded encoded = co_await encoding;
    if (!self) co_return;
    lastEncodeMs_ = encoded.ms;
    if (!encoded.error.isEmpty()) {
        consolePrint(QStringLiteral("Failed to save metadata cache: ") + encoded.error);
        encodeAllNext();
        emit saved();
        co_return;
    }
    const QFuture<void> written = encoded.written;
    co_await written;
    if (self) emit saved();
}

void MetadataCache::setKeepEncoding(bool keep) {
    keepEncoding_ = keep;
    if (keep) return;
    // A save under way still holds the text; it goes with that save.
    members_.reset();
    encodeAllNext();
}

void MetadataCache::scheduleSave() {
    // Not restarted by later calls: a long build saves what it read as it goes, as often as it can
    // afford (about a thousandth of the time goes to saving), at most ten seconds apart.
    if (saveTimer_.isActive()) return;
    const qint64 afford = std::clamp<qint64>(lastEncodeMs_ * 1000, kSaveDelay.count(), 10000);
    saveTimer_.start(int(afford));
}

void MetadataCache::flush() {
    encoder_.waitForDone();
    writer_.flush();
}

}  // namespace harmora::app
