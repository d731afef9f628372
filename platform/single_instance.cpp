/*
 * Uses the session bus to decide which process runs as the single instance and to pass requests to
 * it. Claiming the name comes first; when another process holds it, the other two functions can
 * send that process a raise request or a list of addresses. The calls block the calling thread,
 * and failures come back as return values, not exceptions.
 */
#include "platform/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <QVariantMap>

namespace harmora {

InstanceClaim claimInstance(const QString& name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return InstanceClaim::noBus;
    // Without queueing, a taken name is refused at once, so the outcome is either ownership or
    // alreadyRunning; a failed call counts as noBus.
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
    // One attempt, without a retry; an error or a timeout gives a message of another type and so
    // false.
    return bus.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

bool openInRunningInstance(const QStringList& addresses, const QString& name, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kApplicationObjectPath),
                                                       QString::fromLatin1(kApplicationInterface),
                                                       QStringLiteral("Open"));
    // Open takes the addresses and a map of platform data, which must be sent even when empty for
    // the signature to match.
    call << addresses << QVariantMap();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The time limit covers all attempts together: with 5000 ms given and 1200 ms gone, the
        // next call may wait 3800 ms.
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0) return false;
        const QDBusMessage reply = bus.call(call, QDBus::Block, left);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        // The lock is taken before the object is on the bus: a start in progress answers so.
        const QString error = reply.errorName();
        const bool starting = error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
                              error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
                              error == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
        // Other errors, a call that timed out among them, end the attempt at once, since asking
        // again is meant only for an instance still starting.
        if (!starting) return false;
        QThread::msleep(100);
    }
}

}  // namespace harmora
