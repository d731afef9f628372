/*
 * Feeds the QML song views from two other singletons, turning the player's current, album and
 * artist play lists into three list models and reading the open album and artist from the
 * library's lists. A change in the player or the library goes through syncQueue, which refills the
 * models and then makes QML read the derived properties again. Requests to play a row go the other
 * way: they are checked against the player's list as it is at that moment, then launched without
 * waiting for playback.
 */
#include "providers/song_views.h"

#include "platform/console.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider.h"
#include "services/artwork_service.h"
#include "services/guard.h"

namespace harmora::app {

SongViews* SongViews::i() {
    // Created on first use and never deleted, so its models and connections last as long as the
    // process.
    static SongViews* instance = new SongViews;
    return instance;
}

SongViews* SongViews::create(QQmlEngine*, QJSEngine*) {
    // The engine would otherwise own the returned object and delete it with itself, while i() goes
    // on handing out the same pointer.
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

SongViews::SongViews() {
    // Each model is created once and only refilled later: its property is CONSTANT, so QML keeps
    // the first pointer it reads.
    PlayerProviderLinux* player = PlayerProvider::i();
    queue_ = std::make_unique<SongListModel>(player->currentPlaylist ? player->currentPlaylist->songList
                                                                     : std::make_shared<SongList>());
    // These two start empty even when the player already has such lists; the first syncQueue fills
    // them.
    albumSongs_ = std::make_unique<SongListModel>(std::make_shared<SongList>());
    artistSongs_ = std::make_unique<SongListModel>(std::make_shared<SongList>());
    connect(player, &PlayerProvider::changed, this, &SongViews::syncQueue);
    // A sort or filter changes the library's shared list, which may be the one playing.
    connect(LibraryProvider::i(), &LibraryProvider::contentChanged, this, &SongViews::syncQueue);
    // Showing an artist hands the player the artist's list.
    connect(LibraryProvider::i(), &LibraryProvider::viewChanged, this, &SongViews::syncQueue);
}

QString SongViews::platform() { return QString::fromLatin1(kPlatformName); }

void SongViews::syncQueue() {
    PlayerProviderLinux* player = PlayerProvider::i();
    // A missing play list gives an empty list, so its model is cleared and does not keep the rows
    // of the previous album or artist.
    const auto songsOf = [](const PlaylistPtr& p) { return p ? p->songList : std::make_shared<SongList>(); };
    queue_->setSongs(songsOf(player->currentPlaylist));
    albumSongs_->setSongs(songsOf(player->albumPlaylist));
    artistSongs_->setSongs(songsOf(player->artistPlaylist));
    // Emitted after all three refills, so a binding that reads hasAlbumPlaylist again finds the
    // model already matching it.
    emit changed();
}

bool SongViews::hasAlbumPlaylist() const { return PlayerProvider::i()->albumPlaylist != nullptr; }
bool SongViews::hasArtistPlaylist() const { return PlayerProvider::i()->artistPlaylist != nullptr; }

QVariantMap SongViews::selectedAlbum() const {
    const AlbumPtr& album = LibraryProvider::i()->lists().selectedAlbum;
    if (!album) return {};
    return {{QStringLiteral("albumName"), album->albumName},
            {QStringLiteral("artistNames"), album->artistNames},
            {QStringLiteral("albumArt"), album->albumArt.value_or(QString())}};
}

QString SongViews::selectedArtistName() const {
    const ArtistPtr& artist = LibraryProvider::i()->lists().selectedArtist;
    return artist ? artist->name : QString();
}

std::vector<int> SongViews::searchArtistAlbums(const std::vector<AlbumPtr>& albums, const ArtistPtr& artist) {
    std::vector<int> found;
    if (!artist) return found;
    // An artist "Abba" matches an album credited to "ABBA", but not one credited to "Abba, Cher".
    const QString name = artist->name.toLower();
    for (size_t k = 0; k < albums.size(); ++k)
        if (albums[k]->artistNames.toLower() == name) found.push_back(int(k));
    return found;
}

QVariantList SongViews::artistAlbums() const {
    const LibraryLists& lists = LibraryProvider::i()->lists();
    QVariantList out;
    for (int k : searchArtistAlbums(lists.albums, lists.selectedArtist)) {
        const Album& a = *lists.albums[size_t(k)];
        // The index is the album's place in the full list, not in this shorter one, because
        // openArtistAlbum looks it up there.
        out.push_back(QVariantMap{{QStringLiteral("albumName"), a.albumName},
                                  {QStringLiteral("albumArt"), a.albumArt.value_or(QString())},
                                  {QStringLiteral("index"), k}});
    }
    return out;
}

namespace {
// The song at `row` of the model's list is found again by identity in the play list.
void playFrom(const PlaylistPtr& playlist, int row) {
    // The row comes from a view and the list may have shrunk since; a row outside it is ignored.
    if (!playlist || row < 0 || row >= int(playlist->songList->size())) return;
    launch(PlayerProvider::i()->playFromPlaylist(row, playlist));
}
}  // namespace

void SongViews::playAlbumSongAt(int row) { playFrom(PlayerProvider::i()->albumPlaylist, row); }
void SongViews::playArtistSongAt(int row) { playFrom(PlayerProvider::i()->artistPlaylist, row); }

void SongViews::openArtistAlbum(int index) {
    LibraryProvider* library = LibraryProvider::i();
    if (index < 0 || index >= int(library->lists().albums.size())) return;
    library->showAlbumSongs(library->lists().albums[size_t(index)]);
    MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
}

QString SongViews::largeArtwork(const QString& artwork) {
    QString large = artwork;
    // "a/480x480.jpg" becomes "a/1080x1080.jpg"; a text without that size, such as a local file
    // path, comes back as it was.
    return large.replace(QStringLiteral("480x480"), QStringLiteral("1080x1080"));
}

void SongViews::playAll() {
    const SongList& shown = *LibraryProvider::filteredSongList();
    // With nothing shown the current queue stays as it is and is not replaced by an empty one.
    if (shown.empty()) return;
    auto copy = std::make_shared<Playlist>();
    copy->name = QStringLiteral("Playing Queue");
    copy->type = PlaylistType::playlist;
    copy->songList = std::make_shared<SongList>(shown);
    launch(PlayerProvider::i()->playFromPlaylist(0, copy));
}

void SongViews::playQueueAt(int row) {
    PlayerProviderLinux* player = PlayerProvider::i();
    // A copy of the shared pointer, so the list checked below is the very one handed to the
    // player.
    const PlaylistPtr playing = player->currentPlaylist;
    if (!playing || row < 0 || row >= int(playing->songList->size())) return;
    if ((*playing->songList)[size_t(row)]->platform != platform()) return;
    launch(player->playFromPlaylist(row, playing));
}

QString SongViews::shownSongArtwork(int row) const {
    const SongList& shown = *LibraryProvider::filteredSongList();
    if (row < 0 || row >= int(shown.size())) return {};
    // Although this method is const, the call may write a newly found picture into the song
    // itself.
    return ArtworkService::i()->refreshSongArtwork(*shown[size_t(row)]);
}

}  // namespace harmora::app
