/*
 * Wraps Qt's event delivery so that exceptions from handlers are reported and the event loop keeps
 * running.
 */
#include "harmora_application.h"

#include "platform/console.h"
#include "platform/error_hooks.h"

#include <exception>

namespace harmora::host {

bool HarmoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const QString what = QString::fromUtf8(e.what());
        // The console is used only when reportUnhandledError() returns false.
        if (!reportUnhandledError(what, currentStackTrace(1))) consolePrint(QStringLiteral("Unhandled error: ") + what);
    } catch (...) {
        if (!reportUnhandledError(QStringLiteral("unknown error"), currentStackTrace(1)))
            consolePrint(QStringLiteral("Unhandled error"));
    }
    // Reached only after a caught exception.
    return false;
}

}  // namespace harmora::host
