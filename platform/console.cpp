#include "console.h"

#include <cstdio>
#include <mutex>

namespace harmora {

void consolePrint(const QString& line) {
    static std::mutex m;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(m);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace harmora
