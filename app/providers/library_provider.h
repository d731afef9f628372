#pragma once
// The library's members that the whole app shares. `filteredSongList` is the list the song views
// show and `libraryPlaylist` plays from it: the same list object, never a copy.
#include "models/playlist.h"

namespace harmora::app {

class LibraryProvider {
public:
    static const SongListPtr& filteredSongList();
    // Named "LibraryPlaylist", of type all, over filteredSongList().
    static const PlaylistPtr& libraryPlaylist();
};

}  // namespace harmora::app
