/*
 * Turns a path or a list row from a context menu into the library object behind it, then hands
 * that object to the library, player, playlist or menu provider or to the desktop. Path lookups go
 * through songByPath(), and albumOf() and artistOf() serve both menuState() and the goTo calls, so
 * an entry is offered by the same lookup that later carries it out. Nothing is cached: a call
 * scans the current lists, and a failed lookup ends in false or in no action.
 */
#include "providers/song_actions.h"

#include "platform/file_names.h"
#include "providers/library_lists.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider.h"
#include "providers/playlist_provider.h"
#include "services/guard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace harmora::app {
namespace {

AlbumPtr albumOf(const Song& song) {
    for (const AlbumPtr& album : LibraryProvider::i()->lists().albums)
        if (LibraryLists::isOnAlbum(song, *album)) return album;
    return nullptr;
}

// The first of the song's artists, as the artist list splits them.
ArtistPtr artistNamed(const QString& name) {
    for (const ArtistPtr& artist : LibraryProvider::i()->lists().artistList)
        if (artist->name.trimmed() == name.trimmed()) return artist;
    return nullptr;
}

// Splits at commas and takes the first name that has an entry: for "A, B" with only B in the list,
// A fails and " B" matches once artistNamed() has trimmed it. A song without artist names gives
// null.
ArtistPtr artistOf(const Song& song) {
    if (!song.artistNames) return nullptr;
    for (const QString& name : song.artistNames->split(QLatin1Char(',')))
        if (ArtistPtr artist = artistNamed(name)) return artist;
    return nullptr;
}

}  // namespace

SongActions* SongActions::i() {
    static SongActions* instance = new SongActions;
    return instance;
}

SongActions* SongActions::create(QQmlEngine*, QJSEngine*) {
    // The static instance is never deleted here, so the engine must not take ownership and destroy
    // it while i() still hands it out.
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

SongPtr SongActions::songByPath(const QString& path) {
    if (SongPtr song = LibraryProvider::i()->lists().songWithPath(path)) return song;
    PlayerProviderLinux* player = PlayerProvider::i();
    if (player->currentSong && player->currentSong->path == path) return player->currentSong;
    if (player->currentPlaylist)
        for (const SongPtr& song : *player->currentPlaylist->songList)
            if (song->path == path) return song;
    return nullptr;
}

QVariantMap SongActions::menuState(const QString& path) const {
    const SongPtr song = songByPath(path);
    // A null song short-circuits each test, so an unknown path gives three false values.
    return {{QStringLiteral("album"), song && albumOf(*song) != nullptr},
            {QStringLiteral("artist"), song && artistOf(*song) != nullptr},
            {QStringLiteral("favorite"), song && PlaylistProvider::i().favoritesInclude(song)}};
}

void SongActions::playNext(const QString& path) {
    if (const SongPtr song = songByPath(path)) PlayerProvider::i()->addToPlayNext(song);
}

void SongActions::toggleFavorite(const QString& path) {
    if (const SongPtr song = songByPath(path)) PlaylistProvider::i().toggleLike(song);
}

bool SongActions::goToAlbum(const QString& path) {
    const SongPtr song = songByPath(path);
    const AlbumPtr album = song ? albumOf(*song) : nullptr;
    if (!album) return false;
    LibraryProvider::i()->showAlbumSongs(album, false);
    MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
    return true;
}

bool SongActions::goToArtist(const QString& path) {
    const SongPtr song = songByPath(path);
    ArtistPtr artist = song ? artistOf(*song) : nullptr;
    if (!artist) return false;
    launch(LibraryProvider::i()->showArtistSongs(std::move(artist)));
    MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
    return true;
}

bool SongActions::goToAlbumArtist(int row) {
    const auto& albums = LibraryProvider::i()->lists().filteredAlbums;
    if (row < 0 || row >= int(albums.size())) return false;
    ArtistPtr artist = artistNamed(albums[size_t(row)]->artistNames);
    if (!artist) return false;  // a various-artists album has no one artist
    launch(LibraryProvider::i()->showArtistSongs(std::move(artist)));
    MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
    return true;
}

void SongActions::showInFolder(const QString& path) {
    if (path.isEmpty()) return;
    const QUrl file = platform::fileUrl(path);
    const QUrl folder = platform::fileUrl(QFileInfo(path).absolutePath());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs and a startup id, left empty here. The encoded form is plain ASCII (a
    // space becomes %20), so fromLatin1() loses nothing.
    call << QStringList{QString::fromLatin1(file.toEncoded())} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    // Asynchronous so that a slow file manager can't block the UI thread; after 5000 ms without a
    // reply the call counts as an error and the folder is opened instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, folder] {
        // No file manager answers on the bus: the desktop's handler for folders opens it.
        if (watcher->isError()) QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

void SongActions::showAlbumInFolder(int row) {
    const auto& albums = LibraryProvider::i()->lists().filteredAlbums;
    if (row < 0 || row >= int(albums.size())) return;
    const AlbumPtr& album = albums[size_t(row)];
    // Goes through allSongList, not a filtered list. The first match in that order decides the
    // folder, and an album with no match does nothing.
    for (const SongPtr& song : LibraryProvider::i()->lists().allSongList) {
        if (LibraryLists::isOnAlbum(*song, *album)) {
            showInFolder(song->path);
            return;
        }
    }
}

}  // namespace harmora::app
