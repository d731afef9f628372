#pragma once
// The app library's entry, called by the host once its window has woken.
#include "channel/messenger.h"
#include "platform/plugin_registry.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QStringList>

namespace harmora::app {

struct HostContext {
    QQuickView* window = nullptr;  // the main window; its engine is the UI engine
    channel::BinaryMessenger* messenger = nullptr;
    PluginRegistry* registry = nullptr;
    // Publish the player on the session bus (media keys, desktop widgets). Only the real program
    // sets it, once it holds the one-instance lock; tests leave the user's bus alone.
    bool desktopBus = false;
    // File addresses the program was started with (platform/open_arguments.h), opened as a second
    // start's are (integration/file_opener.h).
    QStringList openAtStart = {};
};

// Returns at once; the start-up sequence goes on in the event loop and ends by showing the root
// screen in the window.
Q_DECL_EXPORT void main(const HostContext& host);

// The host of this run, for the app's own services. main() sets it; tests that drive parts of
// the app without a window set it themselves.
const HostContext& hostContext();
void setHostContext(const HostContext& host);

}  // namespace harmora::app
