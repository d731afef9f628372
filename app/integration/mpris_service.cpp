#include "integration/mpris_service.h"

#include "tuning/tuning.h"
#include "platform/console.h"
#include "platform/single_instance.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "integration/audio_handler.h"
#include "services/mpris_mapping.h"
#include "services/guard.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace harmora::app {
namespace {

const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.harmora");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kTuning = QStringLiteral("org.harmora.Tuning");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString kPosition = QStringLiteral("Position");

constexpr double kMicros = 1e6;

const char kIntrospection[] = R"(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="CanRaise" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="HasTrackList" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="Identity" type="s" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="DesktopEntry" type="s" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="SupportedUriSchemes" type="as" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="SupportedMimeTypes" type="as" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="MaximumRate" type="d" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
  </interface>
  <interface name="org.harmora.Tuning">
    <property name="Frequency" type="i" access="readwrite"/>
    <property name="Frequencies" type="ai" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="const"/>
    </property>
  </interface>
)";

PlayerProviderLinux* player() { return PlayerProvider::i(); }

// An integer of any D-Bus integer type; none for any other value.
std::optional<qint64> integerOf(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return v.toLongLong();
    default: return std::nullopt;
    }
}

}  // namespace

MprisService* MprisService::start(QDBusConnection bus, WindowHooks hooks, QObject* parent) {
    if (!bus.isConnected()) {
        consolePrint(QStringLiteral("Media controls: no session bus"));
        return nullptr;
    }
    auto* service = new MprisService(bus, std::move(hooks), parent);
    const QString path = QString::fromLatin1(kMediaPlayerObjectPath);
    if (!bus.registerVirtualObject(path, service, QDBusConnection::SingleNode)) {
        consolePrint(QStringLiteral("Media controls: cannot export ") + path);
        delete service;
        return nullptr;
    }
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
    : QDBusVirtualObject(parent), bus_(std::move(bus)), hooks_(std::move(hooks)) {
    MyAudioHandler* handler = MyAudioHandler::i();
    lastPlayer_ = playerProperties();
    lastTuning_ = tuningProperties();
    connect(player(), &PlayerProvider::changed, this, &MprisService::publishChanges);
    connect(handler, &MyAudioHandler::playbackStateChanged, this, &MprisService::publishChanges);
    connect(handler, &MyAudioHandler::mediaItemChanged, this, &MprisService::publishChanges);
    connect(handler, &MyAudioHandler::defaultArtWritten, this, &MprisService::publishChanges);
    // The library selects the last song, or keeps the current one valid after a build, without a
    // word from the player; its own announcement is when the player's state is read again.
    connect(LibraryProvider::i(), &LibraryProvider::contentChanged, this, &MprisService::publishChanges);
}

QString MprisService::introspect(const QString&) const { return QString::fromLatin1(kIntrospection); }

// ---------- properties ----------

QVariantMap MprisService::rootProperties() const {
    return {
        {QStringLiteral("CanQuit"), bool(hooks_.quit)},
        {QStringLiteral("CanRaise"), bool(hooks_.raise)},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), QStringLiteral("Harmora")},
        {QStringLiteral("DesktopEntry"), QStringLiteral("org.harmora.Harmora")},
        {QStringLiteral("SupportedUriSchemes"), QStringList{QStringLiteral("file")}},
        {QStringLiteral("SupportedMimeTypes"), mpris::supportedMimeTypes()},
    };
}

bool MprisService::canSeek() const {
    const PlayerProviderLinux* p = player();
    return p->currentSong && mpris::lengthMicros(*p->currentSong).has_value();
}

QVariantMap MprisService::playerProperties() const {
    const PlayerProviderLinux* p = player();
    const bool hasSong = p->currentSong != nullptr;
    return {
        {QStringLiteral("PlaybackStatus"), mpris::playbackStatusOf(p->isPlayingValue, p->songStartedValue)},
        {QStringLiteral("LoopStatus"), mpris::loopStatusOf(p->playMode)},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Shuffle"), mpris::shuffleOf(p->playMode)},
        {QStringLiteral("Metadata"), mpris::metadataOf(p->currentSong.get(), MyAudioHandler::i()->defaultArtUri())},
        {QStringLiteral("Volume"), p->volume},
        {QStringLiteral("MinimumRate"), 1.0},
        {QStringLiteral("MaximumRate"), 1.0},
        // The playing bar's controls are enabled exactly when there is a current song.
        {QStringLiteral("CanGoNext"), hasSong},
        {QStringLiteral("CanGoPrevious"), hasSong},
        {QStringLiteral("CanPlay"), hasSong},
        {QStringLiteral("CanPause"), hasSong},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("CanControl"), true},
    };
}

