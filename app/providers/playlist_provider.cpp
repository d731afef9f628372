/*
 * Loads the playlists from a JSON file, keeps them in memory and writes the whole set back after
 * edits. The file is read on a worker thread, then decoded and merged on the store's own thread,
 * and resolveFavorites ends the load by putting the favourites first. Until then isLoading_ holds
 * saves back, and one remembered request is carried out once the load is over. An edit changes the
 * shared playlist objects, then calls save(), which takes a snapshot of them as text and hands it
 * to the serial writer. Songs are matched by path, playlists by name or by pointer.
 */
#include "playlist_provider.h"

#include "services/app_logger.h"
#include "platform/app_directories.h"
#include "platform/console.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace harmora::app {

namespace {

// Keeps three outcomes apart, because loadPlaylists treats each differently: no file (exists is
// false), a file that could not be read (error is set), and contents ready to decode.
struct FileRead {
    bool exists = false;
    QByteArray bytes;
    QString error;
};

// Runs on a worker thread, so it works on its argument alone and returns everything by value; it
// must not touch the store.
FileRead readWholeFile(const QString& path) {
    FileRead read;
    QFile file(path);
    if (!file.exists()) return read;
    read.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return read;
    }
    read.bytes = file.readAll();
    // readAll() has no error result of its own and may return part of the file. Without this check
    // a cut-off read would be taken for a damaged file and moved aside.
    if (file.error() != QFileDevice::NoError)
        read.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return read;
}

// Throws when the document is not an array or a record does not decode. The caller receives the
// full list or nothing, so one bad record cannot leave half a file in the store.
std::vector<PlaylistPtr> decodePlaylists(const FileRead& read) {
    const Json doc = json::parseDocument(read.bytes);
    if (!doc.is_array())
        throw RecordTypeError(std::string("type error: the playlists file must hold an array, found ") +
                              doc.type_name());
    std::vector<PlaylistPtr> playlists;
    playlists.reserve(doc.size());
    for (const Json& item : doc) playlists.push_back(Playlist::fromJson(item));
    return playlists;
}

// Library records and the records read from the file are different objects for the same file, so
// membership goes by path; otherwise a song liked in an earlier run would never show as liked.
bool sameFile(const SongPtr& a, const SongPtr& b) { return a == b || (a && b && a->path == b->path); }

bool containsSong(const SongList& list, const SongPtr& song) {
    return std::any_of(list.begin(), list.end(), [&](const SongPtr& s) { return sameFile(s, song); });
}

}  // namespace

PlaylistProvider& PlaylistProvider::i() {
    // Never destroyed; its last saves are finished when the application object goes away.
    static PlaylistProvider* instance = [] {
        auto* p = new PlaylistProvider(supportDirectory());
        // The unary plus turns the lambda into the plain function pointer that qAddPostRoutine
        // takes.
        qAddPostRoutine(+[] { PlaylistProvider::i().flush(); });
        return p;
    }();
    return *instance;
}

PlaylistProvider::PlaylistProvider(const QString& supportDirectory, QObject* parent)
    : QObject(parent), supportDirectory_(supportDirectory), writer_([](const QString&, const QString& reason) {
          consolePrint(QStringLiteral("Failed to save playlists: ") + reason);
      }) {
    // The task is dropped but the coroutine goes on by itself. It runs up to its first co_await
    // within this call, so isLoading_ is already true when the constructor returns.
    loadPlaylists();
}

PlaylistProvider::~PlaylistProvider() = default;

QString PlaylistProvider::getPlaylistsPath() const { return supportDirectory_ + QStringLiteral("/playlists.json"); }

const QString& PlaylistProvider::playlistsPath() {
    if (!playlistsPath_) playlistsPath_ = getPlaylistsPath();
    return *playlistsPath_;
}

