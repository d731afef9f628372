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

    harmora::channel::MessengerPair messengers;
    harmora::PluginRegistry registry;
    harmora::host::MainWindow window(messengers.host());
    window.awake(registry);
    harmora::app::main({&window, &messengers.app(), &registry});
    window.show();
    return app.exec();
}
