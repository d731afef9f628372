#pragma once
// A named, ordered song list: a user playlist, the favourites, or what the player plays from.
#include "song.h"

#include <QString>

#include <memory>
#include <optional>

namespace harmora::app {

// Declaration order is fixed: the names are stored.
enum class PlaylistType { all, playlist, album, artist };

QString playlistTypeName(PlaylistType type);
std::optional<PlaylistType> playlistTypeFromName(const QString& name);

struct Playlist {
    QString name;
    // Never null. Shared, not copied, where a holder's list is also a play list's songs.
    SongListPtr songList = std::make_shared<SongList>();
    PlaylistType type = PlaylistType::playlist;

    // "name" must be a string and "songList" an array of song objects; a missing "type", or one
    // naming no PlaylistType, gives PlaylistType::playlist. Throws RecordTypeError otherwise.
    static std::shared_ptr<Playlist> fromJson(const Json& map);
    // Exactly "name", "songList", "type".
    Json toJson() const;
};

using PlaylistPtr = std::shared_ptr<Playlist>;

}  // namespace harmora::app