QCoro::Task<> PlaylistProvider::loadPlaylists() {
    // The store can be destroyed while the read is awaited. The guard then becomes null, and it
    // has to be tested before any member is used.
    QPointer<PlaylistProvider> self(this);
    isLoading_ = true;
    const QString path = playlistsPath();
    const QFuture<FileRead> reading = QtConcurrent::run(&readWholeFile, path);
    // Observers attached right after construction must still hear of the load, so its result is
    // taken in a later turn of the event loop even when the read was instant.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const FileRead read = co_await reading;
    if (!self) co_return;
    if (!read.exists) {
        consolePrint(QStringLiteral("No playlists file found at ") + path);
    } else if (!read.error.isEmpty()) {
        // The contents may be fine: keep the file in place and do not write over it this run.
        writesSuppressed_ = true;
        const QString notice = QStringLiteral(
                                   "Playlists file cannot be read (%1); running with the favourites alone "
                                   "and leaving it untouched until the next start")
                                   .arg(read.error);
        consolePrint(notice);
        AppLogger::writeLine(notice);
    } else {
        try {
            // Decoding finishes before playlists_ is touched, so an exception leaves the playlists
            // already held as they were.
            std::vector<PlaylistPtr> loaded = decodePlaylists(read);
            playlists_.insert(playlists_.end(), loaded.begin(), loaded.end());
        } catch (const std::exception& e) {
            consolePrint(QStringLiteral("Failed to load playlists: ") + QString::fromUtf8(e.what()));
            // The next edit would overwrite the file: keep what the user had.
            const QString kept = keepDamagedFile(path);
            consolePrint(kept.isEmpty() ? QStringLiteral("Could not move the damaged playlists file aside: ") + path
                                        : QStringLiteral("Kept the damaged playlists file as ") + kept);
        }
    }
    // Reached for a missing, unreadable, damaged or good file alike, so favorites_ is set and the
    // load is over in each case.
    resolveFavorites();
}

void PlaylistProvider::resolveFavorites() {
    const auto it = std::find_if(playlists_.begin(), playlists_.end(),
                                 [](const PlaylistPtr& p) { return p->name == kFavoritesName; });
    if (it == playlists_.end()) {
        favorites_ = std::make_shared<Playlist>();
        favorites_->name = kFavoritesName;
        playlists_.push_back(favorites_);
        isLoading_ = false;
    } else {
        // Taken before the rotation, after which the iterator's position holds a different
        // playlist.
        favorites_ = *it;
        // Moves the favourites to the front and keeps the order of the rest: [A, B, Favourites, C]
        // becomes [Favourites, A, B, C].
        std::rotate(playlists_.begin(), it, it + 1);
        isLoading_ = false;
        emit changed();
    }
    // isLoading_ has to be false by now, or save() would just set the flag again and write
    // nothing. However many saves were asked for during the load, one covers them, since it writes
    // the current state.
    if (saveAfterLoad_) {
        saveAfterLoad_ = false;
        save();
    }
}

