#include "providers/library_provider.h"

#include "app_entry.h"
#include "platform/app_directories.h"
#include "platform/audio_tag_reader.h"
#include "platform/console.h"
#include "platform/error_hooks.h"
#include "platform/folder_bookmarks.h"
#include "platform/recursive_watcher.h"
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "providers/scan_estimate.h"
#include "services/genre_names.h"
#include "services/library_database.h"
#include "services/music_folders.h"
#include "services/player_channel.h"
#include "services/guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace harmora::app {
namespace {

using namespace std::chrono_literals;

const QString kUnknown = QStringLiteral("<unknown>");
const QString kSnapshotName = QStringLiteral("/localLibrary.json");

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
bool present(const std::optional<QString>& v) { return v && !v->isEmpty(); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

std::unique_ptr<LibraryProvider>& instance() {
    static std::unique_ptr<LibraryProvider> p;
    return p;
}

// Waits for a worker's result at most `limit`; named locals only (see the co_await rule of g++ 12).
template <typename T>
class FinishedWithin {
public:
    FinishedWithin(QFuture<T> future, std::chrono::milliseconds limit) : future_(std::move(future)), limit_(limit) {}
    bool await_ready() const { return future_.isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        watcher_ = new QFutureWatcher<T>;
        timer_ = new QTimer;
        timer_->setSingleShot(true);
        // Resumed from a fresh turn of the loop, never from inside the watcher's own signal.
        auto resume = [h, done = done_] {
            if (*done) return;
            *done = true;
            QTimer::singleShot(0, [h] { h.resume(); });
        };
        QObject::connect(watcher_, &QFutureWatcherBase::finished, resume);
        QObject::connect(timer_, &QTimer::timeout, resume);
        watcher_->setFuture(future_);
        timer_->start(limit_);
    }
    bool await_resume() {
        if (watcher_) {
            watcher_->disconnect();
            watcher_->deleteLater();
            timer_->stop();
            timer_->deleteLater();
            watcher_ = nullptr;
        }
        return future_.isFinished();
    }

private:
    QFuture<T> future_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
    QFutureWatcher<T>* watcher_ = nullptr;
    QTimer* timer_ = nullptr;
};

struct WalkEntry {
    QString path;
    bool folder = false;
};

// Folders and the files a build reads, below `root`; links are neither followed nor listed, and
// folders that cannot be opened are skipped. Another listing failure ends the root's listing.
std::vector<WalkEntry> listRoot(const QString& root) {
    namespace fs = std::filesystem;
    std::vector<WalkEntry> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(root).toStdString()),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        const fs::file_status st = it->symlink_status(e2);
        if (e2) continue;
        const QString path = QFile::decodeName(it->path().native().c_str());
        if (fs::is_directory(st)) {
            out.push_back({path, true});
        } else if (fs::is_regular_file(st)) {
            // The size first: an empty file is never looked at further.
            const auto size = fs::file_size(it->path(), e2);
            if (e2 || size == 0) continue;
            if (isSupportedAudioExtension(QFileInfo(path).fileName())) out.push_back({path, false});
        }
    }
    return out;
}

QCoro::Task<> pause(std::chrono::milliseconds ms) {
    auto s = QCoro::sleepFor(ms);
    co_await std::move(s);
}

}  // namespace

// ---------- instance and shared members ----------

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

LibraryProvider* LibraryProvider::i() {
    if (!instance()) instance() = std::make_unique<LibraryProvider>(LibraryDatabase::i(), MetadataCache::defaultPath());
    return instance().get();
}

LibraryProvider* LibraryProvider::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

void LibraryProvider::resetForTesting() {
    if (instance()) instance()->dispose();
    instance().reset();
}

LibraryProvider::LibraryProvider(LibraryDatabase& database, const QString& cachePath, QObject* parent)
    : QObject(parent), metadataCache(cachePath), database_(database) {
    folderPaths = Preferences::folderPaths();
    showFoldersDialog = folderPaths.isEmpty();
    progressTimer_.setInterval(500);
    connect(&progressTimer_, &QTimer::timeout, this, &LibraryProvider::notifier);
    dbUpsertTimer_.setSingleShot(true);
    dbUpsertTimer_.setInterval(2000);
    connect(&dbUpsertTimer_, &QTimer::timeout, this, [this] { launch(_flushDbUpserts()); });
    folderEventTimer_.setSingleShot(true);
    folderEventTimer_.setInterval(2000);
    connect(&folderEventTimer_, &QTimer::timeout, this, [this] {
        if (isScanning) rescanPending = true;
        else launch(createLibrary(true));
    });
    rescanTimer_.setSingleShot(true);
    rescanTimer_.setInterval(800);
    connect(&rescanTimer_, &QTimer::timeout, this, [this] { launch(createLibrary(true)); });
    tagPool_.setMaxThreadCount(kMaxScanTasks);

    songsModel_ = std::make_unique<SongListModel>(filteredSongList());
    albumsModel_ = std::make_unique<AlbumListModel>(&lists.filteredAlbums);
    artistsModel_ = std::make_unique<ArtistListModel>(&lists.filteredArtistList);
    genresModel_ = std::make_unique<GenreListModel>(&lists.genres);
    connect(this, &LibraryProvider::changed, this, &LibraryProvider::syncModels);

    launch(loadLibrarySnapshot());
}

