#pragma once
// The host's background pools: made on first use, kept for the whole process.
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harmora::host {

// Qt's thread priorities do nothing under Linux's normal scheduling: a "lowest" pool still takes a
// core from the window. The calling thread's nice value is what the kernel weighs; 19 leaves it
// the time the window and the music do not use, without starving it outright.
inline void yieldToEverythingElse() {
    thread_local const bool lowered = ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19) == 0;
    (void)lowered;
}

inline QThreadPool* newWorkerPool(int threads, QThread::Priority priority) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    pool->setThreadPriority(priority);
    return pool;
}

}  // namespace harmora::host
