/*
 * Joins the player's current song with the playlist store and the artwork service for QML. A
 * change in the player or the playlist store is passed on as its own signal, so QML reads both
 * properties again; without a song they give false and an empty string.
 */
#include "providers/now_playing.h"

#include "providers/player_provider.h"
#include "providers/playlist_provider.h"
#include "services/artwork_service.h"

namespace harmora::app {

NowPlaying* NowPlaying::i() {
    static NowPlaying* instance = new NowPlaying;
    return instance;
}

NowPlaying* NowPlaying::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

NowPlaying::NowPlaying() {
    connect(PlayerProvider::i(), &PlayerProvider::changed, this, &NowPlaying::changed);
    connect(&PlaylistProvider::i(), &PlaylistProvider::changed, this, &NowPlaying::changed);
}

bool NowPlaying::isFavorite() const {
    const SongPtr& song = PlayerProvider::i()->currentSong;
    return song && PlaylistProvider::i().favoritesInclude(song);
}

QString NowPlaying::artwork() const {
    const SongPtr& song = PlayerProvider::i()->currentSong;
    return song ? ArtworkService::i()->refreshSongArtwork(*song) : QString();
}

void NowPlaying::toggleFavorite() {
    // A copied pointer: toggleLike keeps this song even if currentSong is replaced meanwhile.
    const SongPtr song = PlayerProvider::i()->currentSong;
    if (song) PlaylistProvider::i().toggleLike(song);
}

}  // namespace harmora::app
