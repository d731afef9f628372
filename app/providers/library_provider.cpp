/*
 * Sets up the library holder and carries the views' requests to the lists. The constructor ties
 * the timers to builds, row writes and folder checks, puts the models over the lists and starts
 * the load. After that, a request changes the lists first and then emits the signal for what
 * changed; contentChanged runs syncModels(), which brings the models in line. The filtered song
 * list is one process-wide object that the lists, the song model and the library playlist share,
 * so a change has to be made in place.
 */
#include "providers/library_provider.h"

#include "platform/recursive_watcher.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "services/library_database.h"
#include "services/guard.h"

#include <algorithm>

namespace harmora::app {
namespace {

// A resettable pointer in a function-local static: it is made on first use, and resetForTesting()
// can empty it.
std::unique_ptr<LibraryProvider>& instance() {
    static std::unique_ptr<LibraryProvider> p;
    return p;
}

}  // namespace

// ---------- instance and shared members ----------

const SongListPtr& LibraryProvider::filteredSongList() {
    // The list outlives the holder: one built after resetForTesting() gets the same object, with
    // whatever songs it still has.
    static const SongListPtr list = std::make_shared<SongList>();
    return list;
}

const PlaylistPtr& LibraryProvider::libraryPlaylist() {
    static const PlaylistPtr playlist = [] {
        auto p = std::make_shared<Playlist>();
        p->name = QStringLiteral("LibraryPlaylist");
        p->type = PlaylistType::all;
        // Shares the list instead of copying it, so the playlist follows the current filter and
        // sort order.
        p->songList = filteredSongList();
        return p;
    }();
    return playlist;
}

LibraryProvider* LibraryProvider::i() {
    // The pointer stays empty until the constructor returns, so a call to i() from within the
    // constructor would start building a second holder.
    if (!instance()) instance() = std::make_unique<LibraryProvider>(LibraryDatabase::i(), MetadataCache::defaultPath());
    return instance().get();
}

LibraryProvider* LibraryProvider::create(QQmlEngine*, QJSEngine*) {
    // The QML engine would otherwise take ownership of the singleton and delete an object that
    // instance() already owns.
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

void LibraryProvider::resetForTesting() {
    // dispose() runs here and again from the destructor, so it must bear being called twice.
    if (instance()) instance()->dispose();
    instance().reset();
}

LibraryProvider::LibraryProvider(LibraryDatabase& database, const QString& cachePath, QObject* parent)
    : QObject(parent), metadataCache_(cachePath), database_(database) {
    folderPaths_ = Preferences::folderPaths();
    _setMissingFolders({});
    // With no folder configured, the folders dialog is asked for from the start.
    showFoldersDialog_ = folderPaths_.isEmpty();
    progressTimer_.setInterval(500);
    connect(&progressTimer_, &QTimer::timeout, this, &LibraryProvider::progressTick);
    dbUpsertTimer_.setSingleShot(true);
    connect(&dbUpsertTimer_, &QTimer::timeout, this, [this] { launch(_flushDbUpserts()); });
    folderEventTimer_.setSingleShot(true);
    connect(&folderEventTimer_, &QTimer::timeout, this, [this] {
        // A change during a build is only noted, so that no second build starts beside the running
        // one.
        if (isScanning_) rescanPending_ = true;
        else launch(createLibrary(true));
    });
    rescanTimer_.setSingleShot(true);
    connect(&rescanTimer_, &QTimer::timeout, this, [this] { launch(createLibrary(true)); });
    // Mount and parent-folder events come in bursts.
    presenceTimer_.setSingleShot(true);
    presenceTimer_.setInterval(500);
    connect(&presenceTimer_, &QTimer::timeout, this, &LibraryProvider::_checkFoldersPresence);
    tagPool_.setMaxThreadCount(kMaxScanTasks);
    // Gives the timers their default waits: 2000 ms for row writes, 1000 ms for folder events, 800
    // ms for a new folder.
    setTiming(timing_);

    songsModel_ = std::make_unique<SongListModel>(filteredSongList());
    // The album, artist and genre models keep plain pointers into lists_. It is declared before
    // them and so destroyed after them; keep that order.
    albumsModel_ = std::make_unique<AlbumListModel>(&lists_.filteredAlbums);
    artistsModel_ = std::make_unique<ArtistListModel>(&lists_.filteredArtistList);
    genresModel_ = std::make_unique<GenreListModel>(&lists_.genres);
    // Connected before anything outside can connect, so the models are already in line when later
    // direct slots of contentChanged run.
    connect(this, &LibraryProvider::contentChanged, this, &LibraryProvider::syncModels);

    // Comes last because the task runs at once up to its first wait and may need the timers and
    // models set above.
    launch(loadLibrarySnapshot());
}

LibraryProvider::~LibraryProvider() {
    dispose();
    // Hung tag reads are left to end on their own; their results are dropped.
    tagPool_.clear();
}

void LibraryProvider::setTiming(const Timing& timing) {
    timing_ = timing;
    dbUpsertTimer_.setInterval(timing.rowWrites);
    folderEventTimer_.setInterval(timing.folderEvents);
    rescanTimer_.setInterval(timing.newFolder);
}

void LibraryProvider::progressTick() {
    emit scanChanged();
    // Songs show up in the views while a build runs; an unchanged list is not re-read. Each
    // refresh goes over the whole list, so a large one is refreshed less often: about a thousandth
    // of the time, at most 5 s apart. Every 500 ms made a 50,000-file build's cost per file grow
    // with the library.
    if (lists_.allSongList.size() == songsAtLastTick_) return;
    // A refresh that took 3 ms is followed by a wait of 3000 ms; one of 8 ms would give 8000 and
    // is held to 5000. Below 1 ms the wait is 0, so each tick may refresh.
    const qint64 wait = std::clamp<qint64>(lastRefreshMs_ * 1000, 0, 5000);
    // Returns before songsAtLastTick_ is updated, so the new songs still count as unseen at the
    // next tick. The clock is invalid until the first refresh, which therefore never waits.
    if (refreshClock_.isValid() && refreshClock_.elapsed() < wait) return;
    songsAtLastTick_ = lists_.allSongList.size();
    QElapsedTimer cost;
    cost.start();
    emit contentChanged();
    lastRefreshMs_ = cost.elapsed();
    refreshClock_.start();
}

void LibraryProvider::notifier() {
    emit contentChanged();
    emit scanChanged();
    emit foldersChanged();
    emit viewChanged();
}

void LibraryProvider::syncModels() {
    songsModel_->sync();
    albumsModel_->sync();
    artistsModel_->sync();
    genresModel_->sync();
}

void LibraryProvider::setShowFoldersDialog(bool v) {
    if (showFoldersDialog_ == v) return;
    showFoldersDialog_ = v;
    emit foldersChanged();
}

void LibraryProvider::setExpectedFiles(std::optional<int> files) {
    expectedFiles_ = files;
    emit scanChanged();
}

void LibraryProvider::editLists(const std::function<void(LibraryLists&)>& edit) {
    edit(lists_);
    // Set before notifier(), because the views read songCount again on contentChanged.
    songCount_ = int(lists_.allSongList.size());
    notifier();
}

void LibraryProvider::rescan(bool changedOnly, bool forceMetadata) {
    launch(createLibrary(changedOnly, forceMetadata));
}

// ---------- derived lists ----------

void LibraryProvider::showAlbumSongs(const AlbumPtr& album, bool play) {
    // The selection must be set first: songsFromSelectedAlbum() takes no argument and works from
    // it.
    lists_.selectedAlbum = album;
    PlaylistPtr playlist = lists_.songsFromSelectedAlbum();
    PlayerProviderLinux* player = PlayerProvider::i();
    player->albumPlaylist = playlist;
    if (play) launch(player->playFromPlaylist(0, playlist));
    showingAlbumSongs_ = true;
    emit viewChanged();
}

void LibraryProvider::stopShowingAlbumSongs() {
    // Only the flag changes; the selected album and the player's album playlist stay as they are.
    showingAlbumSongs_ = false;
    emit viewChanged();
}

// The artist is taken by value so that the task holds its own reference. Nothing is awaited, so
// the work is done when the call returns.
QCoro::Task<> LibraryProvider::showArtistSongs(ArtistPtr artist) {
    lists_.selectedArtist = std::move(artist);
    PlayerProvider::i()->artistPlaylist = lists_.songsFromSelectedArtist();
    showingArtistSongs_ = true;
    emit viewChanged();
    co_return;
}

void LibraryProvider::stopShowingArtistSongs() {
    showingArtistSongs_ = false;
    emit viewChanged();
}

QCoro::Task<> LibraryProvider::filterByGenre(QString genre) {
    lists_.filterByGenre(genre);
    emit contentChanged();
    // contentChanged covers the songs and shownSongCount; genreFilterActive and selectedGenre
    // follow viewChanged, so both are needed.
    emit viewChanged();
    co_return;
}

void LibraryProvider::sortTrackNameAscending() {
    lists_.sortTrackNameAscending();
    emit contentChanged();
}
void LibraryProvider::sortTrackNameDescending() {
    lists_.sortTrackNameDescending();
    emit contentChanged();
}
void LibraryProvider::sortDurationAscending() {
    lists_.sortDurationAscending();
    emit contentChanged();
}
void LibraryProvider::sortDurationDescending() {
    lists_.sortDurationDescending();
    emit contentChanged();
}
// The title orders sort the artists the same way and so emit contentChanged twice; the duration
// orders leave the artists alone.
void LibraryProvider::sortSongs(const QString& value) {
    if (value == QLatin1String("title-ascending")) {
        sortTrackNameAscending();
        sortArtists();
    } else if (value == QLatin1String("title-descending")) {
        sortTrackNameDescending();
        sortArtists(ArtistsSorted::descending);
    } else if (value == QLatin1String("duration-ascending")) {
        sortDurationAscending();
    } else if (value == QLatin1String("duration-descending")) {
        sortDurationDescending();
    }
}

void LibraryProvider::sortArtists(ArtistsSorted sort) {
    lists_.sortArtists(sort);
    emit contentChanged();
}

void LibraryProvider::showAlbumSongsAt(int row) {
    // The row indexes the same vector the album model is built over. A row of -1, or one past the
    // end after the list shrank, does nothing.
    if (row >= 0 && row < int(lists_.filteredAlbums.size())) showAlbumSongs(lists_.filteredAlbums[size_t(row)]);
}

void LibraryProvider::showArtistSongsAt(int row) {
    if (row >= 0 && row < int(lists_.filteredArtistList.size()))
        launch(showArtistSongs(lists_.filteredArtistList[size_t(row)]));
}

void LibraryProvider::filterByGenreName(const QString& genre) { launch(filterByGenre(genre)); }

void LibraryProvider::storeTuning(std::vector<SongPtr> songs, bool saveCache) {
    // A build pauses the pass, and songs it makes from the cache take their measure from there:
    // one whose file changed is measured again.
    for (const SongPtr& song : songs) {
        if (const MetadataCache::Entry* entry = metadataCache_.find(song->path)) {
            // find() gives a read-only entry, so a copy is changed and put back with its other
            // fields kept. Songs without an entry are passed over here but still go to the
            // database below.
            MetadataCache::Entry updated = *entry;
            updated.tuningCents = song->tuningCents;
            updated.tuningConfidence = song->tuningConfidence;
            metadataCache_.insert(song->path, std::move(updated));
        }
    }
    // Once a pass ends: the whole cache is written each time. A cache still to be made from the
    // rows takes the measures from the songs then; written now, it would be empty.
    if (saveCache && !cacheFromRowsPending_) metadataCache_.scheduleSave();
    // Moves the songs away, so it has to come after the loop that reads them.
    launch(database_.updateTuning(std::move(songs)));
}

}  // namespace harmora::app
