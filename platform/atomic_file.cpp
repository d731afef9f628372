/*
 * Rewrites whole files through a temporary sibling and a rename, and can queue such rewrites for
 * one background thread. write() queues a request and hands back a future; run() takes requests
 * from the front, writes each one with the mutex released, then finishes its futures. The queue,
 * busy_ and stopping_ are shared with that thread and are touched only under the mutex. A direct
 * call reports failure by exception, a queued one through the error handler.
 */
#include "atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace harmora {

namespace {
[[noreturn]] void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

QString errnoText(int err) { return QString::fromStdString(std::generic_category().message(err)); }
}  // namespace

void replaceFileAtomically(const QString& path, const QByteArray& bytes) {
    // The temporary file sits beside the target because rename() cannot cross file systems.
    const QString tmpPath = path + QStringLiteral(".tmp");
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot open %1 for writing: %2").arg(tmpPath, tmp.errorString()));
    // QFile buffers, so a full disk may show only at flush(). The flush must also come before
    // fsync(), which syncs only what has reached the kernel.
    if (tmp.write(bytes) != bytes.size() || !tmp.flush())
        fail(QStringLiteral("cannot write %1: %2").arg(tmpPath, tmp.errorString()));
    // Without the sync a crash soon after the rename could leave an empty file behind.
    if (::fsync(tmp.handle()) != 0) fail(QStringLiteral("cannot sync %1: %2").arg(tmpPath, errnoText(errno)));
    tmp.close();
    // rename() replaces the target in one step: there is no moment without a file at `path`.
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("cannot rename %1 to %2: %3").arg(tmpPath, path, errnoText(errno)));
}

QString keepDamagedFile(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    // Two moves within one millisecond share a stamp; the later one then gets "-2", the next "-3".
    for (int n = 2; QFile::exists(target); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}

struct SerialFileWriter::Request {
    QString path;
    QByteArray bytes;
    // Promises of this request and of the waiting requests it replaced.
    std::vector<QPromise<void>> waiters;
};

SerialFileWriter::SerialFileWriter(ErrorHandler onError) : onError_(std::move(onError)) {}

// Stopping drops no work: run() returns only once the queue is empty, so join() lasts until the
// last file is dealt with.
SerialFileWriter::~SerialFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

QFuture<void> SerialFileWriter::write(const QString& path, QByteArray bytes) {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    {
        std::lock_guard lock(mutex_);
        // At most one request per path waits, so each file still sees its texts in order.
        const auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const auto& r) { return r->path == path; });
        // The newer bytes take the old request's place: with A and B waiting, a second A is still
        // written before B. A request already being written has left the queue, so its path gets a
        // new entry.
        if (waiting != queue_.end()) {
            (*waiting)->bytes = std::move(bytes);
            (*waiting)->waiters.push_back(std::move(promise));
        } else {
            auto request = std::make_unique<Request>();
            request->path = path;
            request->bytes = std::move(bytes);
            request->waiters.push_back(std::move(promise));
            queue_.push_back(std::move(request));
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return future;
}

void SerialFileWriter::flush() {
    std::unique_lock lock(mutex_);
    // busy_ stands for the request run() has taken off the queue but not finished; an empty queue
    // alone would let flush() return in the middle of that write.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void SerialFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and every request has been written
        std::unique_ptr<Request> request = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();

        try {
            replaceFileAtomically(request->path, request->bytes);
        } catch (const std::exception& e) {
            if (onError_) onError_(request->path, QString::fromStdString(e.what()));
        }
        // A failed write finishes them too, with no exception in the future; only the error
        // handler learns of it.
        for (QPromise<void>& waiter : request->waiters) waiter.finish();

        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

}  // namespace harmora
