#pragma once
// Whole-file rewrites that never leave a reader with a missing or half-written file.
#include <QByteArray>
#include <QFuture>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace harmora {

// Writes `bytes` to `path` + ".tmp" (replacing any earlier one), syncs it, then renames it over
// `path`. Throws std::runtime_error naming the failed step; the old file is then untouched.
void replaceFileAtomically(const QString& path, const QByteArray& bytes);

// Moves `path` aside to `path` + ".damaged-<local time>" so that a file the app cannot read is
// kept rather than overwritten. Returns the new path, or an empty text when the move failed.
QString keepDamagedFile(const QString& path);

// Replaces files on one background thread, one request after the other, so two writes of the same
// file never overlap. A request still waiting is dropped when a newer one for the same path comes
// in: the newer text holds the later state. Thread-safe.
class SerialFileWriter {
public:
    // `onError(path, reason)` runs on the writer's thread for every write that failed.
    using ErrorHandler = std::function<void(const QString& path, const QString& reason)>;

    explicit SerialFileWriter(ErrorHandler onError);
    // Finishes every request first.
    ~SerialFileWriter();
    SerialFileWriter(const SerialFileWriter&) = delete;
    SerialFileWriter& operator=(const SerialFileWriter&) = delete;

    // The future finishes once these bytes, or newer ones for the same path, have been written or
    // have failed.
    QFuture<void> write(const QString& path, QByteArray bytes);

    // Blocks until every request made so far has ended.
    void flush();

private:
    struct Request;
    void run();

    ErrorHandler onError_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::unique_ptr<Request>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace harmora
