#include "providers/library_provider.h"

#include "platform/console.h"
#include "platform/error_hooks.h"
#include "platform/file_names.h"
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "providers/scan_estimate.h"
#include "services/library_database.h"
#include "services/music_folders.h"
#include "services/guard.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <filesystem>

namespace harmora::app {
namespace {

using namespace std::chrono_literals;

QString boolText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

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
    fs::recursive_directory_iterator it(fs::path(platform::pathToBytes(root).toStdString()),
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        const fs::file_status st = it->symlink_status(e2);
        if (e2) continue;
        const QString path = platform::pathFromBytes(QByteArray::fromStdString(it->path().native()));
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
    libraryReady_ = false;
    isScanning_ = true;
    scannedFiles_ = foundFiles_ = foundFolders_ = 0;
    emit scanChanged();
    emit contentChanged();

    try {
        if (!changedOnly) {
            cleanLibraryCache();
            consolePrint(QStringLiteral("createLibrary cache cleared"));
        } else if (lists_.allSongList.empty()) {
            auto loading = _loadLibraryFromDatabaseOrLegacy();
            co_await std::move(loading);
            consolePrint(QStringLiteral("createLibrary loaded from db/legacy (changedOnly)"));
        }
        auto loadingCache = metadataCache_.load();
        co_await std::move(loadingCache);

        fillFromCache_ = !changedOnly || lists_.allSongList.empty();
        // Songs from the cache have rows already, unless the table is new or a full build
        // refreshes them all.
        auto countingRows = database_.countTracks();
        if (!changedOnly || co_await std::move(countingRows) == 0) databaseNeedsRows_ = true;
        seen_.clear();
        existing_.clear();
        for (const SongPtr& s : lists_.allSongList) existing_.insert(s->path, s);

        auto walking = _loadLocalFoldersMacInternal(changedOnly, forceMetadata);
        co_await std::move(walking);
        consolePrint(QStringLiteral("createLibrary scan done files=%1 scanned=%2 songs=%3")
                         .arg(foundFiles_)
                         .arg(scannedFiles_)
                         .arg(lists_.allSongList.size()));

        const QSet<QString> seen = seen_;
        _removeMissingSongs(seen);
        _pruneCache(seen);
        lists_.rebuildDerivedLists();
        lists_.filterAlbumsByGenre();

        auto counting = database_.countTracks();
        co_await std::move(counting);
        // An empty `seen` empties the table while the songs stay in memory.
        auto deleting = database_.deleteTracksNotIn(seen);
        co_await std::move(deleting);

        if (!lists_.allSongList.empty()) {
            lists_.sortTrackNameAscending();
            lists_.sortArtists(ArtistsSorted::ascending);
        }
        lists_.filteredArtistList = lists_.artistList;
        lists_.getGenres();

        PlayerProviderLinux* player = PlayerProvider::i();
        const auto byPath = [this](const QString& path) -> SongPtr {
            for (const SongPtr& s : lists_.allSongList)
                if (s->path == path) return s;
            return nullptr;
        };
        const QString before = player->currentSong ? player->currentSong->path : QString();
        if (player->currentSong && !byPath(player->currentSong->path)) player->currentSong.reset();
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
    libraryReady_ = true;
    isScanning_ = false;
    expectedFiles_.reset();
    auto saving = metadataCache_.save();
    co_await std::move(saving);
    isFirstScan_ = false;
    consolePrint(QStringLiteral("createLibrary end songs=") + QString::number(lists_.allSongList.size()));
    auto watching = _updateFolderWatchers();
    co_await std::move(watching);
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
    if (folderPaths_.isEmpty()) co_return;
    const QStringList roots = _dedupeRootFolders(folderPaths_);
    auto bookmarking = saveMacFoldersToBookmark();
    co_await std::move(bookmarking);
    _startProgressTimer();

    for (const QString& root : roots) {
        QFuture<std::vector<WalkEntry>> listing = QtConcurrent::run(listRoot, root);
        co_await listing;
        const std::vector<WalkEntry> entries = listing.result();
        for (const WalkEntry& e : entries) {
            if (e.folder) {
                ++foundFolders_;
                continue;
            }
            seen_.insert(e.path);
            ++foundFiles_;
            auto enqueue = _enqueueScan(e.path, changedOnly, forceMetadata);
            co_await std::move(enqueue);
        }
    }

    // Settle while songs still arrive.
    size_t before = 0;
    do {
        before = lists_.allSongList.size();
        auto p = pause(timing_.settle);
        co_await std::move(p);
    } while (lists_.allSongList.size() != before);

    auto draining = _drainScanQueue();
    co_await std::move(draining);
    _stopProgressTimer();
    lists_.filterAlbumsByGenre();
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

void LibraryProvider::_removeMissingSongs(const QSet<QString>& seen) {
    if (seen.isEmpty()) return;
    const auto gone = [&](const SongPtr& s) { return !seen.contains(s->path); };
    std::erase_if(lists_.allSongList, gone);
    std::erase_if(*filteredSongList(), gone);
}

void LibraryProvider::_pruneCache(const QSet<QString>& seen) { metadataCache_.prune(seen); }

}  // namespace harmora::app
