#pragma once
// One running harmora per desktop session. The lock is a well-known name on the session bus: the
// bus hands it out atomically and drops it when its owner's connection ends, so a crashed run
// leaves nothing behind that could block the next start.
#include <QString>
#include <QStringList>

namespace harmora {

// The lock's name; the running instance also answers on it at the media player object path.
inline constexpr const char* kInstanceBusName = "org.harmora.Harmora";
inline constexpr const char* kMediaPlayerObjectPath = "/org/mpris/MediaPlayer2";
// Where the running instance takes files to open (org.freedesktop.Application).
inline constexpr const char* kApplicationObjectPath = "/org/harmora/Harmora";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

enum class InstanceClaim {
    first,           // this process holds the name until it ends
    alreadyRunning,  // another process holds it
    noBus,           // no session bus: run without the lock
};

// Asks the session bus for `name` without queueing. Main thread, blocking (one bus round trip).
InstanceClaim claimInstance(const QString& name = QString::fromLatin1(kInstanceBusName));

// Asks the instance holding `name` to raise its window. False when it did not answer in time or
// answered with an error (for example while it is still starting).
bool raiseRunningInstance(const QString& name = QString::fromLatin1(kInstanceBusName), int timeoutMs = 5000);

// Hands file addresses to the instance holding `name` to open, and raises its window. An instance
// that is still starting is asked again until `timeoutMs` has passed. False when it did not take
// them (no answer in time, or an error).
bool openInRunningInstance(const QStringList& addresses,
                           const QString& name = QString::fromLatin1(kInstanceBusName), int timeoutMs = 5000);

}  // namespace harmora