QVariantMap MprisService::tuningProperties() const {
    const int index = player()->frequencyIndexValue;
    QList<int> all(kFrequencies.begin(), kFrequencies.end());
    return {
        {QStringLiteral("Frequency"), index >= 0 && index < int(kFrequencies.size()) ? kFrequencies[size_t(index)] : 0},
        {QStringLiteral("Frequencies"), QVariant::fromValue(all)},
    };
}

QVariantMap MprisService::propertiesOf(const QString& interface) const {
    if (interface == kRoot) return rootProperties();
    if (interface == kPlayer) return playerProperties();
    if (interface == kTuning) return tuningProperties();
    return {};
}

void MprisService::publishChanges() {
    const auto publish = [this](const QString& interface, QVariantMap now, QVariantMap& last) {
        QVariantMap changed;
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (last.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
        last = std::move(now);
        if (changed.isEmpty()) return;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kMediaPlayerObjectPath), kProperties,
                                                         QStringLiteral("PropertiesChanged"));
        signal << interface << changed << QStringList();
        bus_.send(signal);
    };
    publish(kPlayer, playerProperties(), lastPlayer_);
    publish(kTuning, tuningProperties(), lastTuning_);
}

QCoro::Task<double> MprisService::positionSeconds() {
    PlayerProviderLinux* p = player();
    if (!p->currentSong) co_return 0.0;
    if (!p->isPlayingValue && p->resumeSeconds > 0) co_return p->resumeSeconds;
    auto asking = p->trackPosition();
    const std::optional<double> at = co_await std::move(asking);
    co_return at && std::isfinite(*at) ? std::max(0.0, *at) : 0.0;
}

QCoro::Task<> MprisService::replyWithPosition(QDBusMessage message, QVariantMap all) {
    double seconds = 0.0;
    try {
        auto reading = positionSeconds();
        seconds = co_await std::move(reading);
    } catch (...) {
        // The engine did not answer: the position is unknown, which reads as the start.
    }
    const qint64 micros = qint64(std::llround(seconds * kMicros));
    if (all.isEmpty()) {
        reply(message, {QVariant::fromValue(QDBusVariant(micros))});
    } else {
        all.insert(kPosition, micros);
        reply(message, {all});
    }
}

void MprisService::handleProperties(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    const QString member = message.member();
    const QString signature = message.signature();
    if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
        const QString interface = args[0].toString(), name = args[1].toString();
        if (interface == kPlayer && name == kPosition) {
            launch(replyWithPosition(message, {}));
            return;
        }
        const QVariantMap props = propertiesOf(interface);
        if (!props.contains(name))
            return replyError(message, kUnknownProperty, QStringLiteral("No property %1 in %2").arg(name, interface));
        return reply(message, {QVariant::fromValue(QDBusVariant(props.value(name)))});
    }
    if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
        const QString interface = args[0].toString();
        const QVariantMap props = propertiesOf(interface);
        if (props.isEmpty()) return replyError(message, kUnknownInterface, QStringLiteral("No interface ") + interface);
        if (interface == kPlayer) {
            launch(replyWithPosition(message, props));
            return;
        }
        return reply(message, {props});
    }
    if (member == QLatin1String("Set") && signature == QLatin1String("ssv"))
        return setProperty(message, args[0].toString(), args[1].toString(), qvariant_cast<QDBusVariant>(args[2]).variant());
    if (member == QLatin1String("Get") || member == QLatin1String("GetAll") || member == QLatin1String("Set"))
        return replyError(message, kInvalidArgs, QStringLiteral("Wrong arguments: ") + signature);
    replyError(message, kUnknownMethod, QStringLiteral("No method ") + member);
}