LibraryProvider::~LibraryProvider() {
    dispose();
    // Hung tag reads are left to end on their own; their results are dropped.
    tagPool_.clear();
}

void LibraryProvider::syncModels() {
    songsModel_->sync();
    albumsModel_->sync();
    artistsModel_->sync();
    genresModel_->sync();
}

void LibraryProvider::setShowFoldersDialog(bool v) {
    if (showFoldersDialog == v) return;
    showFoldersDialog = v;
    emit changed();
}

void LibraryProvider::setExpectedScanCounts(int, int files) {
    expectedFiles = files;
    emit changed();
}

void LibraryProvider::rescan(bool changedOnly, bool forceMetadata) { launch(createLibrary(changedOnly, forceMetadata)); }

// ---------- createLibrary ----------

void LibraryProvider::cleanLibraryCache() {
    lists.clearSongs();
    showingAlbumSongs = false;
    showingArtistSongs = false;
    lists.genreFilterActive = false;
}

void LibraryProvider::scheduleBuild(bool changedOnly) {
    ++scheduledBuilds_;
    QTimer::singleShot(0, this, [this, changedOnly] {
        --scheduledBuilds_;
        launch(createLibrary(changedOnly));
    });
}

QCoro::Task<> LibraryProvider::createLibrary(bool changedOnly, bool forceMetadata) {
    if (isScanning) {
        scanRequestPending = true;
        pendingChangedOnly = pendingChangedOnly || changedOnly;
        co_return;
    }
    consolePrint(QStringLiteral("createLibrary start changedOnly=") + boolText(changedOnly) + QStringLiteral(" folders=") +
                 QString::number(folderPaths.size()));
    scanStartedAt = nowMs();
    libraryReady = false;
    isScanning = true;
    scannedFiles = foundFiles = foundFolders = 0;
    emit changed();

    try {
        if (!changedOnly) {
            cleanLibraryCache();
            consolePrint(QStringLiteral("createLibrary cache cleared"));
        } else if (lists.allSongList.empty()) {
            auto loading = _loadLibraryFromDatabaseOrLegacy();
            co_await std::move(loading);
            consolePrint(QStringLiteral("createLibrary loaded from db/legacy (changedOnly)"));
        }
        auto loadingCache = metadataCache.load();
        co_await std::move(loadingCache);

        seen_.clear();
        existing_.clear();
        for (const SongPtr& s : lists.allSongList) existing_.insert(s->path, s);

        auto walking = _loadLocalFoldersMacInternal(changedOnly, forceMetadata);
        co_await std::move(walking);
        consolePrint(QStringLiteral("createLibrary scan done files=%1 scanned=%2 songs=%3")
                         .arg(foundFiles)
                         .arg(scannedFiles)
                         .arg(lists.allSongList.size()));

        const QSet<QString> seen = seen_;
        _removeMissingSongs(seen);
        _pruneCache(seen);
        lists.rebuildDerivedLists();
        lists.filterAlbumsByGenre();

        auto counting = database_.countTracks();
        co_await std::move(counting);
        // An empty `seen` empties the table while the songs stay in memory.
        auto deleting = database_.deleteTracksNotIn(seen);
        co_await std::move(deleting);

        if (!lists.allSongList.empty()) {
            lists.sortTrackNameAscending();
            lists.sortArtists(ArtistsSorted::ascending);
        }
        lists.filteredArtistList = lists.artistList;
        lists.getGenres();

        PlayerProviderLinux* player = PlayerProvider::i();
        const auto byPath = [this](const QString& path) -> SongPtr {
            for (const SongPtr& s : lists.allSongList)
                if (s->path == path) return s;
            return nullptr;
        };
        if (player->currentSong && !byPath(player->currentSong->path)) player->currentSong.reset();
        const SongList& shown = *filteredSongList();
        if (!player->currentSong && !shown.empty()) player->currentSong = shown.front();
        if (player->currentSong)
            if (SongPtr same = byPath(player->currentSong->path)) player->currentSong = same;
        player->notify();
        if (!isFirstScan && player->currentSong) {
            auto source = player->setCurrentSongSource();
            co_await std::move(source);
        }
        if (isFirstScan && lists.allSongList.empty()) showFoldersDialog = true;
        songCount = int(lists.allSongList.size());
        ScanEstimator::recordScanRate(scanStartedAt, scannedFiles, nowMs());
        ScanEstimator::storeLastScanSummary(foundFiles, foundFolders, folderPaths);
    } catch (...) {
        consolePrint(QStringLiteral("ERROR (createLibrary): ") + errorText(std::current_exception()));
        consolePrint(currentStackTrace());
    }

    _stopProgressTimer();
    libraryReady = true;
    isScanning = false;
    expectedFiles.reset();
    auto saving = metadataCache.save();
    co_await std::move(saving);
    isFirstScan = false;
    consolePrint(QStringLiteral("createLibrary end songs=") + QString::number(lists.allSongList.size()));
    auto watching = _updateFolderWatchers();
    co_await std::move(watching);
    if (rescanPending) {
        rescanPending = false;
        scheduleBuild(true);
    }
    emit changed();
    if (scanRequestPending) {
        scheduleBuild(pendingChangedOnly);
        scanRequestPending = false;
        pendingChangedOnly = false;
    }
}

