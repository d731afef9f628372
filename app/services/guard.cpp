/*
 * Runs tasks that nobody awaits: launch wraps each one in a coroutine that catches whatever it
 * throws and logs it as text with a stack trace.
 */
#include "services/guard.h"

#include "platform/error_hooks.h"
#include "services/app_logger.h"

#include <stdexcept>

namespace harmora::app {
namespace {

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame until the await
        // ends.
        co_await std::move(task);
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

}  // namespace

// The pointer must not be null, since rethrowing is the way to reach the exception's type and
// text.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportUncaught(std::exception_ptr error) {
    AppLogger::writeLine(QStringLiteral("Uncaught zone error"), errorText(error), currentStackTrace(2));
}

void launch(QCoro::Task<> task) {
    // Tasks start at once and outlive their handle: dropping the wrapper leaves it running.
    [[maybe_unused]] auto wrapper = guarded(std::move(task));
}

}  // namespace harmora::app
