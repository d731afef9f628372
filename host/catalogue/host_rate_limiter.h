#pragma once
// Spaces the requests to each host evenly, so a burst of look-ups never exceeds the catalogue's
// published rate. Main thread only.
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <chrono>

namespace harmora::host::catalogue {

class HostRateLimiter {
public:
    HostRateLimiter() { clock_.start(); }

    // Reserves the next free slot for `host` and says how long to wait for it.
    std::chrono::milliseconds reserve(const QString& host, double requestsPerSecond);
    // The host answered "too many requests": nothing more goes to it for `pause`.
    void backOff(const QString& host, std::chrono::milliseconds pause);

private:
    QElapsedTimer clock_;
    QHash<QString, qint64> nextFree_;  // clock_ milliseconds
};

}  // namespace harmora::host::catalogue
