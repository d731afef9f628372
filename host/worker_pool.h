#pragma once
// The host's background pools: made on first use, kept for the whole process.
#include <QThread>
#include <QThreadPool>

namespace harmora::host {

inline QThreadPool* newWorkerPool(int threads, QThread::Priority priority) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    pool->setThreadPriority(priority);
    return pool;
}

}  // namespace harmora::host