QCoro::Task<> LibraryProvider::_loadLocalFoldersMacInternal(bool changedOnly, bool forceMetadata) {
    auto restoring = _restoreBookmarkFolders();
    co_await std::move(restoring);
    if (folderPaths.isEmpty()) co_return;
    const QStringList roots = _dedupeRootFolders(folderPaths);
    auto bookmarking = saveMacFoldersToBookmark();
    co_await std::move(bookmarking);
    _startProgressTimer();

    for (const QString& root : roots) {
        QFuture<std::vector<WalkEntry>> listing = QtConcurrent::run(listRoot, root);
        co_await listing;
        const std::vector<WalkEntry> entries = listing.result();
        for (const WalkEntry& e : entries) {
            if (e.folder) {
                ++foundFolders;
                continue;
            }
            seen_.insert(e.path);
            ++foundFiles;
            auto enqueue = _enqueueScan(e.path, changedOnly, forceMetadata);
            co_await std::move(enqueue);
        }
    }

    // Settle while songs still arrive.
    size_t before = 0;
    do {
        before = lists.allSongList.size();
        auto p = pause(400ms);
        co_await std::move(p);
    } while (lists.allSongList.size() != before);

    auto draining = _drainScanQueue();
    co_await std::move(draining);
    _stopProgressTimer();
    lists.filterAlbumsByGenre();
    auto flushing = _flushDbUpserts();
    co_await std::move(flushing);

    if (artwork_) {
        std::weak_ptr<LibraryArtwork> artwork = artwork_;
        QTimer::singleShot(0, this, [this, artwork] {
            auto a = artwork.lock();
            if (!a) return;
            a->fetchArtistImages(lists.artistList, [this] { notifier(); });
            a->fetchAlbumsArtwork(lists.albums, [this] { notifier(); });
        });
    }
}

void LibraryProvider::_startProgressTimer() { progressTimer_.start(); }
void LibraryProvider::_stopProgressTimer() { progressTimer_.stop(); }

void LibraryProvider::wakeSlotWaiters() {
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(slotWaiters_);
    for (auto h : waiters) QTimer::singleShot(0, this, [h] { h.resume(); });
}

QCoro::Task<> LibraryProvider::_enqueueScan(QString path, bool changedOnly, bool forceMetadata) {
    while (scanTasksInFlight_ >= kMaxScanTasks) {
        SlotWait wait{this};
        co_await wait;
    }
    ++scanTasksInFlight_;
    // Runs on by itself; the handle may go.
    [[maybe_unused]] auto task = scanOneFileGuarded(path, changedOnly, forceMetadata);
    auto p = pause(10ms);
    co_await std::move(p);
}

QCoro::Task<> LibraryProvider::_drainScanQueue() {
    while (scanTasksInFlight_ > 0) {
        SlotWait wait{this};
        co_await wait;
    }
}

void LibraryProvider::_removeMissingSongs(const QSet<QString>& seen) {
    if (seen.isEmpty()) return;
    const auto gone = [&](const SongPtr& s) { return !seen.contains(s->path); };
    std::erase_if(lists.allSongList, gone);
    std::erase_if(*filteredSongList(), gone);
}

void LibraryProvider::_pruneCache(const QSet<QString>& seen) { metadataCache.prune(seen); }

// ---------- one file ----------

LibraryProvider::FileStatus LibraryProvider::statFile(const QString& path) {
    struct stat st {};
    FileStatus r;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        r.error = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    r.ok = true;
    const qint64 ns = qint64(st.st_mtim.tv_nsec);
    r.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + ns / 1000000;
    r.size = qint64(st.st_size);
    return r;
}

