/*
 * Answers the desktop's media-control calls by reading and steering the player. The interfaces
 * declare Qt properties, and PropertiesAdaptor serves them generically: it finds the interface by
 * name, checks access, type and the interface's own refusal(), and then writes. Position is the
 * exception, since the player reports it asynchronously; Get and GetAll delay their reply and a
 * coroutine sends it. Seeks also run as coroutines, after their call has been answered, and a
 * completed one emits Seeked with the position read back.
 */
#include "integration/mpris_adaptors.h"

#include "tuning/tuning.h"
#include "providers/player_provider.h"
#include "integration/audio_handler.h"
#include "integration/file_opener.h"
#include "integration/mpris_service.h"
#include "services/guard.h"
#include "services/mpris_mapping.h"

#include <QDBusMetaType>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>
#include <limits>

namespace harmora::app {
namespace {

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");

// The bus counts positions in whole microseconds, the player in seconds.
constexpr double kMicros = 1e6;

PlayerProviderLinux* player() { return PlayerProvider::i(); }

void chooseMode(PlayMode mode) {
    // Writing the mode that is already set leaves the player alone.
    if (mode != player()->playMode) player()->choosePlayMode(int(mode));
}

// An integer of any D-Bus integer type; none for any other value.
std::optional<qint64> integerOf(const QVariant& v) {
    // The type is checked first because QVariant would also convert text and fractions: the string
    // "440" gives none here, not 440.
    switch (v.metaType().id()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        // A plain conversion would wrap values above the signed maximum, turning the largest
        // unsigned one into -1.
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

// Values are taken only in the property's own D-Bus type; an integer property takes any integer,
// which its own check then bounds.
bool fitsType(const QMetaProperty& property, const QVariant& value) {
    // Clients may send an integer in another width than the property's int, so any integer passes
    // here and refusal() must bound it. Other types have to match exactly.
    if (property.metaType() == QMetaType::fromType<int>()) return integerOf(value).has_value();
    return value.metaType() == property.metaType();
}

}  // namespace

// ---------- every interface ----------

MprisInterface::MprisInterface(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisInterface::name() const {
    // metaObject() is virtual, so this base method reads the interface name that the concrete
    // adaptor declares.
    const QMetaObject* meta = metaObject();
    return QString::fromLatin1(meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value());
}

QMetaProperty MprisInterface::propertyNamed(const QString& name) const {
    const int index = metaObject()->indexOfProperty(name.toUtf8().constData());
    // Lower indexes belong to the base classes, such as objectName, and must not show on the bus.
    // An unknown name gives -1 and falls under the same test. The invalid property returned is
    // what callers check for.
    if (index < QDBusAbstractAdaptor::staticMetaObject.propertyCount()) return {};
    return metaObject()->property(index);
}

QVariantMap MprisInterface::properties() const {
    QVariantMap all;
    const QMetaObject* meta = metaObject();
    // Starts after the inherited properties, by the same rule as propertyNamed().
    for (int i = QDBusAbstractAdaptor::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        all.insert(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(this));
    return all;
}

std::optional<QString> MprisInterface::refusal(const QString&, const QVariant&) const { return std::nullopt; }

// ---------- org.mpris.MediaPlayer2 ----------

bool RootAdaptor::canQuit() const { return bool(service()->hooks().quit); }
bool RootAdaptor::canRaise() const { return bool(service()->hooks().raise); }
QString RootAdaptor::identity() const { return QStringLiteral("Harmora"); }
QString RootAdaptor::desktopEntry() const { return QStringLiteral("org.harmora.Harmora"); }
QStringList RootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }
QStringList RootAdaptor::supportedMimeTypes() const { return mpris::supportedMimeTypes(); }

// Answered before the hook runs: quitting may end the process.
void RootAdaptor::Raise(const QDBusMessage& call) {
    service()->reply(call);
    if (service()->hooks().raise) service()->hooks().raise();
}

void RootAdaptor::Quit(const QDBusMessage& call) {
    service()->reply(call);
    if (service()->hooks().quit) service()->hooks().quit();
}

// ---------- org.mpris.MediaPlayer2.Player ----------

QString PlayerAdaptor::playbackStatus() const {
    return mpris::playbackStatusOf(player()->isPlayingValue, player()->songStartedValue);
}
QString PlayerAdaptor::loopStatus() const { return mpris::loopStatusOf(player()->playMode); }
bool PlayerAdaptor::shuffle() const { return mpris::shuffleOf(player()->playMode); }
QVariantMap PlayerAdaptor::metadata() const {
    return mpris::metadataOf(player()->currentSong.get(), MyAudioHandler::i()->defaultArtUri());
}
double PlayerAdaptor::volume() const { return player()->outputVolume(); }
bool PlayerAdaptor::hasSong() const { return player()->currentSong != nullptr; }
bool PlayerAdaptor::canSeek() const {
    const PlayerProviderLinux* p = player();
    // SetPosition() relies on this check when it dereferences the current song and its length.
    return p->currentSong && mpris::lengthMicros(*p->currentSong).has_value();
}

void PlayerAdaptor::setLoopStatus(const QString& status) {
    // A status without a matching mode changes nothing here; a write through Set has already been
    // refused with a reason.
    if (const std::optional<PlayMode> mode = mpris::modeForLoopStatus(player()->playMode, status)) chooseMode(*mode);
}
void PlayerAdaptor::setShuffle(bool on) { chooseMode(mpris::modeForShuffle(player()->playMode, on)); }
void PlayerAdaptor::setVolume(double volume) { player()->setVolume(volume); }
void PlayerAdaptor::setRate(double rate) {
    if (rate == 0.0 && player()->isPlayingValue) player()->togglePlay();  // a rate of 0 means pause
}

QVariantMap PlayerAdaptor::properties() const {
    QVariantMap all = MprisInterface::properties();
    // The position needs an answer from the player, so it is left out of this synchronous map.
    // replyWithPosition() inserts it once it is known.
    all.remove(QLatin1String(kPosition));
    return all;
}

std::optional<QString> PlayerAdaptor::refusal(const QString& property, const QVariant& value) const {
    if (property == QLatin1String("LoopStatus") && !mpris::modeForLoopStatus(player()->playMode, value.toString()))
        return QStringLiteral("LoopStatus is None, Track or Playlist");
    // Infinities and NaN are doubles and pass the type check, so they have to be stopped here.
    if (property == QLatin1String("Volume") && !std::isfinite(value.toDouble()))
        return QStringLiteral("Volume must be a number");
    // Zero is let through because setRate() takes it as a pause; 1.0 is accepted and changes
    // nothing.
    if (property == QLatin1String("Rate") && value.toDouble() != 0.0 && value.toDouble() != 1.0)
        return QStringLiteral("Rate is fixed at 1.0");
    return std::nullopt;
}

// Without a current song the playing bar's controls are disabled: such calls do nothing.
void PlayerAdaptor::Next() {
    if (hasSong()) player()->next();
}
void PlayerAdaptor::Previous() {
    if (hasSong()) player()->previous();
}
// The player's stop keeps the song loaded, as its pause does: both read as Paused.
void PlayerAdaptor::Pause() {
    // togglePlay() flips the state, so without this test a Pause sent while paused would start the
    // music. Play() has the opposite test for the same reason.
    if (player()->isPlayingValue) player()->togglePlay();
}
void PlayerAdaptor::Stop() { Pause(); }
void PlayerAdaptor::PlayPause() {
    if (hasSong()) player()->togglePlay();
}
void PlayerAdaptor::Play() {
    if (hasSong() && !player()->isPlayingValue) player()->togglePlay();
}

void PlayerAdaptor::Seek(qlonglong Offset, const QDBusMessage& call) {
    // The reply goes out first, so the caller does not wait for the seek.
    service()->reply(call);
    if (canSeek()) launch(seekBy(Offset));
}

void PlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position, const QDBusMessage& call) {
    service()->reply(call);
    // Another track, a position outside the song, or no seekable song: ignored.
    const PlayerProviderLinux* p = player();
    // Comparing the track id drops a call meant for a song that has since been replaced.
    if (!canSeek() || TrackId.path() != mpris::trackIdOf(p->currentSong->path).path()) return;
    if (Position < 0 || Position > *mpris::lengthMicros(*p->currentSong)) return;
    // A position of 90500000 becomes 90.5 seconds, which seekTo() hands to the player as 90.
    launch(seekTo(double(Position) / kMicros));
}

// A song file plays as one opened from the file manager; anything else is refused with the reason.
void PlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& call) {
    const QList<OpenTarget> targets = openTargetsOf({Uri});
    const OpenTarget::Kind kind = targets.front().kind;
    // An unsupported file and a wrong argument get different error names; a folder counts as a
    // wrong argument here.
    if (kind != OpenTarget::Kind::song)
        return service()->replyError(call, kind == OpenTarget::Kind::unsupported ? kNotSupported : kInvalidArgs,
                                     openProblemText(targets));
    service()->reply(call);
    FileOpener::i()->open({Uri});
}

QCoro::Task<double> PlayerAdaptor::positionSeconds() {
    PlayerProviderLinux* p = player();
    if (!p->currentSong) co_return 0.0;
    // Where playback would resume: a position chosen while paused, the start once the song is over.
    if (!p->isPlayingValue) {
        // A resume position of 0 is ambiguous, so the flag tells a deliberate seek to the start
        // from no stored position at all.
        if (p->resumeSeconds > 0 || p->seekedWhilePaused) co_return p->resumeSeconds;
        if (!p->songStartedValue) co_return 0.0;
    }
    auto asking = p->trackPosition();
    const std::optional<double> at = co_await std::move(asking);
    // A missing or non-finite answer reads as 0, and a negative one is raised to 0.
    co_return at&& std::isfinite(*at) ? std::max(0.0, *at) : 0.0;
}

QCoro::Task<qint64> PlayerAdaptor::readPosition() {
    double seconds = 0.0;
    try {
        auto reading = positionSeconds();
        seconds = co_await std::move(reading);
    } catch (...) {
        // The engine did not answer: the position is unknown, which reads as the start.
    }
    // Rounded to the nearest microsecond: 1.2345678 seconds becomes 1234568.
    lastPosition_ = qint64(std::llround(seconds * kMicros));
    co_return lastPosition_;
}

QCoro::Task<> PlayerAdaptor::seekBy(qint64 offsetMicros) {
    auto reading = positionSeconds();
    const double now = co_await std::move(reading);
    // Seeking back past the start stops there: at 5 seconds an offset of -8000000 gives -3, raised
    // to 0.
    const double target = std::max(0.0, now + double(offsetMicros) / kMicros);
    // The song is fetched after the wait, since it may have changed or gone since Seek() checked
    // it. Without a length there is no end to compare with, so nothing happens.
    const SongPtr song = player()->currentSong;
    const std::optional<qint64> length = song ? mpris::lengthMicros(*song) : std::nullopt;
    if (!length) co_return;
    // Past the end is the next song while playing; paused or stopped, the end of this one.
    if (target * kMicros >= double(*length)) {
        // In a song of 180 seconds, 10 seconds forward from 175 gives 185: while playing that
        // moves on to the next song, otherwise the position becomes 180.
        if (player()->isPlayingValue) {
            player()->next();
            co_return;
        }
        auto clamping = seekTo(double(*length) / kMicros);
        co_await std::move(clamping);
        co_return;
    }
    auto seeking = seekTo(target);
    co_await std::move(seeking);
}

QCoro::Task<> PlayerAdaptor::seekTo(double seconds) {
    PlayerProviderLinux* p = player();
    if (p->isSeeking) co_return;  // the player drops it, as it drops a drag step
    // Kept to notice a song change during the seek. In that case no Seeked is sent, because the
    // position would belong to another song.
    const QString before = p->currentSong ? p->currentSong->path : QString();
    // The fraction is cut off, so a target of 12.9 seconds seeks to 12.
    auto seeking = p->seekPosition(int(seconds));
    co_await std::move(seeking);
    if (!p->currentSong || p->currentSong->path != before) co_return;
    // The signal carries the position the player now has, which can differ from the one asked for.
    auto reading = positionSeconds();
    const double at = co_await std::move(reading);
    emit Seeked(qint64(std::llround(at * kMicros)));
}

// ---------- org.harmora.Tuning ----------

int TuningAdaptor::frequency() const {
    const int index = player()->frequencyIndexValue;
    // An index outside the list reads as 0, not as an access past its end.
    return index >= 0 && index < int(kFrequencies.size()) ? kFrequencies[size_t(index)] : 0;
}

void TuningAdaptor::setFrequency(int hz) {
    // The player takes an index into the list, not hertz; a value that is not listed is ignored.
    const auto it = std::find(kFrequencies.begin(), kFrequencies.end(), hz);
    if (it != kFrequencies.end()) player()->chooseFrequency(int(it - kFrequencies.begin()));
}

QList<int> TuningAdaptor::frequencies() const { return {kFrequencies.begin(), kFrequencies.end()}; }

double TuningAdaptor::songReference() const { return player()->songReference(); }
bool TuningAdaptor::matchSongTuning() const { return player()->matchSongTuning(); }
void TuningAdaptor::setMatchSongTuning(bool on) { player()->setMatchSongTuning(on); }

std::optional<QString> TuningAdaptor::refusal(const QString& property, const QVariant& value) const {
    if (property == QLatin1String("MatchSongTuning"))
        return value.typeId() == QMetaType::Bool ? std::nullopt : std::optional(QStringLiteral("MatchSongTuning is a boolean"));
    if (property != QLatin1String("Frequency")) return std::nullopt;
    // Checked before the value becomes an int, which could wrap an out-of-range one onto a valid one.
    const std::optional<qint64> hz = integerOf(value);
    if (hz && std::find(kFrequencies.begin(), kFrequencies.end(), *hz) != kFrequencies.end()) return std::nullopt;
    return QStringLiteral("Frequency is one of ") + QString::fromStdString(frequencyListText());
}

// ---------- org.freedesktop.DBus.Properties ----------

PropertiesAdaptor::PropertiesAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void PropertiesAdaptor::Get(const QString& interfaceName, const QString& propertyName, const QDBusMessage& call) {
    MprisInterface* interface = service_->interfaceNamed(interfaceName);
    // An unknown interface name gives null, which the property lookup below turns into an error
    // reply.
    if (interface == service_->playerInterface() && propertyName == QLatin1String(PlayerAdaptor::kPosition)) {
        // Stops Qt from answering by itself when this slot returns; the coroutine sends the real
        // reply later.
        call.setDelayedReply(true);
        launch(replyWithPosition(call, std::nullopt));
        return;
    }
    const QMetaProperty property = interface ? interface->propertyNamed(propertyName) : QMetaProperty();
    if (!property.isValid())
        return service_->replyError(call, kUnknownProperty,
                                    QStringLiteral("No property %1 in %2").arg(propertyName, interfaceName));
    // Get returns a D-Bus variant, hence the QDBusVariant wrapper around the value.
    service_->reply(call, {QVariant::fromValue(QDBusVariant(property.read(interface)))});
}

void PropertiesAdaptor::GetAll(const QString& interfaceName, const QDBusMessage& call) {
    MprisInterface* interface = service_->interfaceNamed(interfaceName);
    if (!interface)
        return service_->replyError(call, kUnknownInterface, QStringLiteral("No interface ") + interfaceName);
    if (interface == service_->playerInterface()) {
        call.setDelayedReply(true);
        // The other properties are read now, and the position is added when it arrives.
        launch(replyWithPosition(call, interface->properties()));
        return;
    }
    service_->reply(call, {interface->properties()});
}

void PropertiesAdaptor::Set(const QString& interfaceName, const QString& propertyName, const QDBusVariant& value,
                            const QDBusMessage& call) {
    MprisInterface* interface = service_->interfaceNamed(interfaceName);
    const QMetaProperty property = interface ? interface->propertyNamed(propertyName) : QMetaProperty();
    if (!property.isValid())
        return service_->replyError(call, kUnknownProperty,
                                    QStringLiteral("No property %1 in %2").arg(propertyName, interfaceName));
    // The checks run from existence to access, type and value, each with its own error, and
    // nothing is written until all have passed.
    if (!property.isWritable())
        return service_->replyError(call, kReadOnly, QStringLiteral("%1 is read-only").arg(propertyName));
    const QVariant v = value.variant();
    // Needed before write(), which would convert a value of another type where it can, such as
    // text to a number.
    if (!fitsType(property, v))
        return service_->replyError(
            call, kInvalidArgs,
            QStringLiteral("%1 takes a value of type %2")
                .arg(propertyName, QLatin1String(QDBusMetaType::typeToSignature(property.metaType()))));
    if (const std::optional<QString> why = interface->refusal(propertyName, v))
        return service_->replyError(call, kInvalidArgs, *why);
    // An integer of another width is converted to the property's int here, after refusal() has
    // limited it.
    property.write(interface, v);
    service_->reply(call);
}

// Both parameters are copies, because the slot that launched this has returned by the time the
// position arrives. A map means a GetAll reply; without one the position alone answers a Get.
QCoro::Task<> PropertiesAdaptor::replyWithPosition(QDBusMessage call, std::optional<QVariantMap> all) {
    auto reading = service_->playerInterface()->readPosition();
    // readPosition() turns a failed read into 0, so the delayed call still gets its reply.
    const qint64 micros = co_await std::move(reading);
    if (all) {
        all->insert(QLatin1String(PlayerAdaptor::kPosition), micros);
        service_->reply(call, {*all});
    } else {
        service_->reply(call, {QVariant::fromValue(QDBusVariant(micros))});
    }
}

}  // namespace harmora::app
