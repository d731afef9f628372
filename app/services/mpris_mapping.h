#pragma once
// How the player's state reads on the desktop's media player interface (MPRIS 2), and how that
// interface's writes map back onto the player's play modes. Pure functions, no bus.
#include "models/play_mode.h"
#include "models/song.h"

#include <QDBusObjectPath>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace harmora::app::mpris {

// "None", "Track" (repeat one) or "Playlist" (repeat all); shuffle reads as "None".
QString loopStatusOf(PlayMode mode);
bool shuffleOf(PlayMode mode);
// The mode a LoopStatus write leads to from `current`; none for a text that is not one of the
// three. "None" leaves normal and shuffle as they are.
std::optional<PlayMode> modeForLoopStatus(PlayMode current, const QString& loopStatus);
// The mode a Shuffle write leads to from `current`: false leaves the repeat modes as they are.
PlayMode modeForShuffle(PlayMode current, bool shuffle);

// "Playing", "Paused" (a song is loaded in the engine) or "Stopped".
QString playbackStatusOf(bool isPlaying, bool songStarted);

// A stable object path naming the song at `path` (the interface's track ids must be paths).
QDBusObjectPath trackIdOf(const QString& path);

// The picture address for the song: its own local picture as a file address, a web address as
// it is, otherwise `defaultArt` (the logo). A local picture that is gone counts as none.
QString artUrlOf(const Song& song, const QUrl& defaultArt);

// The Metadata map for the song (empty without one): trackid, length in µs, title, the artist
// text as a one-entry list (none for "<unknown>"), album, genre as a list, url and artUrl; fields the song lacks are
// left out.
QVariantMap metadataOf(const Song* song, const QUrl& defaultArt);

// Song lengths in µs; none when the duration is unknown or below 1 ms.
std::optional<qint64> lengthMicros(const Song& song);

// The MIME types of the eleven supported file extensions.
QStringList supportedMimeTypes();

}  // namespace harmora::app::mpris
