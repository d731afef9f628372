#pragma once
// Runs the event loop until `done` holds or `ms` pass. It sleeps between events rather than
// polling: a spinning wait takes a core from the renderer on a two-core machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace harmora::bench {

inline bool waitUntil(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    QTimer wake;  // a check every 2 ms even when nothing else happens
    wake.start(2);
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace harmora::bench
