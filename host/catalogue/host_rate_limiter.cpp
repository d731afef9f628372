/*
 * Keeps for each host the time its next request may start; both methods can only move it later.
 */
#include "host_rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace harmora::host::catalogue {

std::chrono::milliseconds HostRateLimiter::reserve(const QString& host, double requestsPerSecond) {
    const qint64 now = clock_.elapsed();
    qint64& next = nextFree_[host];
    const qint64 slot = std::max(now, next);
    // At 8 per second the step is 125 ms: three calls at once wait 0, 125 and 250.
    next = slot + std::llround(1000.0 / std::max(requestsPerSecond, 0.001));
    return std::chrono::milliseconds(slot - now);
}

void HostRateLimiter::backOff(const QString& host, std::chrono::milliseconds pause) {
    qint64& next = nextFree_[host];
    next = std::max(next, clock_.elapsed() + qint64(pause.count()));
}

}  // namespace harmora::host::catalogue
