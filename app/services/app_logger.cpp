/*
 * Appends time-stamped lines to one log file through state shared by the whole process. init opens
 * the file and turns a failure into a console line; writeLine formats a message and writes it at
 * once, or drops it while there is no open file.
 */
#include "app_logger.h"

#include "platform/app_directories.h"
#include "platform/console.h"

#include <QFile>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace harmora::app {

namespace {

struct LogState {
    std::unique_ptr<QFile> sink;
    AppLogger::Clock clock;
};

// Never destroyed: an error hook may still write while static objects go away.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

void openSink() {
    const QString logsDir = supportDirectory() + QStringLiteral("/logs");
    // With an error code the call reports failure without throwing its own exception, and a folder
    // that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(logsDir).toStdString(), ec);
    if (ec)
        throw std::runtime_error(QStringLiteral("cannot create the folder %1: %2")
                                     .arg(logsDir, QString::fromStdString(ec.message()))
                                     .toStdString());
    // Unbuffered, so that each line reaches the file with one write even if the process dies next.
    auto file = std::make_unique<QFile>(logsDir + QStringLiteral("/app.log"));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("cannot open %1 for appending: %2")
                                     .arg(file->fileName(), file->errorString())
                                     .toStdString());
    // Stored only after opening succeeded: init and writeLine take a sink that is set to mean an
    // open log.
    state().sink = std::move(file);
}

}  // namespace

QCoro::Task<> AppLogger::init() {
    if (state().sink) co_return;
    try {
        openSink();
        writeLine(QStringLiteral("Logger initialized"));
    } catch (const std::exception& e) {
        consolePrint(QStringLiteral("Failed to initialize logger: ") + QString::fromStdString(e.what()));
    }
}

void AppLogger::writeLine(const QString& message, const std::optional<QString>& error,
                          const std::optional<QString>& stackTrace) {
    LogState& s = state();
    if (!s.sink) return;
    // An empty clock falls back to the system clock; a set one lets tests fix the time stamp.
    const auto now = s.clock ? s.clock() : std::chrono::system_clock::now();
    s.sink->write(formatLine(now, message, error, stackTrace).toUtf8());
}

QString AppLogger::formatLine(std::chrono::system_clock::time_point time, const QString& message,
                              const std::optional<QString>& error, const std::optional<QString>& stackTrace) {
    using namespace std::chrono;
    // floor rounds down for times before 1970 too, so the rest is always 0 to 999999 microseconds.
    const auto secondsPart = floor<seconds>(time);
    const auto micros = duration_cast<microseconds>(time - secondsPart).count();
    const std::time_t t = system_clock::to_time_t(secondsPart);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(micros / 1000));
    QString line = QString::fromLatin1(stamp);
    // The last three digits appear only when they are not all zero: 123456 microseconds give
    // ".123456", 123000 give ".123", and 5 give ".000005" thanks to the zero padding.
    if (micros % 1000 != 0) line += QStringLiteral("%1").arg(int(micros % 1000), 3, 10, QLatin1Char('0'));
    line += QLatin1Char(' ') + message;
    if (error) line += QStringLiteral(" | error: ") + *error;
    // The stack trace starts on a line of its own, so an entry that has one takes up several lines
    // of the file.
    if (stackTrace) line += QLatin1Char('\n') + *stackTrace;
    line += QLatin1Char('\n');
    return line;
}

void AppLogger::setClock(Clock clock) { state().clock = std::move(clock); }

// Dropping the QFile closes it, and the empty sink makes init open the log again.
void AppLogger::closeForTesting() { state().sink.reset(); }

}  // namespace harmora::app