QCoro::Task<LibraryProvider::FileStatus> LibraryProvider::readStatus(QString path) {
    QFuture<FileStatus> reading = QtConcurrent::run(&LibraryProvider::statFile, path);
    FinishedWithin<FileStatus> wait(reading, 3000ms);
    const bool finished = co_await wait;
    co_return finished ? reading.result() : statFile(path);
}

QCoro::Task<> LibraryProvider::scanOneFileGuarded(QString path, bool changedOnly, bool forceMetadata) {
    try {
        auto scanning = scanOneFile(path, changedOnly, forceMetadata);
        co_await std::move(scanning);
    } catch (...) {
        consolePrint(QStringLiteral("createLibrary skipped ") + path + QStringLiteral(": ") +
                     errorText(std::current_exception()));
    }
    --scanTasksInFlight_;
    wakeSlotWaiters();
}

QCoro::Task<> LibraryProvider::scanOneFile(QString p, bool changedOnly, bool forceMetadata) {
    auto statusTask = readStatus(p);
    const FileStatus status = co_await std::move(statusTask);
    if (!status.ok) {
        // Gone between listing and reading: not part of the library any more.
        seen_.remove(p);
        consolePrint(QStringLiteral("createLibrary skipped ") + p + QStringLiteral(": ") + status.error);
        co_return;
    }

    if (const auto* hit = metadataCache.find(p); !forceMetadata && hit && hit->mtimeMs == status.mtimeMs) {
        if (!changedOnly || lists.allSongList.empty()) {
            const detail::CachedMetadata entry = *hit;
            std::optional<qint64> duration = entry.trackDuration;
            if (!duration || *duration < 1) {
                auto probing = _probeDurationMs(p);
                const qint64 probed = co_await std::move(probing);
                if (probed >= 1) duration = probed;
            }
            const detail::CachedMetadata updated =
                entry.copyWith(_deriveAlbumNameFromPath(p, entry.albumName), duration);
            metadataCache.insert(p, updated);
            _addSongFromCached(updated);
        }
        ++scannedFiles;
        co_return;
    }

    auto reading = _retrieveMetadata(p, status.size);
    std::optional<AudioTags> read = co_await std::move(reading);
    AudioTags tags;
    if (read) {
        tags = std::move(*read);
    } else {
        tags.title = QFileInfo(p).completeBaseName();
        tags.trackArtists = QStringList{kUnknown};
        tags.album = kUnknown;
    }
    const std::optional<QString> genre = normalizeGenre(tags.genre);
    const std::optional<QString> album = _deriveAlbumNameFromPath(p, tags.album);

    auto registering = _registerEmbeddedAlbumArt(album, tags);
    co_await std::move(registering);

    std::optional<qint64> duration;
    if (tags.durationMs && *tags.durationMs >= 1) {
        duration = *tags.durationMs;
    } else {
        auto probing = _probeDurationMs(p);
        duration = co_await std::move(probing);
    }

    SongPtr placed;
    if (changedOnly && existing_.contains(p)) {
        SongPtr updated = _updateSongFromMetadata(*existing_.value(p), album, duration, genre, tags);
        for (SongList* list : {&lists.allSongList, filteredSongList().get()}) {
            auto it = std::find_if(list->begin(), list->end(), [&](const SongPtr& s) { return s->path == p; });
            if (it != list->end()) *it = updated;
            if (it != list->end() && list == &lists.allSongList) placed = updated;
        }
        existing_.insert(p, updated);
    } else {
        _addSongFromMetadata(album, duration, p, genre, tags);
        placed = lists.allSongList.back();
        if (changedOnly) existing_.insert(p, placed);
    }

    metadataCache.insert(p, detail::CachedMetadata::fromMetadata(album, genre, tags, status.mtimeMs, p));
    metadataCache.scheduleSave();
    if (placed) _scheduleDbUpsert(p, status.mtimeMs, status.size);
    ++scannedFiles;
}

QCoro::Task<std::optional<AudioTags>> LibraryProvider::_retrieveMetadata(QString path, qint64 size) {
    std::shared_ptr<AudioTagReader> reader = audioTagReader(hostContext().registry);
    // Every read runs on a worker, small files included: a read that hangs must not freeze the
    // window, and only then can the 5-second limit apply. Files above kLargeFileBytes always did.
    Q_UNUSED(size);
    QFuture<std::optional<AudioTags>> reading =
        QtConcurrent::run(&tagPool_, [reader, path]() -> std::optional<AudioTags> {
            try {
                return reader->read(path);
            } catch (...) {
                return std::nullopt;
            }
        });
    FinishedWithin<std::optional<AudioTags>> wait(reading, 5000ms);
    const bool finished = co_await wait;
    if (!finished) co_return std::nullopt;
    co_return reading.result();
}

