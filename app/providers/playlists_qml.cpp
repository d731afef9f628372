#include "providers/playlists_qml.h"

#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "providers/playlist_provider.h"

namespace harmora::app {
namespace {

SongPtr findSong(const QString& path) {
    PlayerProviderLinux* player = PlayerProvider::i();
    if (player->currentSong && player->currentSong->path == path) return player->currentSong;
    for (const SongPtr& s : *LibraryProvider::filteredSongList())
        if (s->path == path) return s;
    if (player->currentPlaylist)
        for (const SongPtr& s : *player->currentPlaylist->songList)
            if (s->path == path) return s;
    return nullptr;
}

}  // namespace

PlaylistsQml* PlaylistsQml::create(QQmlEngine*, QJSEngine*) {
    static PlaylistsQml* instance = new PlaylistsQml;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

PlaylistsQml::PlaylistsQml() { connect(&PlaylistProvider::i(), &PlaylistProvider::changed, this, &PlaylistsQml::changed); }

QStringList PlaylistsQml::userPlaylistNames() const {
    QStringList names;
    for (const PlaylistPtr& p : PlaylistProvider::i().playlists())
        if (p->name != PlaylistProvider::kFavoritesName) names << p->name;
    return names;
}

bool PlaylistsQml::addSongToPlaylist(const QString& playlistName, const QString& songPath) {
    const SongPtr song = findSong(songPath);
    if (!song) return false;
    PlaylistProvider::i().addSongtoPlaylist(playlistName, song);
    return true;
}

}  // namespace harmora::app
