#include "platform/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace harmora {

InstanceClaim claimInstance(const QString& name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return InstanceClaim::noBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return InstanceClaim::noBus;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? InstanceClaim::first
                                                                        : InstanceClaim::alreadyRunning;
}

bool raiseRunningInstance(const QString& name, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(name, QString::fromLatin1(kMediaPlayerObjectPath),
                                       QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace harmora
