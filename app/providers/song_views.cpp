#include "providers/song_views.h"

#include "platform/console.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "services/artwork_service.h"
#include "utilities/guard.h"

namespace harmora::app {

SongViews* SongViews::i() {
    static SongViews* instance = new SongViews;
    return instance;
}

SongViews* SongViews::create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

SongViews::SongViews() {
    PlayerProviderLinux* player = PlayerProvider::i();
    queue_ = std::make_unique<SongListModel>(player->currentPlaylist ? player->currentPlaylist->songList
                                                                     : std::make_shared<SongList>());
    connect(player, &PlayerProvider::changed, this, &SongViews::syncQueue);
    // A sort or filter changes the library's shared list, which may be the one playing.
    connect(LibraryProvider::i(), &LibraryProvider::changed, this, &SongViews::syncQueue);
}

QString SongViews::platform() { return QString::fromLatin1(kPlatformName); }

void SongViews::syncQueue() {
    const PlaylistPtr& playing = PlayerProvider::i()->currentPlaylist;
    queue_->setSongs(playing ? playing->songList : std::make_shared<SongList>());
}

void SongViews::playAll() {
    const SongList& shown = *LibraryProvider::filteredSongList();
    if (shown.empty()) return;
    auto copy = std::make_shared<Playlist>();
    copy->name = QStringLiteral("Playing Queue");
    copy->type = PlaylistType::playlist;
    copy->songList = std::make_shared<SongList>(shown);
    launch(PlayerProvider::i()->playFromPlaylist(0, copy));
}

void SongViews::playQueueAt(int row) {
    PlayerProviderLinux* player = PlayerProvider::i();
    const PlaylistPtr playing = player->currentPlaylist;
    if (!playing || row < 0 || row >= int(playing->songList->size())) return;
    if ((*playing->songList)[size_t(row)]->platform != platform()) return;
    launch(player->playFromPlaylist(row, playing));
}

QString SongViews::shownSongArtwork(int row) const {
    const SongList& shown = *LibraryProvider::filteredSongList();
    if (row < 0 || row >= int(shown.size())) return {};
    Song& song = *shown[size_t(row)];
    const std::optional<QString> found = ArtworkService::i()->getSongArtwork(song);
    if (found && found != song.imageUrl) song.imageUrl = found;
    return song.imageUrl.value_or(QString());
}

}  // namespace harmora::app
