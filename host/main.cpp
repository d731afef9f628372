#include "app_entry.h"
#include "command_line.h"
#include "harmora_application.h"
#include "harmora_version.h"
#include "main_window.h"

#include "audio/lib_log.h"
#include "channel/messenger.h"
#include "platform/console.h"
#include "platform/open_arguments.h"
#include "platform/single_instance.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

namespace {

// FFmpeg's and Rubber Band's own lines: off unless HARMORA_DEBUG_AUDIO=1 or
// QT_LOGGING_RULES="harmora.audio.libraries.debug=true".
Q_LOGGING_CATEGORY(lcAudioLibraries, "harmora.audio.libraries", QtInfoMsg)

void printLibraryLine(const char* line) { qCDebug(lcAudioLibraries).noquote() << line; }

void routeAudioLibraryLogs() {
    if (qEnvironmentVariableIntValue("HARMORA_DEBUG_AUDIO") == 1)
        QLoggingCategory::setFilterRules(QStringLiteral("harmora.audio.libraries.debug=true"));
    const bool shown = lcAudioLibraries().isDebugEnabled();
    harmora::audio::routeLibraryLogs(shown ? &printLibraryLine : nullptr, shown);
}

// HARMORA_STALL_LOG=1: a line for each turn of the event loop that kept the window waiting
// longer than a frame (16 ms), for benchmarks of long work. Off by default: the check itself
// wakes the loop every few milliseconds.
void watchEventLoopStalls() {
    if (qEnvironmentVariableIntValue("HARMORA_STALL_LOG") != 1) return;
    auto* timer = new QTimer(QCoreApplication::instance());
    auto* clock = new QElapsedTimer;
    auto* since = new QElapsedTimer;
    clock->start();
    since->start();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(4);
    QObject::connect(timer, &QTimer::timeout, [clock, since] {
        const qint64 gap = clock->restart() - 4;
        if (gap > 16)
            harmora::consolePrint(QStringLiteral("event loop stall: %1 ms, ended %2 s after start")
                                      .arg(gap)
                                      .arg(double(since->elapsed()) / 1000.0, 0, 'f', 2));
    });
    timer->start();
}

}  // namespace

int main(int argc, char** argv) {
    // Before the display and the single-instance lock: works on a console, beside a running player.
    if (const std::optional<int> status = harmora::host::answerInfoOptions(argc, argv)) return *status;
    harmora::host::HarmoraApplication app(argc, argv);
    routeAudioLibraryLogs();
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationVersion(QStringLiteral(HARMORA_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.harmora.Harmora"));

    // Files and folders to open, named by the shell or the file manager.
    const QStringList opened = harmora::platform::programOpenAddresses(argc, argv);
    const harmora::InstanceClaim claim = harmora::claimInstance();
    if (claim == harmora::InstanceClaim::alreadyRunning && !opened.isEmpty()) {
        if (harmora::openInRunningInstance(opened)) {
            harmora::consolePrint(QStringLiteral("Harmora is already running: opened there"));
            return 0;
        }
        harmora::consolePrint(QStringLiteral("Harmora is already running but did not take the files"));
        return 1;
    }
    if (claim == harmora::InstanceClaim::alreadyRunning) {
        // A start while Harmora runs shows the running window instead of a second player.
        if (harmora::raiseRunningInstance())
            harmora::consolePrint(QStringLiteral("Harmora is already running: raised its window"));
        else harmora::consolePrint(QStringLiteral("Harmora is already running"));
        return 0;
    }

    // The channel's ends and the services live until the process ends: the app's holders are
    // process-wide and still hold them while static objects are torn down.
    auto& messengers = *new harmora::channel::MessengerPair;
    auto& registry = *new harmora::PluginRegistry;
    harmora::host::MainWindow window(messengers.host());
    window.awake(registry);
    harmora::app::main({&window, &messengers.app(), &registry, claim == harmora::InstanceClaim::first, opened});
    window.showPlaced();
    watchEventLoopStalls();
    return app.exec();
}
