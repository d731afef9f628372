#include "providers/library_provider.h"
#include "providers/song_tuning.h"

#include "platform/console.h"
#include "platform/error_hooks.h"
#include "platform/file_names.h"
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "providers/scan_estimate.h"
#include "services/genre_names.h"
#include "services/library_database.h"
#include "services/music_folders.h"
#include "services/guard.h"
#include "services/future_result.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace harmora::app {
namespace {

using namespace std::chrono_literals;

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

struct WalkEntry {
    QString path;
    bool folder = false;
    qint64 mtimeMs = 0;
    qint64 size = 0;
};

struct RootListing {
    std::vector<WalkEntry> entries;
    // The whole root was listed: what it lacks is gone. Otherwise its songs are kept.
    bool complete = false;
};

// Folders and the files a build reads, below `root`, each file with its size and time; links are
// neither followed nor listed, and folders that cannot be opened for want of rights are skipped.
// A root that cannot be opened, or another listing failure, leaves the listing incomplete.
// Walked by directory handles with the entry types the listing gives: one `fstatat` per audio
// file, looked up from its own folder, where a walk by whole paths stat-ed every file twice.
RootListing listRoot(const QString& root) {
    using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;
    struct Level {
        Folder dir;
        QString prefix;  // the folder's path and a slash
    };
    const auto opened = [](int fd) {
        Folder dir(fd < 0 ? nullptr : ::fdopendir(fd), &::closedir);
        if (fd >= 0 && !dir) ::close(fd);
        return dir;
    };
    const auto text = [](const char* name) {
        return platform::pathFromBytes(QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
    };
    RootListing out;
    Folder rootDir = opened(::open(platform::pathToBytes(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootDir) return out;
    std::vector<Level> stack;
    stack.push_back({std::move(rootDir), root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')});
    while (!stack.empty()) {
        DIR* dir = stack.back().dir.get();
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) return out;
            stack.pop_back();
            continue;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        const int fd = ::dirfd(dir);
        unsigned char type = d->d_type;
        struct stat info {};
        bool stated = false;
        if (type == DT_UNKNOWN) {  // file systems that do not say
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            stated = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            const QString path = stack.back().prefix + text(name);
            out.entries.push_back({path, true});
            Folder sub = opened(::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) {
                if (errno == EACCES || errno == EPERM) continue;
                return out;
            }
            stack.push_back({std::move(sub), path + QLatin1Char('/')});
            continue;
        }
        if (type != DT_REG) continue;
        const QString fileName = text(name);
        if (!isSupportedAudioExtension(fileName)) continue;
        if (!stated && ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // An empty file is never looked at further; one that became a link meanwhile is not followed.
        if (!S_ISREG(info.st_mode) || info.st_size == 0) continue;
        const qint64 mtimeMs = qint64(info.st_mtim.tv_sec) * 1000 + qint64(info.st_mtim.tv_nsec) / 1000000;
        out.entries.push_back({stack.back().prefix + fileName, false, mtimeMs, qint64(info.st_size)});
    }
    out.complete = true;
    return out;
}

QCoro::Task<> pause(std::chrono::milliseconds ms) {
    auto s = QCoro::sleepFor(ms);
    co_await std::move(s);
}

}  // namespace

struct LibraryProvider::EarlyListings {
    QHash<QString, QFuture<RootListing>> byRoot;
};

// ---------- createLibrary ----------

void LibraryProvider::cleanLibraryCache() {
    lists_.clearSongs();
    showingAlbumSongs_ = false;
    showingArtistSongs_ = false;
    lists_.genreFilterActive = false;
}

void LibraryProvider::scheduleBuild(bool changedOnly) {
    ++scheduledBuilds_;
    QTimer::singleShot(0, this, [this, changedOnly] {
        --scheduledBuilds_;
        launch(createLibrary(changedOnly));
    });
}

QCoro::Task<> LibraryProvider::createLibrary(bool changedOnly, bool forceMetadata) {
    if (isScanning_) {
        scanRequestPending_ = true;
        pendingChangedOnly_ = pendingChangedOnly_ || changedOnly;
        co_return;
    }
    consolePrint(QStringLiteral("createLibrary start changedOnly=") + boolText(changedOnly) +
                 QStringLiteral(" folders=") + QString::number(folderPaths_.size()));
    scanStartedAt_ = nowMs();
    Preferences::setLibraryBuildUnfinished(true);
    // A changed-only build leaves the library on screen and usable; a full one rebuilds it from
    // nothing, behind the busy views.
    if (!changedOnly || lists_.allSongList.empty()) libraryReady_ = false;
    isScanning_ = true;
    metadataCache_.setKeepEncoding(true);
    scannedFiles_ = foundFiles_ = foundFolders_ = readFiles_ = cacheHits_ = 0;
    emit scanChanged();
    emit contentChanged();

    try {
        // Missing folders are known only after their bookmarks are read: a listing not wanted then
        // is dropped.
        earlyListings_ = std::make_shared<EarlyListings>();
        for (const QString& root : _dedupeRootFolders(folderPaths_))
            earlyListings_->byRoot.insert(root, QtConcurrent::run(listRoot, root));
        auto fromRows = _cacheFromRows();  // before a full build clears the songs
        co_await std::move(fromRows);
        beforeBuild_ = lists_.allSongList;
        if (!changedOnly) {
            cleanLibraryCache();
            consolePrint(QStringLiteral("createLibrary cache cleared"));
        } else if (lists_.allSongList.empty()) {
            auto loading = _loadLibraryFromDatabaseOrLegacy();
            co_await std::move(loading);
            consolePrint(QStringLiteral("createLibrary loaded from db/legacy (changedOnly)"));
        }
        auto loadedFromRows = _cacheFromRows();  // songs a changed-only build just loaded
        co_await std::move(loadedFromRows);
        // The file once per run: afterwards the entries in memory are the newer ones.
        if (!cacheLoaded_) {
            auto loadingCache = metadataCache_.load();
            co_await std::move(loadingCache);
            cacheLoaded_ = true;
        }
        cacheRevision_ = metadataCache_.revision();

        fillFromCache_ = !changedOnly || lists_.allSongList.empty();
        // Songs from the cache have rows already, unless the table is new or a full build
        // refreshes them all.
        auto countingRows = database_.countTracks();
        if (!changedOnly || co_await std::move(countingRows) == 0) databaseNeedsRows_ = true;
        seen_.clear();
        existing_.clear();
        allPlaces_.clear();
        shownPlaces_.clear();
        // Indexed on a worker: 50,000 inserts held the window for tens of milliseconds.
        // Taken, not copied: a copy left in the future made the first new song copy the whole index.
        auto indexing = takeResult(QtConcurrent::run([songs = lists_.allSongList] {
            QHash<QString, SongPtr> byPath;
            byPath.reserve(qsizetype(songs.size()));
            for (const SongPtr& s : songs) byPath.insert(s->path, s);
            return byPath;
        }));
        existing_ = co_await std::move(indexing);

        auto walking = _loadLocalFoldersMacInternal(changedOnly, forceMetadata);
        co_await std::move(walking);
        consolePrint(QStringLiteral("createLibrary scan done files=%1 scanned=%2 songs=%3")
                         .arg(foundFiles_)
                         .arg(scannedFiles_)
                         .arg(lists_.allSongList.size()));

        _keepSongsOfUnreadFolders(changedOnly);
        _markUnavailableSongs();
        const QSet<QString> seen = seen_;
        auto pruning = _pruneCache(seen);
        co_await std::move(pruning);
        // Over a large library the lists take a good part of a second to redo: that runs on a
        // worker over a copy, and the result is put in place in one step. An empty `seen` keeps
        // the songs.
        auto work = std::make_shared<LibraryLists>(lists_.detachedCopy());
        const QFuture<void> deriving = QtConcurrent::run([work, seen] {
            if (!seen.isEmpty()) {
                const auto gone = [&](const SongPtr& s) { return !seen.contains(s->path); };
                std::erase_if(work->allSongList, gone);
                std::erase_if(*work->filteredSongList(), gone);
            }
            work->rebuildDerivedLists();
            work->filterAlbumsByGenre();
            if (!work->allSongList.empty()) {
                work->sortTrackNameAscending();
                work->sortArtists(ArtistsSorted::ascending);
            }
            work->filteredArtistList = work->artistList;
            work->getGenres();
        });
        // The rows of gone files are deleted meanwhile, on the database's own thread.
        auto counting = database_.countTracks();
        co_await std::move(counting);
        // An empty `seen` empties the table while the songs stay in memory.
        auto deleting = database_.deleteTracksNotIn(seen);
        co_await deriving;
        lists_.adopt(std::move(*work));
        // A breath between the steps that put the result in place: together they held the
        // window for more than a frame at 50,000 songs.
        auto adopted = pause(0ms);
        co_await std::move(adopted);

        co_await std::move(deleting);

        PlayerProviderLinux* player = PlayerProvider::i();
        const auto byPath = [this](const QString& path) -> SongPtr {
            for (const SongPtr& s : lists_.allSongList)
                if (s->path == path) return s;
            return nullptr;
        };
        const QString before = player->currentSong ? player->currentSong->path : QString();
        // A song opened from outside the library was never the library's to replace.
        const bool openedSong = player->currentPlaylist->name == PlayerProviderLinux::kOpenedFilesQueue;
        if (player->currentSong && !openedSong && !byPath(player->currentSong->path)) player->currentSong.reset();
        const SongList& shown = *filteredSongList();
        if (!player->currentSong && !shown.empty()) player->currentSong = shown.front();
        if (player->currentSong)
            if (SongPtr same = byPath(player->currentSong->path)) player->currentSong = same;
        // The song in the bar changes only when its file has gone; the one in its place starts at
        // its beginning, and is the one the next start brings back.
        const bool replaced = !before.isEmpty() && player->currentSong && player->currentSong->path != before;
        if (replaced) {
            player->resumeSeconds = 0;
            Preferences::setLastSongPath(player->currentSong->path);
            Preferences::setLastSongTime(0);
        }
        player->notify();
        auto notified = pause(0ms);
        co_await std::move(notified);

        if ((!isFirstScan_ || replaced) && player->currentSong) {
            auto source = player->setCurrentSongSource();
            co_await std::move(source);
        }
        if (isFirstScan_ && lists_.allSongList.empty()) showFoldersDialog_ = true;
        databaseNeedsRows_ = false;
        rowsLackAlbumTags_ = false;
        songCount_ = int(lists_.allSongList.size());
        ScanEstimator::recordScanRate(scanStartedAt_, scannedFiles_, nowMs());
        ScanEstimator::storeLastScanSummary(foundFiles_, foundFolders_, folderPaths_);
    } catch (...) {
        consolePrint(QStringLiteral("ERROR (createLibrary): ") + errorText(std::current_exception()));
        consolePrint(currentStackTrace());
    }

    _stopProgressTimer();
    earlyListings_.reset();
    beforeBuild_.clear();
    // 50,000 paths each: kept, they held several megabytes until the next build; freed on a
    // worker, as that took the window a frame.
    (void)QtConcurrent::run([existing = std::exchange(existing_, {}), seen = std::exchange(seen_, {})]() mutable {
        existing = {};
        seen = {};
    });
    allPlaces_.clear();
    shownPlaces_.clear();
    libraryReady_ = true;
    isScanning_ = false;
    expectedFiles_.reset();
    // The window shows the result now; saving the cache and arming the watches follow, after a
    // breath.
    notifier();
    auto shown = pause(0ms);
    co_await std::move(shown);

    // Unchanged entries are not written again: at 50,000 songs that is a second of work.
    if (metadataCache_.revision() != cacheRevision_ || !QFileInfo::exists(metadataCache_.filePath())) {
        auto saving = metadataCache_.save();
        co_await std::move(saving);
    }
    metadataCache_.setKeepEncoding(false);
    Preferences::setLibraryBuildUnfinished(false);
    isFirstScan_ = false;
    consolePrint(QStringLiteral("createLibrary end songs=") + QString::number(lists_.allSongList.size()));
    auto watching = _updateFolderWatchers();
    co_await std::move(watching);
    if (!rescanPending_) SongTuning::i()->start();
    if (rescanPending_) {
        rescanPending_ = false;
        scheduleBuild(true);
    }
    notifier();
    if (scanRequestPending_) {
        scheduleBuild(pendingChangedOnly_);
        scanRequestPending_ = false;
        pendingChangedOnly_ = false;
    }
}

QCoro::Task<> LibraryProvider::_loadLocalFoldersMacInternal(bool changedOnly, bool forceMetadata) {
    auto restoring = _restoreBookmarkFolders();
    co_await std::move(restoring);
    unreadRoots_ = missingFolders();
    if (folderPaths_.isEmpty()) co_return;
    const QStringList roots = _dedupeRootFolders(_presentFolders());
    auto bookmarking = saveMacFoldersToBookmark();
    co_await std::move(bookmarking);
    _startProgressTimer();

    // Unchanged files are taken from the cache here, between breaths of the event loop; only the
    // files read wait their turn in the scan queue.
    QElapsedTimer slice;
    slice.start();
    bool anyRead = false;
    for (const QString& root : roots) {
        QFuture<RootListing> listing = earlyListings_ && earlyListings_->byRoot.contains(root)
                                           ? earlyListings_->byRoot.take(root)
                                           : QtConcurrent::run(listRoot, root);
        auto taking = takeResult(std::move(listing));
        const RootListing result = co_await std::move(taking);
        const bool anyFile = std::any_of(result.entries.begin(), result.entries.end(),
                                         [](const WalkEntry& e) { return !e.folder; });
        if (!result.complete) {
            consolePrint(QStringLiteral("createLibrary could not list all of ") + root +
                         QStringLiteral(": its songs not seen are kept"));
            unreadRoots_.append(root);
        } else if (!anyFile && _hasSongsUnder(root)) {
            // The empty mount point of a drive that is away: its songs are not gone.
            consolePrint(QStringLiteral("createLibrary found no music in ") + root +
                         QStringLiteral(", which had songs: taken as missing"));
            unreadRoots_.append(root);
            QStringList missing = missingFolders();
            for (const QString& folder : folderPaths_)
                if ((folder == root || isInsideFolder(folder, root)) && !missing.contains(folder)) missing.append(folder);
            _setMissingFolders(missing);
            continue;
        }
        for (const WalkEntry& e : result.entries) {
            if (e.folder) {
                ++foundFolders_;
                continue;
            }
            seen_.insert(e.path);
            ++foundFiles_;
            if (_takeCacheHit(e.path, e.mtimeMs, e.size, forceMetadata)) {
                ++scannedFiles_;
                ++cacheHits_;
                if (slice.elapsed() >= 4) {
                    auto breath = pause(0ms);
                    co_await std::move(breath);
                    slice.restart();
                }
                continue;
            }
            anyRead = true;
            auto enqueue = _enqueueScan(e.path, changedOnly, forceMetadata);
            co_await std::move(enqueue);
            slice.restart();
        }
    }

    // Settle while songs still arrive; with nothing read there is nothing to wait for.
    size_t before = 0;
    while (anyRead) {
        before = lists_.allSongList.size();
        auto p = pause(timing_.settle);
        co_await std::move(p);
        if (lists_.allSongList.size() == before) break;
    }

    auto draining = _drainScanQueue();
    co_await std::move(draining);
    _stopProgressTimer();
    auto flushing = _flushDbUpserts();
    co_await std::move(flushing);

    if (artwork_) {
        std::weak_ptr<LibraryArtwork> artwork = artwork_;
        QTimer::singleShot(0, this, [this, artwork] {
            auto a = artwork.lock();
            if (!a) return;
            a->fetchArtistImages(lists_.artistList, [this] { notifier(); });
            a->fetchAlbumsArtwork(lists_.albums, [this] { notifier(); });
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

QCoro::Task<> LibraryProvider::_pruneCache(QSet<QString> seen) {
    if (seen.isEmpty()) co_return;
    // Whether any entry has gone is looked up on a worker over the keys: at 50,000 entries the
    // lookups held the window for tens of milliseconds, and usually nothing has gone.
    QStringList keys;
    keys.reserve(metadataCache_.size());
    for (const auto& [key, entry] : metadataCache_.entries()) keys.append(key);
    const QFuture<bool> looking = QtConcurrent::run([keys = std::move(keys), seen] {
        return std::any_of(keys.begin(), keys.end(), [&](const QString& k) { return !seen.contains(k); });
    });
    if (co_await looking) metadataCache_.prune(seen);
}

bool LibraryProvider::_takeCacheHit(const QString& p, qint64 mtimeMs, qint64 size, bool forceMetadata) {
    if (forceMetadata) return false;
    const detail::CachedMetadata* hit = metadataCache_.find(p);
    if (!hit || hit->mtimeMs != mtimeMs || hit->tagsVersion < detail::CachedMetadata::kTagsVersion) return false;
    if (!fillFromCache_) return true;
    // Without a duration the player is asked for one: that waits its turn as a file task.
    if (!hit->trackDuration || *hit->trackDuration < 1) return false;
    detail::CachedMetadata entry = *hit;
    // a cache written before numbered genres were named alike in every format
    entry.genre = normalizeGenre(entry.genre);
    const detail::CachedMetadata updated = entry.copyWith(_deriveAlbumNameFromPath(p, entry.albumName), entry.trackDuration);
    metadataCache_.insert(p, updated);
    _addSongFromCached(updated);
    if (databaseNeedsRows_) _scheduleDbUpsert(lists_.allSongList.back(), mtimeMs, size);
    return true;
}

bool LibraryProvider::_hasSongsUnder(const QString& folder) const {
    const auto inside = [&](const SongPtr& s) { return isInsideFolder(s->path, folder); };
    return std::any_of(beforeBuild_.begin(), beforeBuild_.end(), inside) ||
           std::any_of(lists_.allSongList.begin(), lists_.allSongList.end(), inside);
}

void LibraryProvider::_keepSongsOfUnreadFolders(bool changedOnly) {
    if (unreadRoots_.isEmpty()) return;
    for (const SongPtr& s : beforeBuild_) {
        if (seen_.contains(s->path)) continue;
        if (std::none_of(unreadRoots_.begin(), unreadRoots_.end(), [&](const QString& r) { return isInsideFolder(s->path, r); }))
            continue;
        seen_.insert(s->path);
        // A full build started from nothing: the song comes back as it was.
        if (!changedOnly) {
            lists_.allSongList.push_back(s);
            filteredSongList()->push_back(s);
            if (const auto key = LibraryLists::albumKeyOf(*s)) lists_.addToAlbumList(key->name, key->artist);
            addArtistsOf(s->artistNames);
        }
    }
}

void LibraryProvider::_markUnavailableSongs() {
    const QStringList& missing = missingFolders();
    for (const SongPtr& s : lists_.allSongList)
        s->unavailable = std::any_of(missing.begin(), missing.end(), [&](const QString& f) { return isInsideFolder(s->path, f); });
}

}  // namespace harmora::app
