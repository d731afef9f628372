#pragma once
// The event loop's last resort for errors nothing else handled: the host's application object
// catches what escapes an event handler and hands it to the installed hook (which reports it as
// handled). Without a hook the error is printed.
#include <QString>
#include <functional>

namespace harmora {

using UnhandledErrorHook = std::function<void(const QString& error, const QString& stackTrace)>;

void setUnhandledErrorHook(UnhandledErrorHook hook);
// Returns false when no hook is installed.
bool reportUnhandledError(const QString& error, const QString& stackTrace);

// The current call stack, one frame per line (for error reports; best effort).
QString currentStackTrace(int skipFrames = 1);

}  // namespace harmora