std::optional<QString> LibraryProvider::_deriveAlbumNameFromPath(const QString& path,
                                                                 const std::optional<QString>& album) {
    if (present(album)) return album;
    const QString folder = QFileInfo(QFileInfo(path).path()).fileName();
    if (!folder.isEmpty()) return folder;
    return album;
}

QCoro::Task<> LibraryProvider::_registerEmbeddedAlbumArt(std::optional<QString> album, const AudioTags& tags) {
    // Without an artwork service nothing is registered; the songs are built all the same.
    if (!artwork_ || !tags.picture || tags.picture->isEmpty()) co_return;
    const std::optional<QString> name = album ? album : tags.album;
    if (!present(name)) co_return;
    QString artist;
    if (tags.albumArtist && !tags.albumArtist->trimmed().isEmpty()) artist = tags.albumArtist->trimmed();
    else if (tags.trackArtists && !tags.trackArtists->isEmpty())
        artist = LibraryLists::firstArtist(tags.trackArtists->first()).trimmed();
    else artist = kUnknown;
    if (artist.isEmpty()) co_return;
    std::shared_ptr<LibraryArtwork> artwork = artwork_;
    auto registering = artwork->registerEmbeddedAlbumArt(name->trimmed(), artist, *tags.picture);
    co_await std::move(registering);
}

QCoro::Task<qint64> LibraryProvider::_probeDurationMs(QString path) {
    if (!hostContext().messenger) co_return 0;
    QVariantMap args;
    args.insert(QStringLiteral("path"), path);
    auto call = playerChannel().call(QStringLiteral("audioDuration"), args);
    const channel::MethodReply reply = co_await call;
    if (!reply.isSuccess()) co_return 0;
    const int type = reply.value.typeId();
    if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong &&
        type != QMetaType::Float && type != QMetaType::UInt && type != QMetaType::ULongLong)
        co_return 0;
    const double seconds = reply.value.toDouble();
    if (!(seconds > 0) || !std::isfinite(seconds)) co_return 0;
    co_return qint64(std::llround(seconds * 1000.0));
}

void LibraryProvider::addArtistsOf(const std::optional<QString>& artistNames) {
    if (!artistNames) return;
    for (const QString& piece : artistNames->split(QLatin1Char(','))) {
        if (piece.isEmpty()) continue;
        auto artist = std::make_shared<Artist>();
        artist->name = piece;
        lists.addToArtistList(artist);
    }
}

void LibraryProvider::_addSongFromMetadata(const std::optional<QString>& album, std::optional<qint64> duration,
                                           const QString& path, const std::optional<QString>& genre,
                                           const AudioTags& tags) {
    const std::optional<QString> albumName = album ? album : tags.album;
    auto song = std::make_shared<Song>();
    song->trackName = songTitle(tags.title, path);
    song->artistNames = joinArtists(tags.trackArtists);
    song->albumName = albumName;
    song->trackDuration = duration;
    song->path = path;
    song->genre = genre;
    song->platform = QString::fromLatin1(kPlatformName);
    lists.allSongList.push_back(song);
    filteredSongList()->push_back(song);
    if (present(albumName)) {
        const QString artist = (!tags.trackArtists || tags.trackArtists->isEmpty())
                                   ? song->artistNames.value_or(kUnknown)
                                   : LibraryLists::firstArtist(tags.trackArtists->first());
        lists.addToAlbumList(*albumName, artist);
    }
    addArtistsOf(song->artistNames);
}

SongPtr LibraryProvider::_updateSongFromMetadata(const Song& old, const std::optional<QString>& album,
                                                 std::optional<qint64> duration, const std::optional<QString>& genre,
                                                 const AudioTags& tags) const {
    auto song = std::make_shared<Song>();
    song->trackName = songTitle(tags.title, old.path);
    song->artistNames = joinArtists(tags.trackArtists);
    song->albumName = album ? album : tags.album;
    song->albumId = old.albumId;
    song->trackNumber = old.trackNumber;
    song->trackDuration = duration;
    song->path = old.path;
    song->genre = genre;
    song->imageUrl = old.imageUrl;
    song->smallImageUrl = old.smallImageUrl;
    song->platform = QString::fromLatin1(kPlatformName);
    return song;
}