// The text is built before the first suspension, so it holds the playlists as they are at the
// call; later edits need a save of their own.
QCoro::Task<> PlaylistProvider::savePlaylists() {
    if (writesSuppressed_) co_return;
    if (isLoading_) {
        saveAfterLoad_ = true;
        co_return;
    }
    QFuture<void> written;
    try {
        Json doc = Json::array();
        for (const PlaylistPtr& playlist : playlists_) doc.push_back(playlist->toJson());
        // The replace handler puts a substitute character in place of invalid UTF-8. With the
        // default handler one badly encoded string would throw and stop the whole save.
        const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        written = writer_.write(playlistsPath(), QByteArray::fromStdString(text));
    } catch (const std::exception& e) {
        consolePrint(QStringLiteral("Failed to save playlists: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // Only the future is touched from here on: the store may be gone when it finishes.
    co_await written;
}

// Dropping the task does not cancel it: the write carries on while the edit returns.
void PlaylistProvider::save() { savePlaylists(); }

void PlaylistProvider::flush() { writer_.flush(); }

// The comparison uses the trimmed name, so " Rock " clashes with "Rock", while "rock" is a
// different playlist.
bool PlaylistProvider::newPlaylist(const QString& name) {
    const QString trimmed = name.trimmed();
    if (std::any_of(playlists_.begin(), playlists_.end(), [&](const PlaylistPtr& p) { return p->name == trimmed; }))
        return false;
    auto playlist = std::make_shared<Playlist>();
    playlist->name = trimmed;
    playlists_.push_back(std::move(playlist));
    emit changed();
    save();
    return true;
}

bool PlaylistProvider::renamePlaylist(const PlaylistPtr& playlist, const QString& name) {
    const QString trimmed = name.trimmed();
    // The favourites are recognised by pointer and also by name, which still works while
    // favorites_ is unset during the load.
    if (!playlist || trimmed.isEmpty() || playlist == favorites_ || playlist->name == kFavoritesName) return false;
    // Has to come before the search for duplicates, where the playlist would find itself and be
    // refused. Nothing changes here, so there is no save and no signal.
    if (trimmed == playlist->name) return true;
    if (std::any_of(playlists_.begin(), playlists_.end(), [&](const PlaylistPtr& p) { return p->name == trimmed; }))
        return false;
    playlist->name = trimmed;
    emit changed();
    save();
    return true;
}

// Matches by pointer, so another object with the same name is left alone. The save and the signal
// follow even when nothing was found.
void PlaylistProvider::removePlaylist(const PlaylistPtr& playlist) {
    const auto it = std::find(playlists_.begin(), playlists_.end(), playlist);
    if (it != playlists_.end()) playlists_.erase(it);
    save();
    emit changed();
}

// An unknown name, a null song or a path already in the playlist ends the call without a save.
void PlaylistProvider::addSongtoPlaylist(const QString& name, const SongPtr& song) {
    const auto it =
        std::find_if(playlists_.begin(), playlists_.end(), [&](const PlaylistPtr& p) { return p->name == name; });
    if (it == playlists_.end() || !song) return;
    SongList& songs = *(*it)->songList;
    if (containsSong(songs, song)) return;
    songs.push_back(song);
    save();
}

// Without a playlist, or when no entry matches, the songs stay as they are but the save and the
// signal still follow.
void PlaylistProvider::removeSongFromPlaylist(const SongPtr& song, const PlaylistPtr& playlist) {
    if (playlist) {
        SongList& songs = *playlist->songList;
        // The very record first: of two entries for one file, the one the user acted on goes.
        auto it = std::find(songs.begin(), songs.end(), song);
        if (it == songs.end())
            it = std::find_if(songs.begin(), songs.end(), [&](const SongPtr& s) { return sameFile(s, song); });
        if (it != songs.end()) songs.erase(it);
    }
    save();
    emit changed();
}

void PlaylistProvider::moveSong(int from, int to) {
    if (!selectedPlaylist_) return;
    SongList& songs = *selectedPlaylist_->songList;
    const int length = int(songs.size());
    if (from < 0 || from >= length || to < 0 || to > length) return;
    SongPtr song = songs[size_t(from)];
    songs.erase(songs.begin() + from);
    // Erasing shifts later gaps down by one, hence to - 1 when moving towards the end. In [A, B,
    // C, D], from 0 to 3 gives [B, C, A, D], and from 3 to 1 gives [A, D, B, C]. A move to the gap
    // on either side of the song leaves the order unchanged.
    songs.insert(songs.begin() + (from < to ? to - 1 : to), std::move(song));
    save();
    emit changed();
}

void PlaylistProvider::toggleLike(const SongPtr& song) {
    if (!favorites_ || !song) return;
    SongList& songs = *favorites_->songList;
    // Every entry of the file goes, so that a song listed twice by older data does not stay liked.
    if (containsSong(songs, song)) std::erase_if(songs, [&](const SongPtr& s) { return sameFile(s, song); });
    else songs.push_back(song);
    save();
    emit changed();
}

// Answers false during the load, when the liked songs are not settled yet; the answer can change
// once it ends.
bool PlaylistProvider::favoritesInclude(const SongPtr& song) const {
    if (isLoading_ || !favorites_) return false;
    return containsSong(*favorites_->songList, song);
}

void PlaylistProvider::showPlaylist(const PlaylistPtr& playlist) {
    selectedPlaylist_ = playlist;
    showingPlaylist_ = true;
    emit changed();
}

// selectedPlaylist_ is kept, so the songs of the hidden playlist remain reachable and moveSong
// still acts on them.
void PlaylistProvider::hidePlaylist() {
    showingPlaylist_ = false;
    emit changed();
}

}  // namespace harmora::app
