/*
 * Sets up a whole-app test in two steps: startHostWindow prepares the environment, the application
 * and the window, and startApp then runs the app in it.
 */
#include "host_window.h"

#include "app_entry.h"
#include "app_test_support.h"
#include "harmora_application.h"

#include <QFile>

namespace harmora::test {

HostWindow startHostWindow(const char* programName) {
    HostWindow h;
    h.home = new QTemporaryDir;
    // Set before the application exists, so whatever reads these later finds the temporary home.
    qputenv("XDG_DATA_HOME", QFile::encodeName(h.home->filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h.home->filePath(QStringLiteral("config"))));
    qputenv("HARMORA_AUDIO_OUTPUT", "null");
    // Static because a Qt application keeps referring to argc and argv after its constructor
    // returns.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    new host::HarmoraApplication(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harmora"));
    h.messengers = new channel::MessengerPair;
    h.registry = new PluginRegistry;
    h.window = new host::MainWindow(h.messengers->host());
    h.window->awake(*h.registry);
    return h;
}

bool startApp(const HostWindow& h, QSize size) {
    app::main({h.window, &h.messengers->app(), h.registry});
    // The default QSize is invalid and leaves the window's size alone.
    if (size.isValid()) h.window->resize(size);
    h.window->show();
    return processEventsUntil([&] { return h.window->rootObject() != nullptr; });
}

}  // namespace harmora::test