void MprisService::setProperty(const QDBusMessage& message, const QString& interface, const QString& name,
                               const QVariant& value) {
    PlayerProviderLinux* p = player();
    const QVariantMap props = propertiesOf(interface);
    if (!props.contains(name))
        return replyError(message, kUnknownProperty, QStringLiteral("No property %1 in %2").arg(name, interface));
    const auto wrongType = [&](const char* expected) {
        replyError(message, kInvalidArgs, QStringLiteral("%1 takes a value of type %2").arg(name, QLatin1String(expected)));
    };
    const auto chooseMode = [p](PlayMode mode) {
        if (mode != p->playMode) p->choosePlayMode(int(mode));
    };

    if (interface == kPlayer && name == QLatin1String("LoopStatus")) {
        if (value.metaType().id() != QMetaType::QString) return wrongType("s");
        const std::optional<PlayMode> mode = mpris::modeForLoopStatus(p->playMode, value.toString());
        if (!mode) return replyError(message, kInvalidArgs, QStringLiteral("LoopStatus is None, Track or Playlist"));
        chooseMode(*mode);
    } else if (interface == kPlayer && name == QLatin1String("Shuffle")) {
        if (value.metaType().id() != QMetaType::Bool) return wrongType("b");
        chooseMode(mpris::modeForShuffle(p->playMode, value.toBool()));
    } else if (interface == kPlayer && name == QLatin1String("Volume")) {
        if (value.metaType().id() != QMetaType::Double) return wrongType("d");
        const double v = value.toDouble();
        if (!std::isfinite(v)) return replyError(message, kInvalidArgs, QStringLiteral("Volume must be a number"));
        p->setVolume(v);
    } else if (interface == kPlayer && name == QLatin1String("Rate")) {
        if (value.metaType().id() != QMetaType::Double) return wrongType("d");
        const double rate = value.toDouble();
        if (rate == 0.0) {
            if (p->isPlayingValue) p->togglePlay();  // a rate of 0 means pause
        } else if (rate != 1.0) {
            return replyError(message, kInvalidArgs, QStringLiteral("Rate is fixed at 1.0"));
        }
    } else if (interface == kTuning && name == QLatin1String("Frequency")) {
        const std::optional<qint64> hz = integerOf(value);
        if (!hz) return wrongType("i");
        const auto it = std::find(kFrequencies.begin(), kFrequencies.end(), *hz);
        if (it == kFrequencies.end())
            return replyError(message, kInvalidArgs,
                              QStringLiteral("Frequency is one of ") + QString::fromStdString(frequencyListText()));
        p->chooseFrequency(int(it - kFrequencies.begin()));
    } else {
        return replyError(message, kReadOnly, QStringLiteral("%1 is read-only").arg(name));
    }
    reply(message);
}

// ---------- methods ----------

void MprisService::handleRootCall(const QDBusMessage& message) {
    const QString member = message.member();
    if (member != QLatin1String("Raise") && member != QLatin1String("Quit"))
        return replyError(message, kUnknownMethod, QStringLiteral("No method ") + member);
    if (!message.signature().isEmpty()) return replyError(message, kInvalidArgs, member + QStringLiteral(" takes no arguments"));
    const std::function<void()>& hook = member == QLatin1String("Raise") ? hooks_.raise : hooks_.quit;
    reply(message);
    if (hook) hook();
}

