#pragma once
// The desktop's view of the player: the media player interfaces of MPRIS 2 and the tuning
// interface on the session bus, at /org/mpris/MediaPlayer2 under org.mpris.MediaPlayer2.harmora.
// It reads the player and the media session handler (again whenever they or the library announce
// a change) and acts only through the operations the playing bar calls, so a call from the
// desktop is a click. Main thread.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>

namespace harmora::app {

class MprisService : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct WindowHooks {
        std::function<void()> raise;  // shows the window and brings it to the front
        std::function<void()> quit;   // the orderly close of the window; none: CanQuit is false
    };

    // Exports the object, then takes the bus name. Nothing (and a console line) when the bus
    // cannot be reached or the name is held by another process.
    static MprisService* start(QDBusConnection bus, WindowHooks hooks, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    MprisService(QDBusConnection bus, WindowHooks hooks, QObject* parent);

    QVariantMap rootProperties() const;
    QVariantMap playerProperties() const;  // all but Position, which is read from the engine
    QVariantMap tuningProperties() const;
    QVariantMap propertiesOf(const QString& interface) const;

    void handleProperties(const QDBusMessage& message);
    void setProperty(const QDBusMessage& message, const QString& interface, const QString& name, const QVariant& value);
    void handleRootCall(const QDBusMessage& message);
    void handlePlayerCall(const QDBusMessage& message);

    // The position in seconds: a seek waiting for the next resume, else the engine's answer.
    QCoro::Task<double> positionSeconds();
    QCoro::Task<> replyWithPosition(QDBusMessage message, QVariantMap all);
    QCoro::Task<> seekTo(double seconds);

    bool canSeek() const;
    void publishChanges();
    void reply(const QDBusMessage& message, const QVariantList& arguments = {});
    void replyError(const QDBusMessage& message, const QString& name, const QString& text);

    QDBusConnection bus_;
    WindowHooks hooks_;
    QVariantMap lastPlayer_;
    QVariantMap lastTuning_;
};

}  // namespace harmora::app