void LibraryProvider::_addSongFromCached(const detail::CachedMetadata& entry) {
    const std::optional<QString> album = _deriveAlbumNameFromPath(entry.path, entry.albumName);
    auto song = std::make_shared<Song>();
    song->trackName = entry.trackName;
    song->artistNames = entry.artistNames;
    song->albumName = album;
    song->trackDuration = entry.trackDuration;
    song->path = entry.path;
    song->genre = entry.genre;
    song->platform = QString::fromLatin1(kPlatformName);
    lists.allSongList.push_back(song);
    filteredSongList()->push_back(song);
    if (present(album))
        lists.addToAlbumList(*album, present(entry.artistNames) ? LibraryLists::firstArtist(*entry.artistNames) : kUnknown);
    addArtistsOf(entry.artistNames);
}

void LibraryProvider::_scheduleDbUpsert(const QString& path, qint64 mtimeMs, qint64 size) {
    auto it = std::find_if(lists.allSongList.begin(), lists.allSongList.end(),
                           [&](const SongPtr& s) { return s->path == path; });
    if (it == lists.allSongList.end()) return;
    pendingDbTracks.push_back(DbTrack{*it, mtimeMs, size});
    dbUpsertTimer_.start();
}

QCoro::Task<> LibraryProvider::_flushDbUpserts() {
    if (pendingDbTracks.empty()) co_return;
    std::vector<DbTrack> rows;
    rows.swap(pendingDbTracks);
    auto writing = database_.upsertTracks(std::move(rows));
    co_await std::move(writing);
}

// ---------- music folders ----------

QCoro::Task<std::optional<QString>> LibraryProvider::pickFolderPath() {
    if (!picker_) co_return std::nullopt;
    std::shared_ptr<FolderPicker> picker = picker_;
    auto picking = picker->pickFolder();
    std::optional<QString> path = co_await std::move(picking);
    co_return path;
}

QCoro::Task<> LibraryProvider::pickFolder() {
    auto picking = pickFolderPath();
    const std::optional<QString> path = co_await std::move(picking);
    if (!path || folderPaths.contains(*path)) co_return;
    // A folder that cannot be listed would stay in the list and fail every build.
    requireReadableFolder(*path);
    auto adding = addFolderPath(*path);
    co_await std::move(adding);
    _scheduleRescan();
    emit changed();
}

QCoro::Task<> LibraryProvider::addFolderPath(QString path) {
    if (folderPaths.contains(path)) co_return;
    folderPaths.append(path);
    Preferences::setFolderPaths(folderPaths);
    showFoldersDialog = false;
    auto saving = saveMacFoldersToBookmark();
    co_await std::move(saving);
}

void LibraryProvider::removeFolder(const QString& path) {
    folderPaths.removeOne(path);
    Preferences::setFolderPaths(folderPaths);
    launch(_rebuildBookmarks());
    if (!folderPaths.isEmpty()) {
        _scheduleRescan();
    } else {
        showFoldersDialog = true;
        cleanLibraryCache();
        songCount = 0;
        libraryReady = true;
    }
    emit changed();
}

QCoro::Task<> LibraryProvider::saveMacFoldersToBookmark() {
    QStringList marks;
    for (const QString& folder : folderPaths) marks.append(createFolderBookmark(folder));
    if (!marks.isEmpty()) Preferences::setBookmarks(marks);
    co_return;
}

QCoro::Task<> LibraryProvider::_rebuildBookmarks() {
    QStringList marks;
    for (const QString& folder : folderPaths) marks.append(createFolderBookmark(folder));
    Preferences::setBookmarks(marks);
    co_return;
}

QCoro::Task<> LibraryProvider::_restoreBookmarkFolders() {
    bookmarkAccessLost = false;
    bookmarkError.clear();
    const QStringList marks = Preferences::bookmarks();
    if (marks.isEmpty()) co_return;
    folderPaths.clear();
    for (const QString& mark : marks) {
        try {
            const QString folder = resolveFolderBookmark(mark);
            FolderAccess::startAccessing(folder);
            scopedDirectories.append(folder);
            folderPaths.append(folder);
        } catch (const BookmarkError& e) {
            bookmarkAccessLost = true;
            if (bookmarkError.isEmpty()) bookmarkError = QString::fromUtf8(e.what());
            consolePrint(QStringLiteral("Failed to resolve bookmark: ") + QString::fromUtf8(e.what()));
        }
    }
    if (bookmarkAccessLost && !accessLostReported) {
        showFoldersDialog = true;
        accessLostReported = true;
        emit changed();
    }
}

void LibraryProvider::_stopAccessingScopedDirs() {
    for (const QString& folder : scopedDirectories) FolderAccess::stopAccessing(folder);
    scopedDirectories.clear();
}

QStringList LibraryProvider::_dedupeRootFolders(const QStringList& paths) { return dedupeRootFolders(paths); }

