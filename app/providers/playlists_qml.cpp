/*
 * Presents the playlist store to QML as two list models, one of the playlists and one of the open
 * playlist's songs, and passes the user's actions on to the store and the player. Each changed()
 * of the store runs sync(), which brings both models and the queue view up to date and then
 * signals QML. Store edits that send no signal are followed here by a sync or a redraw of the
 * rows. Actions on a row mostly name the expected playlist or path as well, so that a row which
 * has since shifted does not hit the wrong entry.
 */
#include "providers/playlists_qml.h"

#include "preferences/preferences.h"

#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "providers/playlist_provider.h"
#include "providers/song_views.h"
#include "services/guard.h"

#include <algorithm>

namespace harmora::app {
namespace {

// Finds the record behind a path by looking at the current song, then the library's filtered list,
// then the playing playlist; the first match wins. Null means the path is in none of them.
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

// Gives an empty list instead of null when no playlist is open, so callers can use the result
// unchecked. Otherwise it is the playlist's own list, not a copy.
SongListPtr openSongs() {
    const PlaylistPtr& open = PlaylistProvider::i().selectedPlaylist();
    return open ? open->songList : std::make_shared<SongList>();
}

}  // namespace

QVariant PlaylistListModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes and those with a parent before the row is used; the list is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // The cast back from an untyped pointer holds because current() fills the rows with Playlist
    // objects. The two have to change together.
    const auto& p = *static_cast<const Playlist*>(at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Name:
        return p.name;
    case SongCount:
        return int(p.songList->size());
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistListModel::roleNames() const { return {{Name, "name"}, {SongCount, "songCount"}}; }

// The untyped pointers still share ownership, so a playlist removed from the store lives on while
// a row refers to it.
std::vector<std::shared_ptr<const void>> PlaylistListModel::current() const {
    const std::vector<PlaylistPtr>& all = PlaylistProvider::i().playlists();
    return {all.begin(), all.end()};
}

PlaylistsQml* PlaylistsQml::i() {
    static PlaylistsQml* instance = new PlaylistsQml;
    return instance;
}

PlaylistsQml* PlaylistsQml::create(QQmlEngine*, QJSEngine*) {
    // Without explicit C++ ownership the QML engine could delete the object that i() keeps for the
    // whole process.
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

PlaylistsQml::PlaylistsQml()
    : playlists_(std::make_unique<PlaylistListModel>()), songs_(std::make_unique<SongListModel>(openSongs())) {
    // The first fill is done by hand, as the signal connected below reports later changes alone.
    playlists_->sync();
    connect(&PlaylistProvider::i(), &PlaylistProvider::changed, this, &PlaylistsQml::sync);
}

void PlaylistsQml::sync() {
    playlists_->sync();
    songs_->setSongs(openSongs());
    // The open playlist may be the one playing.
    SongViews::i()->syncQueue();
    emit changed();
}

bool PlaylistsQml::showingPlaylist() const { return PlaylistProvider::i().showingPlaylist(); }

QString PlaylistsQml::selectedName() const {
    const PlaylistPtr& open = PlaylistProvider::i().selectedPlaylist();
    return open ? open->name : QString();
}

// Leaves out the favourites by name, so they appear here under no circumstances, even while the
// store is loading.
QStringList PlaylistsQml::userPlaylistNames() const {
    QStringList names;
    for (const PlaylistPtr& p : PlaylistProvider::i().playlists())
        if (p->name != PlaylistProvider::kFavoritesName) names << p->name;
    return names;
}

// True means that a song was found for the path, not that it was added: the store silently skips
// an unknown playlist or a song it already holds.
bool PlaylistsQml::addSongToPlaylist(const QString& playlistName, const QString& songPath) {
    const SongPtr song = findSong(songPath);
    if (!song) return false;
    PlaylistProvider::i().addSongtoPlaylist(playlistName, song);
    // The store does not announce additions; an open playlist shows it all the same.
    sync();
    return true;
}

bool PlaylistsQml::savePlaylist(const QString& name) { return PlaylistProvider::i().newPlaylist(name); }

void PlaylistsQml::showPlaylist(int row) {
    const std::vector<PlaylistPtr>& all = PlaylistProvider::i().playlists();
    if (row >= 0 && row < int(all.size())) PlaylistProvider::i().showPlaylist(all[size_t(row)]);
}

void PlaylistsQml::hidePlaylist() { PlaylistProvider::i().hidePlaylist(); }

// Acts when the row still holds a playlist of the given name; otherwise the request is dropped.
void PlaylistsQml::removePlaylist(int row, const QString& name) {
    PlaylistProvider& store = PlaylistProvider::i();
    const std::vector<PlaylistPtr>& all = store.playlists();
    if (row >= 0 && row < int(all.size()) && all[size_t(row)]->name == name) store.removePlaylist(all[size_t(row)]);
}

// The remembered last playlist is updated from the renamed object, not from newName, because the
// store trims the name. If newName is " Jazz ", the preference becomes "Jazz", which a lookup by
// name can find.
bool PlaylistsQml::renamePlaylist(int row, const QString& oldName, const QString& newName) {
    PlaylistProvider& store = PlaylistProvider::i();
    const std::vector<PlaylistPtr>& all = store.playlists();
    if (row < 0 || row >= int(all.size()) || all[size_t(row)]->name != oldName) return false;
    if (!store.renamePlaylist(all[size_t(row)], newName)) return false;
    // the player resumes its last playlist by name
    if (Preferences::lastPlaylist() == oldName) Preferences::setLastPlaylist(all[size_t(row)]->name);
    // the same playlist under a new name: the rows are redrawn
    playlists_->refreshRows();
    return true;
}

void PlaylistsQml::moveSong(int from, int to) { PlaylistProvider::i().moveSong(from, to); }

// Null when the row is out of range or now holds another path. removeSong and tryToPlay both rely
// on this check.
SongPtr PlaylistsQml::openSong(int row, const QString& path) const {
    const SongListPtr songs = openSongs();
    if (row < 0 || row >= int(songs->size())) return nullptr;
    const SongPtr& song = (*songs)[size_t(row)];
    return song->path == path ? song : nullptr;
}

void PlaylistsQml::removeSong(int row, const QString& path) {
    if (const SongPtr song = openSong(row, path))
        PlaylistProvider::i().removeSongFromPlaylist(song, PlaylistProvider::i().selectedPlaylist());
}

// The result does not tell whether playback began: true means that the song's recorded platform
// differs from this one. Playback is started in that case too.
bool PlaylistsQml::tryToPlay(int row, const QString& path) {
    PlaylistProvider& store = PlaylistProvider::i();
    // Copies of the playlist and song pointers, so both stay valid if the selection changes.
    const PlaylistPtr playlist = store.selectedPlaylist();
    const SongPtr song = openSong(row, path);
    if (!playlist || !song) return false;
    const QString here = SongViews::platform();
    // A record without a platform is marked as belonging here once its path turns up in the
    // library; one with a platform keeps it.
    if (!song->platform || song->platform->isEmpty()) {
        const SongList& library = *LibraryProvider::libraryPlaylist()->songList;
        if (std::any_of(library.begin(), library.end(), [&](const SongPtr& s) { return s->path == song->path; })) {
            song->platform = here;
            // Saved directly, without a changed() from the store, which is why the rows are
            // refreshed by hand.
            launch(store.savePlaylists());
            songs_->refreshRows();
        }
    }
    // A record still without a platform compares as an empty string.
    const bool notice = song->platform.value_or(QString()) != here;
    const SongList& list = *playlist->songList;
    // The player takes a position in the playlist, so the record is looked up by pointer, which
    // tells apart two entries with the same path.
    const auto it = std::find(list.begin(), list.end(), song);
    if (it != list.end()) launch(PlayerProvider::i()->playFromPlaylist(int(it - list.begin()), playlist));
    return notice;
}

}  // namespace harmora::app
