/*
 * Keeps one process-wide hook for unhandled errors, telling the reporter whether a hook was there
 * to take the error, and builds readable stack traces.
 */
#include "error_hooks.h"

#include <QStringList>
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>

namespace harmora {
namespace {
UnhandledErrorHook& hook() {
    static UnhandledErrorHook h;
    return h;
}
}  // namespace

void setUnhandledErrorHook(UnhandledErrorHook h) { hook() = std::move(h); }

bool reportUnhandledError(const QString& error, const QString& stackTrace) {
    if (!hook()) return false;
    hook()(error, stackTrace);
    return true;
}

QString currentStackTrace(int skipFrames) {
    void* frames[64];
    const int n = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, n);
    QStringList lines;
    // Frame 0 is this function itself; numbering restarts at #0 after the skipped frames. A null
    // symbols array gives an empty text.
    for (int i = skipFrames; i < n && symbols; ++i) {
        QString line = QString::fromLocal8Bit(symbols[i]);
        // demangle "module(_ZN...+0x12)"
        const qsizetype open = line.indexOf(QLatin1Char('(')), plus = line.indexOf(QLatin1Char('+'), open);
        // "app(_ZN1a1bEv+0x12)" becomes "a::b()  app". With no name before the plus, or one that
        // does not demangle, the raw line stays.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            char* demangled = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
            if (status == 0 && demangled)
                line = QString::fromLatin1(demangled) + QStringLiteral("  ") + line.left(open);
            std::free(demangled);
        }
        lines << QStringLiteral("#%1  ").arg(i - skipFrames) + line;
    }
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace harmora
