/*
 * Puts the player on the session bus and reports its property changes there. start() builds the
 * object, whose constructor creates the adaptors and takes a first snapshot of their properties in
 * announced_. From then on signals of the player, the audio handler and the library all lead to
 * publishChanges(), which compares each interface with its snapshot and emits the difference.
 * Adaptors answer calls through reply() and replyError().
 */
#include "integration/mpris_service.h"

#include "platform/console.h"
#include "platform/single_instance.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "integration/audio_handler.h"
#include "integration/mpris_adaptors.h"

#include <QDBusConnectionInterface>

namespace harmora::app {
namespace {
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.harmora");
}  // namespace

MprisService* MprisService::start(QDBusConnection bus, WindowHooks hooks, QObject* parent) {
    if (!bus.isConnected()) {
        consolePrint(QStringLiteral("Media controls: no session bus"));
        return nullptr;
    }
    auto* service = new MprisService(bus, std::move(hooks), parent);
    const QString path = QString::fromLatin1(kMediaPlayerObjectPath);
    // Registered before the name is requested, so a client that sees the name appear finds the
    // object already there. ExportAdaptors exposes the adaptors only, not the signals and slots of
    // the service itself.
    if (!bus.registerObject(path, service, QDBusConnection::ExportAdaptors)) {
        consolePrint(QStringLiteral("Media controls: cannot export ") + path);
        delete service;
        return nullptr;
    }
    // Without queueing, a name already held fails here at once instead of arriving later; without
    // replacement, another process cannot take it over afterwards.
    const auto reply = bus.interface()->registerService(kBusName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        consolePrint(QStringLiteral("Media controls: the name ") + kBusName + QStringLiteral(" is taken"));
        bus.unregisterObject(path);
        delete service;
        return nullptr;
    }
    return service;
}

MprisService::MprisService(QDBusConnection bus, WindowHooks hooks, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      hooks_(std::move(hooks)),
      player_(new PlayerAdaptor(this)),
      properties_(new PropertiesAdaptor(this)) {
    interfaces_ = {new RootAdaptor(this), player_, new TuningAdaptor(this)};
    // This snapshot is the baseline for the first publishChanges(); with an empty one, that call
    // would announce unchanged properties as well.
    for (const MprisInterface* interface : std::as_const(interfaces_))
        announced_.insert(interface->name(), interface->properties());
    MyAudioHandler* handler = MyAudioHandler::i();
    connect(PlayerProvider::i(), &PlayerProvider::changed, this, &MprisService::publishChanges);
    connect(handler, &MyAudioHandler::playbackStateChanged, this, &MprisService::publishChanges);
    connect(handler, &MyAudioHandler::mediaItemChanged, this, &MprisService::publishChanges);
    connect(handler, &MyAudioHandler::defaultArtWritten, this, &MprisService::publishChanges);
    // The library selects the last song, or keeps the current one valid after a build, without a
    // word from the player; its own announcement is when the player's state is read again.
    connect(LibraryProvider::i(), &LibraryProvider::contentChanged, this, &MprisService::publishChanges);
}

MprisInterface* MprisService::interfaceNamed(const QString& name) const {
    for (MprisInterface* interface : interfaces_)
        if (interface->name() == name) return interface;
    return nullptr;
}

void MprisService::publishChanges() {
    for (const MprisInterface* interface : std::as_const(interfaces_)) {
        QVariantMap now = interface->properties();
        QVariantMap& last = announced_[interface->name()];
        QVariantMap changed;
        // A key missing from the snapshot compares as an invalid value and so counts as changed.
        // If Volume goes from 0.5 to 0.6 and nothing else moves, `changed` holds Volume alone.
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (last.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
        // `last` refers into announced_, so this stores the new snapshot. It comes after the loop,
        // which still reads `now`, and before the signal, so a listener that leads back here does
        // not announce the same change twice.
        last = std::move(now);
        if (!changed.isEmpty()) emit properties_->PropertiesChanged(interface->name(), changed, {});
    }
}

void MprisService::reply(const QDBusMessage& call, const QVariantList& arguments) {
    // Keeps Qt from sending its own reply when the slot returns; the caller would otherwise get
    // two. A caller that asked for no reply gets none.
    call.setDelayedReply(true);
    if (call.isReplyRequired()) bus_.send(call.createReply(arguments));
}

void MprisService::replyError(const QDBusMessage& call, const QString& name, const QString& text) {
    call.setDelayedReply(true);
    if (call.isReplyRequired()) bus_.send(call.createErrorReply(name, text));
}

}  // namespace harmora::app
