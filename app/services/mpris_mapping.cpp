/*
 * Turns a play mode, the playback flags and a song into the values the media player interface
 * reads, and turns its loop and shuffle writes back into a play mode. One PlayMode carries both
 * repeat and shuffle, so the two write functions take the current mode and keep it where the
 * written value does not contradict it. metadataOf builds on trackIdOf, lengthMicros and artUrlOf.
 * artUrlOf looks at the disk, so its answer can change between calls for the same song.
 */
#include "services/mpris_mapping.h"

#include "platform/file_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace harmora::app::mpris {
namespace {
// Both directions use these texts, so a status given out is recognised when it is written back.
const QString kNone = QStringLiteral("None");
const QString kTrack = QStringLiteral("Track");
const QString kPlaylist = QStringLiteral("Playlist");
const QString kUnknownArtist = QStringLiteral("<unknown>");
}  // namespace

QString loopStatusOf(PlayMode mode) {
    switch (mode) {
    case PlayMode::repeatOne:
        return kTrack;
    case PlayMode::repeatAll:
        return kPlaylist;
    // Without a default label the compiler can warn when a PlayMode is added and not handled here.
    case PlayMode::normal:
    case PlayMode::shuffle:
        break;
    }
    return kNone;
}

bool shuffleOf(PlayMode mode) { return mode == PlayMode::shuffle; }

// The comparison is exact, so "track" gives nothing. Turning a loop on ends shuffle, because both
// share the one mode.
std::optional<PlayMode> modeForLoopStatus(PlayMode current, const QString& loopStatus) {
    if (loopStatus == kTrack) return PlayMode::repeatOne;
    if (loopStatus == kPlaylist) return PlayMode::repeatAll;
    if (loopStatus == kNone)
        return current == PlayMode::repeatOne || current == PlayMode::repeatAll ? PlayMode::normal : current;
    return std::nullopt;
}

// The earlier repeat mode is not remembered: repeatAll, then shuffle on, then shuffle off ends in
// normal.
PlayMode modeForShuffle(PlayMode current, bool shuffle) {
    if (shuffle) return PlayMode::shuffle;
    return current == PlayMode::shuffle ? PlayMode::normal : current;
}

// isPlaying wins; songStarted only decides between the two silent states.
QString playbackStatusOf(bool isPlaying, bool songStarted) {
    if (isPlaying) return QStringLiteral("Playing");
    return songStarted ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

// Object path elements allow only ASCII letters, digits and underscores, which file paths break.
// The 40 hex digits of the hash fit, and the same path gives the same id every time.
QDBusObjectPath trackIdOf(const QString& path) {
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(QStringLiteral("/org/harmora/Harmora/track/") + QString::fromLatin1(digest));
}

QString artUrlOf(const Song& song, const QUrl& defaultArt) {
    if (song.imageUrl && !song.imageUrl->isEmpty()) {
        const QString& art = *song.imageUrl;
        const QUrl url(art);
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            return art;
        QString file;
        // A plain path such as "/music/a.jpg" has no scheme and is caught by the absolute path
        // test.
        if (url.isValid() && url.scheme() == QLatin1String("file")) file = url.toLocalFile();
        else if (QDir::isAbsolutePath(art)) file = art;
        // Building the address through QUrl escapes characters with a meaning of their own, such
        // as "#" in a file name. A directory fails isFile and leads to defaultArt.
        if (!file.isEmpty() && QFileInfo(file).isFile()) return QUrl::fromLocalFile(file).toString();
    }
    return defaultArt.toString();
}

std::optional<qint64> lengthMicros(const Song& song) {
    if (!song.trackDuration || *song.trackDuration < 1) return std::nullopt;
    // 1500 ms becomes 1500000. Widening comes before multiplying, since 2147484 ms, about 36
    // minutes, times 1000 no longer fits 32 bits.
    return qint64(*song.trackDuration) * 1000;
}

QVariantMap metadataOf(const Song* song, const QUrl& defaultArt) {
    if (!song) return {};
    QVariantMap m;
    // fromValue keeps the object path type inside the variant, so that D-Bus does not send it as a
    // plain string.
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackIdOf(song->path)));
    if (const auto length = lengthMicros(*song)) m.insert(QStringLiteral("mpris:length"), *length);
    m.insert(QStringLiteral("xesam:title"), song->trackName);
    if (song->artistNames && !song->artistNames->isEmpty() && *song->artistNames != kUnknownArtist) {
        // One entry: the joined text cannot be split back where an artist's own name holds a comma.
        m.insert(QStringLiteral("xesam:artist"), QStringList{*song->artistNames});
    }
    if (song->albumName) m.insert(QStringLiteral("xesam:album"), *song->albumName);
    if (song->genre && !song->genre->isEmpty()) m.insert(QStringLiteral("xesam:genre"), QStringList{*song->genre});
    m.insert(QStringLiteral("xesam:url"), platform::fileUrl(song->path).toString());
    const QString art = artUrlOf(*song, defaultArt);
    // The address is empty only when the song has no usable picture and defaultArt is empty too.
    if (!art.isEmpty()) m.insert(QStringLiteral("mpris:artUrl"), art);
    return m;
}

QStringList supportedMimeTypes() {
    // .ogg .oga .ogx .aac .m4a .mp3 .wma .wav .aiff .flac .opus, with the names desktops also use
    return {QStringLiteral("audio/ogg"),    QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("application/ogg"),
            QStringLiteral("audio/aac"),    QStringLiteral("audio/x-aac"),        QStringLiteral("audio/mp4"),
            QStringLiteral("audio/x-m4a"),  QStringLiteral("audio/mpeg"),         QStringLiteral("audio/x-ms-wma"),
            QStringLiteral("audio/wav"),    QStringLiteral("audio/x-wav"),        QStringLiteral("audio/aiff"),
            QStringLiteral("audio/x-aiff"), QStringLiteral("audio/flac"),         QStringLiteral("audio/x-flac"),
            QStringLiteral("audio/opus"),   QStringLiteral("audio/x-opus+ogg")};
}

}  // namespace harmora::app::mpris
