#pragma once
// The result of a worker's QFuture, moved out once it is ready. Awaiting the QFuture itself hands
// back a copy of its result, which for a whole library's rows or listing held the window for tens
// of milliseconds.
#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace harmora::app {

template <typename T>
QCoro::Task<T> takeResult(QFuture<T> future) {
    const QFuture<void> done(future);
    co_await done;  // throws what the work threw
    co_return future.takeResult();
}

}  // namespace harmora::app
