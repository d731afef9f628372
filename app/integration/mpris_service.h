#pragma once
// The desktop's view of the player: the media player interfaces of MPRIS 2 and the tuning
// interface on the session bus, at /org/mpris/MediaPlayer2 under org.mpris.MediaPlayer2.harmora.
// It reads the player and the media session handler (again whenever they or the library announce
// a change) and acts only through the operations the playing bar calls, so a call from the
// desktop is a click. Each interface is an adaptor (mpris_adaptors.h). Main thread.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>

namespace harmora::app {

class MprisInterface;
class PlayerAdaptor;
class PropertiesAdaptor;

class MprisService : public QObject {
    Q_OBJECT
public:
    struct WindowHooks {
        std::function<void()> raise;  // shows the window and brings it to the front
        std::function<void()> quit;   // the orderly close of the window; none: CanQuit is false
    };

    // Exports the object, then takes the bus name. Nothing (and a console line) when the bus
    // cannot be reached or the name is held by another process.
    static MprisService* start(QDBusConnection bus, WindowHooks hooks, QObject* parent = nullptr);

    // For the adaptors.
    const WindowHooks& hooks() const { return hooks_; }
    PlayerAdaptor* playerInterface() const { return player_; }
    // The interface of that name whose properties the object has; none for any other name.
    MprisInterface* interfaceNamed(const QString& name) const;
    // Answer a call in place of Qt's automatic reply: before what the call starts, or later.
    void reply(const QDBusMessage& call, const QVariantList& arguments = {});
    void replyError(const QDBusMessage& call, const QString& name, const QString& text);

private:
    MprisService(QDBusConnection bus, WindowHooks hooks, QObject* parent);

    // Announces the properties that changed since the last announcement, Position never.
    void publishChanges();

    QDBusConnection bus_;
    WindowHooks hooks_;
    QList<MprisInterface*> interfaces_;  // the ones with properties
    PlayerAdaptor* player_;
    PropertiesAdaptor* properties_;
    QHash<QString, QVariantMap> announced_;  // by interface
};

}  // namespace harmora::app
