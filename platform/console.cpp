/*
 * Writes diagnostic lines to standard output and hands each one to an optional observer.
 */
#include "console.h"

#include <cstdio>
#include <mutex>

namespace harmora {
namespace {
std::function<void(const QString&)>& observer() {
    static std::function<void(const QString&)> f;
    return f;
}
}  // namespace

void setConsoleObserver(std::function<void(const QString&)> f) { observer() = std::move(f); }

void consolePrint(const QString& line) {
    static std::mutex m;
    const QByteArray bytes = line.toUtf8() + '\n';
    {
        std::lock_guard lock(m);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    // The mutex is released by now, so an observer that prints does not block on it.
    if (observer()) observer()(line);
}

}  // namespace harmora