QCoro::Task<> LibraryProvider::_updateFolderWatchers() {
    if (folderPaths.isEmpty()) {
        _stopFolderWatchers();
        co_return;
    }
    const QStringList roots = _dedupeRootFolders(folderPaths);
    const QSet<QString> rootSet(roots.begin(), roots.end());
    if (rootSet == watchedRoots) co_return;
    _stopFolderWatchers();
    watchedRoots = rootSet;
    for (const QString& root : roots) {
        auto watcher = std::make_unique<RecursiveFolderWatcher>();
        try {
            watcher->start(root);
        } catch (const std::exception& e) {
            consolePrint(QStringLiteral("Failed to watch folder ") + root + QStringLiteral(": ") +
                         QString::fromUtf8(e.what()));
            continue;
        }
        connect(watcher.get(), &RecursiveFolderWatcher::changed, this, &LibraryProvider::_onFolderEvent);
        folderWatchers_.push_back(std::move(watcher));
    }
}

void LibraryProvider::_stopFolderWatchers() {
    for (auto& w : folderWatchers_) w->stop();
    folderWatchers_.clear();
    watchedRoots.clear();
}

void LibraryProvider::_onFolderEvent() {
    if (isScanning) rescanPending = true;
    else folderEventTimer_.start();
}

void LibraryProvider::_scheduleRescan() { rescanTimer_.start(); }

// ---------- start-up load and hand-over ----------

QCoro::Task<> LibraryProvider::loadLibrarySnapshot() {
    try {
        auto loading = _loadLibraryFromDatabaseOrLegacy();
        co_await std::move(loading);
        if (!lists.allSongList.empty()) {
            lists.sortTrackNameAscending();
            lists.sortArtists(ArtistsSorted::ascending);
        }
        lists.filteredArtistList = lists.artistList;
        // No genre is chosen yet: every album is shown. Left empty, the album overview stayed
        // blank after every restart until a build or a genre choice refilled it.
        lists.filteredAlbums = lists.albums;
        lists.getGenres();
        PlayerProvider::i()->loadLastPlayedSong();
        songCount = int(lists.allSongList.size());
    } catch (...) {
    }
    libraryReady = true;
    emit changed();
    // The last song was chosen without the player saying so; its views show it now.
    PlayerProvider::i()->notify();
}

QCoro::Task<> LibraryProvider::_loadLibraryFromDatabaseOrLegacy() {
    auto counting = database_.countTracks();
    const std::int64_t count = co_await std::move(counting);
    if (count < 1) {
        auto reading = readLibraryFile();
        const bool read = co_await std::move(reading);
        if (read) {
            auto saving = _saveLibraryToDatabaseFromMemory();
            co_await std::move(saving);
        }
    } else {
        auto loading = _loadLibraryFromDatabase();
        co_await std::move(loading);
    }
}

QCoro::Task<> LibraryProvider::_loadLibraryFromDatabase() {
    auto loading = database_.loadAllTracks();
    const std::vector<DbTrack> tracks = co_await std::move(loading);
    lists.allSongList.clear();
    filteredSongList()->clear();
    metadataCache.clear();
    for (const DbTrack& t : tracks) {
        lists.allSongList.push_back(t.song);
        filteredSongList()->push_back(t.song);
        detail::CachedMetadata e;
        e.path = t.song->path;
        e.mtimeMs = t.mtimeMs;
        e.trackName = t.song->trackName;
        e.artistNames = t.song->artistNames;
        e.albumName = t.song->albumName;
        e.trackDuration = t.song->trackDuration;
        e.genre = t.song->genre;
        metadataCache.insert(t.song->path, std::move(e));
    }
    lists.rebuildDerivedLists();
}

QCoro::Task<bool> LibraryProvider::readLibraryFile() {
    const QString path = supportDirectory() + kSnapshotName;
    if (!QFile::exists(path)) {
        const QString older = documentsDirectory() + kSnapshotName;
        if (QFile::exists(older)) QFile::copy(older, path);
    }
    if (!QFile::exists(path)) co_return false;
    try {
        QFuture<QByteArray> reading = QtConcurrent::run([path] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
            return f.readAll();
        });
        co_await reading;
        const Json map = json::parseDocument(reading.result());
        if (!map.is_object()) throw RecordTypeError("the library snapshot is not an object");
        fromJson(map);
        _normalizeSongPlatforms();
        co_return true;
    } catch (...) {
        consolePrint(QStringLiteral("ERROR (readLibraryFile): ") + errorText(std::current_exception()));
        co_return false;
    }
}

