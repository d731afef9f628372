#include "app_entry.h"
#include "harmora_application.h"
#include "main_window.h"

#include "channel/messenger.h"

int main(int argc, char** argv) {
    harmora::host::HarmoraApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationVersion(QStringLiteral(HARMORA_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    // The channel's ends and the services live until the process ends: the app's holders are
    // process-wide and still hold them while static objects are torn down.
    auto& messengers = *new harmora::channel::MessengerPair;
    auto& registry = *new harmora::PluginRegistry;
    harmora::host::MainWindow window(messengers.host());
    window.awake(registry);
    harmora::app::main({&window, &messengers.app(), &registry});
    window.show();
    return app.exec();
}
