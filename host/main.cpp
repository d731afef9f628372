#include "main_window.h"

#include "channel/messenger.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harmora"));
    QGuiApplication::setApplicationVersion(QStringLiteral(HARMORA_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    harmora::channel::MessengerPair messengers;
    harmora::PluginRegistry registry;
    harmora::host::MainWindow window(messengers.host());
    window.awake(registry);
    window.show();
    return app.exec();
}
