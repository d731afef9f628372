#pragma once
// The program's set-up for tests of the whole app: an application object, a temporary home, the
// host's main window woken with its channel end and services. The app is then started by the
// test (after it has put in its own host handler, if it wants one).
#include "channel/messenger.h"
#include "main_window.h"
#include "platform/plugin_registry.h"

#include <QSize>
#include <QTemporaryDir>

namespace harmora::test {

struct HostWindow {
    QTemporaryDir* home = nullptr;
    channel::MessengerPair* messengers = nullptr;  // kept for the whole program, as in harmora
    PluginRegistry* registry = nullptr;
    host::MainWindow* window = nullptr;
};

// Once per program; `programName` names the process in its own messages.
HostWindow startHostWindow(const char* programName);

// Starts the app in the window, shown at `size` when one is given, and waits for its root screen.
bool startApp(const HostWindow& host, QSize size = QSize());

}  // namespace harmora::test