void LibraryProvider::fromJson(const Json& map) {
    const auto array = [&](const char* key) -> const Json& {
        const Json& v = map.at(key);
        if (!v.is_array()) throw RecordTypeError(std::string("\"") + key + "\" is not a list");
        return v;
    };
    for (const Json& s : array("allSongList")) {
        SongPtr song = Song::fromJson(s);
        lists.allSongList.push_back(song);
        filteredSongList()->push_back(song);
    }
    std::vector<ArtistPtr> artists;
    for (const Json& a : array("artistList")) artists.push_back(Artist::fromJson(a));
    lists.artistList = std::move(artists);
    for (const Json& g : array("genres")) {
        if (!g.is_string()) throw RecordTypeError("a genre is not a text");
        lists.genres.append(QString::fromStdString(g.get<std::string>()));
    }
    for (const Json& a : array("albums")) lists.albums.push_back(Album::fromJson(a));
}

Json LibraryProvider::toJson() const {
    Json out = Json::object();
    out["allSongList"] = Json::array();
    for (const SongPtr& s : lists.allSongList) out["allSongList"].push_back(s->toJson());
    out["artistList"] = Json::array();
    for (const ArtistPtr& a : lists.artistList) out["artistList"].push_back(a->toJson());
    out["genres"] = Json::array();
    for (const QString& g : lists.genres) out["genres"].push_back(g.toStdString());
    out["albums"] = Json::array();
    for (const AlbumPtr& a : lists.albums) out["albums"].push_back(a->toJson());
    return out;
}

void LibraryProvider::_normalizeSongPlatforms() {
    for (const SongPtr& s : lists.allSongList)
        if (!s->platform) s->platform = QString::fromLatin1(kPlatformName);
    for (const SongPtr& s : *filteredSongList())
        if (!s->platform) s->platform = QString::fromLatin1(kPlatformName);
}

QCoro::Task<> LibraryProvider::_saveLibraryToDatabaseFromMemory() {
    if (lists.allSongList.empty()) co_return;
    const SongList songs = lists.allSongList;
    QFuture<std::vector<DbTrack>> stating = QtConcurrent::run([songs] {
        std::vector<DbTrack> rows;
        rows.reserve(songs.size());
        for (const SongPtr& s : songs) {
            const FileStatus st = statFile(s->path);
            rows.push_back(DbTrack{s, st.ok ? st.mtimeMs : 0, st.ok ? st.size : 0});
        }
        return rows;
    });
    co_await stating;
    auto writing = database_.upsertTracks(stating.result());
    co_await std::move(writing);
}

void LibraryProvider::dispose() {
    _stopFolderWatchers();
    folderEventTimer_.stop();
    rescanTimer_.stop();
    dbUpsertTimer_.stop();
    progressTimer_.stop();
    disconnect(this, &LibraryProvider::changed, nullptr, nullptr);
    connect(this, &LibraryProvider::changed, this, &LibraryProvider::syncModels);
}

// ---------- derived lists ----------

void LibraryProvider::showAlbumSongs(const AlbumPtr& album) {
    lists.selectedAlbum = album;
    PlaylistPtr playlist = lists.songsFromSelectedAlbum();
    PlayerProviderLinux* player = PlayerProvider::i();
    player->albumPlaylist = playlist;
    launch(player->playFromPlaylist(0, playlist));
    showingAlbumSongs = true;
    emit changed();
}

void LibraryProvider::stopShowingAlbumSongs() {
    showingAlbumSongs = false;
    emit changed();
}

QCoro::Task<> LibraryProvider::showArtistSongs(ArtistPtr artist) {
    lists.selectedArtist = std::move(artist);
    PlayerProvider::i()->artistPlaylist = lists.songsFromSelectedArtist();
    showingArtistSongs = true;
    emit changed();
    co_return;
}

void LibraryProvider::stopShowingArtistSongs() {
    showingArtistSongs = false;
    emit changed();
}

QCoro::Task<> LibraryProvider::filterByGenre(QString genre) {
    lists.filterByGenre(genre);
    emit changed();
    co_return;
}

void LibraryProvider::sortTrackNameAscending() {
    lists.sortTrackNameAscending();
    emit changed();
}
void LibraryProvider::sortTrackNameDescending() {
    lists.sortTrackNameDescending();
    emit changed();
}
void LibraryProvider::sortDurationAscending() {
    lists.sortDurationAscending();
    emit changed();
}
void LibraryProvider::sortDurationDescending() {
    lists.sortDurationDescending();
    emit changed();
}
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
    lists.sortArtists(sort);
    emit changed();
}

void LibraryProvider::showAlbumSongsAt(int row) {
    if (row >= 0 && row < int(lists.filteredAlbums.size())) showAlbumSongs(lists.filteredAlbums[size_t(row)]);
}

void LibraryProvider::showArtistSongsAt(int row) {
    if (row >= 0 && row < int(lists.filteredArtistList.size()))
        launch(showArtistSongs(lists.filteredArtistList[size_t(row)]));
}

void LibraryProvider::filterByGenreName(const QString& genre) { launch(filterByGenre(genre)); }

}  // namespace harmora::app
