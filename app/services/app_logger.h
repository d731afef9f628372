#pragma once
// The log file logs/app.log under the support directory: errors that nothing else handled, one
// line each, appended across runs and never rotated. UI thread only. Other diagnostics go to the
// console (platform/console.h), not here.
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace harmora::app {

class AppLogger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    AppLogger() = delete;

    // Opens the log for appending and writes "Logger initialized". Never fails towards the caller: a
    // failure is one console line and the app runs on without a log. Once open, later calls do nothing.
    static QCoro::Task<> init();

    // Appends one line; dropped silently while the log is not open. Does not wait for the disk.
    // Meant for the start-up guard and the top-level error hooks only.
    static void writeLine(const QString& message, const std::optional<QString>& error = std::nullopt,
                          const std::optional<QString>& stackTrace = std::nullopt);

    // The text of one line, time stamp in local time.
    static QString formatLine(std::chrono::system_clock::time_point time, const QString& message,
                              const std::optional<QString>& error = std::nullopt,
                              const std::optional<QString>& stackTrace = std::nullopt);

    // For tests: the time source of writeLine (the system clock when empty), and closing the log so
    // that init() opens it again.
    static void setClock(Clock clock);
    static void closeForTesting();
};

}  // namespace harmora::app