void MprisService::handlePlayerCall(const QDBusMessage& message) {
    PlayerProviderLinux* p = player();
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();
    const bool hasSong = p->currentSong != nullptr;
    const auto noArgs = [&] {
        if (signature.isEmpty()) return true;
        replyError(message, kInvalidArgs, member + QStringLiteral(" takes no arguments"));
        return false;
    };

    // Without a current song the playing bar's controls are disabled: such calls do nothing.
    if (member == QLatin1String("PlayPause")) {
        if (!noArgs()) return;
        if (hasSong) p->togglePlay();
    } else if (member == QLatin1String("Play")) {
        if (!noArgs()) return;
        if (hasSong && !p->isPlayingValue) p->togglePlay();
    } else if (member == QLatin1String("Pause") || member == QLatin1String("Stop")) {
        // The player's stop keeps the song loaded, as its pause does: both read as Paused.
        if (!noArgs()) return;
        if (p->isPlayingValue) p->togglePlay();
    } else if (member == QLatin1String("Next")) {
        if (!noArgs()) return;
        if (hasSong) p->next();
    } else if (member == QLatin1String("Previous")) {
        if (!noArgs()) return;
        if (hasSong) p->previous();
    } else if (member == QLatin1String("Seek")) {
        if (signature != QLatin1String("x")) return replyError(message, kInvalidArgs, QStringLiteral("Seek takes an offset (x)"));
        const qint64 offset = args[0].toLongLong();
        reply(message);
        if (!canSeek()) return;
        auto task = [](MprisService* self, qint64 offsetMicros) -> QCoro::Task<> {
            auto reading = self->positionSeconds();
            const double now = co_await std::move(reading);
            const double target = std::max(0.0, now + double(offsetMicros) / kMicros);
            const SongPtr song = player()->currentSong;
            const std::optional<qint64> length = song ? mpris::lengthMicros(*song) : std::nullopt;
            if (!length) co_return;
            // Past the end is the next song.
            if (target * kMicros >= double(*length)) {
                player()->next();
                co_return;
            }
            auto seeking = self->seekTo(target);
            co_await std::move(seeking);
        };
        launch(task(this, offset));
        return;
    } else if (member == QLatin1String("SetPosition")) {
        if (signature != QLatin1String("ox"))
            return replyError(message, kInvalidArgs, QStringLiteral("SetPosition takes a track id (o) and a position (x)"));
        const QString trackId = qvariant_cast<QDBusObjectPath>(args[0]).path();
        const qint64 position = args[1].toLongLong();
        reply(message);
        // Another track, a position outside the song, or no seekable song: ignored.
        if (!canSeek() || trackId != mpris::trackIdOf(p->currentSong->path).path()) return;
        if (position < 0 || position > *mpris::lengthMicros(*p->currentSong)) return;
        launch(seekTo(double(position) / kMicros));
        return;
    } else if (member == QLatin1String("OpenUri")) {
        if (signature != QLatin1String("s")) return replyError(message, kInvalidArgs, QStringLiteral("OpenUri takes an address (s)"));
        return replyError(message, kNotSupported, QStringLiteral("Harmora plays the songs of its library only"));
    } else {
        return replyError(message, kUnknownMethod, QStringLiteral("No method ") + member);
    }
    reply(message);
}

QCoro::Task<> MprisService::seekTo(double seconds) {
    PlayerProviderLinux* p = player();
    if (p->isSeeking) co_return;  // the player drops it, as it drops a drag step
    const QString before = p->currentSong ? p->currentSong->path : QString();
    auto seeking = p->seekPosition(int(seconds));
    co_await std::move(seeking);
    if (!p->currentSong || p->currentSong->path != before) co_return;
    auto reading = positionSeconds();
    const double at = co_await std::move(reading);
    QDBusMessage seeked =
        QDBusMessage::createSignal(QString::fromLatin1(kMediaPlayerObjectPath), kPlayer, QStringLiteral("Seeked"));
    seeked << qint64(std::llround(at * kMicros));
    bus_.send(seeked);
}

// ---------- dispatch ----------

bool MprisService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    // Introspection and Peer are answered by Qt from introspect().
    if (interface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
        interface == QLatin1String("org.freedesktop.DBus.Peer"))
        return false;
    if (interface == kProperties) handleProperties(message);
    else if (interface == kRoot) handleRootCall(message);
    else if (interface == kPlayer) handlePlayerCall(message);
    else if (interface.isEmpty() && (message.member() == QLatin1String("Raise") || message.member() == QLatin1String("Quit")))
        handleRootCall(message);
    else if (interface.isEmpty()) handlePlayerCall(message);
    else replyError(message, kUnknownInterface, QStringLiteral("No interface ") + interface);
    return true;
}

void MprisService::reply(const QDBusMessage& message, const QVariantList& arguments) {
    if (message.isReplyRequired()) bus_.send(message.createReply(arguments));
}

void MprisService::replyError(const QDBusMessage& message, const QString& name, const QString& text) {
    if (message.isReplyRequired()) bus_.send(message.createErrorReply(name, text));
}

}  // namespace harmora::app
