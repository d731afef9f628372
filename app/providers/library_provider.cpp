#include "providers/library_provider.h"

namespace harmora::app {

const SongListPtr& LibraryProvider::filteredSongList() {
    static const SongListPtr list = std::make_shared<SongList>();
    return list;
}

const PlaylistPtr& LibraryProvider::libraryPlaylist() {
    static const PlaylistPtr playlist = [] {
        auto p = std::make_shared<Playlist>();
        p->name = QStringLiteral("LibraryPlaylist");
        p->type = PlaylistType::all;
        p->songList = filteredSongList();
        return p;
    }();
    return playlist;
}

}  // namespace harmora::app
