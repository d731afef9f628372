#pragma once
// The library state holder: the songs and what is derived from them, the music folders, the
// metadata cache and the link to the database; builds the library from the folders. Everything
// runs on the UI thread; file status and tag reads run on workers, SQLite on the database's own
// thread. Operations never throw towards their callers.
#include "models/db_track.h"
#include "models/playlist.h"
#include "providers/library_artwork.h"
#include "providers/library_lists.h"
#include "providers/library_models.h"
#include "services/metadata_cache.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QElapsedTimer>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;

namespace harmora {
class RecursiveFolderWatcher;
}

namespace harmora::app {

class LibraryDatabase;

class LibraryProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Grouped notifications: a build's counters tick twice a second, and only what shows them
    // follows; contentChanged is the one that re-reads the lists.
    Q_PROPERTY(bool libraryReady READ libraryReady NOTIFY contentChanged)
    Q_PROPERTY(int songCount READ songCount NOTIFY contentChanged)
    // The songs the views show (the genre's, or all).
    Q_PROPERTY(int shownSongCount READ shownSongCount NOTIFY contentChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY scanChanged)
    Q_PROPERTY(int scannedFiles READ scannedFiles NOTIFY scanChanged)
    Q_PROPERTY(int foundFiles READ foundFiles NOTIFY scanChanged)
    Q_PROPERTY(int foundFolders READ foundFolders NOTIFY scanChanged)
    Q_PROPERTY(QVariant expectedFiles READ expectedFilesVariant NOTIFY scanChanged)
    Q_PROPERTY(bool showFoldersDialog READ showFoldersDialog WRITE setShowFoldersDialog NOTIFY foldersChanged)
    Q_PROPERTY(bool bookmarkAccessLost READ bookmarkAccessLost NOTIFY foldersChanged)
    Q_PROPERTY(QStringList folderPaths READ folderPaths NOTIFY foldersChanged)
    Q_PROPERTY(bool showingAlbumSongs READ showingAlbumSongs NOTIFY viewChanged)
    Q_PROPERTY(bool showingArtistSongs READ showingArtistSongs NOTIFY viewChanged)
    Q_PROPERTY(bool genreFilterActive READ genreFilterActive NOTIFY viewChanged)
    Q_PROPERTY(QString selectedGenre READ selectedGenre NOTIFY viewChanged)
    Q_PROPERTY(QAbstractListModel* songs READ songsModel CONSTANT)
    Q_PROPERTY(QAbstractListModel* albums READ albumsModel CONSTANT)
    Q_PROPERTY(QAbstractListModel* artists READ artistsModel CONSTANT)
    Q_PROPERTY(QAbstractListModel* genres READ genresModel CONSTANT)

public:
    // The process-wide holder on the support directory's database and cache, created on first use.
    static LibraryProvider* i();
    static LibraryProvider* create(QQmlEngine*, QJSEngine*);
    // Tests: drops the instance so that the next i() builds a fresh one.
    static void resetForTesting();

    static const SongListPtr& filteredSongList();
    // The configured music folder, missing now, that holds `path`; empty when none does.
    static QString missingFolderOf(const QString& path);
    // Named "LibraryPlaylist", of type all, over filteredSongList().
    static const PlaylistPtr& libraryPlaylist();

    // Starts the start-up load at once (not awaited). `database` must outlive the holder.
    LibraryProvider(LibraryDatabase& database, const QString& cachePath, QObject* parent = nullptr);
    ~LibraryProvider() override;

    static constexpr qint64 kLargeFileBytes = 5 * 1024 * 1024;
    static constexpr int kMaxScanTasks = 4;

    // The waits of a build and of the folder watch; tests shorten them.
    struct Timing {
        std::chrono::milliseconds settle{400};         // a build goes on once no song arrived for this long
        std::chrono::milliseconds folderEvents{1000};  // a watched change waits this long for more
        std::chrono::milliseconds newFolder{800};      // an added folder's build starts after this
        std::chrono::milliseconds rowWrites{2000};     // new rows are written at most this often
    };
    void setTiming(const Timing& timing);

    // --- building ---
    // Completes when the build has ended, or at once when it was only recorded as pending.
    QCoro::Task<> createLibrary(bool changedOnly = false, bool forceMetadata = false);
    void cleanLibraryCache();
    // Announces everything anew, for callers that changed the lists directly.
    void notifier();
    // The holder's own build tasks still running (the build and the ones it scheduled).
    bool idle() const {
        return !isScanning_ && !rescanTimer_.isActive() && !folderEventTimer_.isActive() && !scheduledBuilds_;
    }

    // --- music folders ---
    QCoro::Task<std::optional<QString>> pickFolderPath();
    // Throws BookmarkError, adding nothing, when the chosen folder cannot be listed.
    QCoro::Task<> pickFolder();
    QCoro::Task<> addFolderPath(QString path);
    Q_INVOKABLE void removeFolder(const QString& path);
    QCoro::Task<> saveMacFoldersToBookmark();
    QCoro::Task<> _rebuildBookmarks();
    QCoro::Task<> _restoreBookmarkFolders();
    void _stopAccessingScopedDirs();
    static QStringList _dedupeRootFolders(const QStringList& paths);
    QCoro::Task<> _updateFolderWatchers();
    void _stopFolderWatchers();
    void _onFolderEvent();
    void _scheduleRescan();
    // Looks whether a missing folder is back or a present one went away; a change runs a
    // changed-only build.
    void _checkFoldersPresence();

    // --- start-up load and hand-over ---
    QCoro::Task<> loadLibrarySnapshot();
    QCoro::Task<> _loadLibraryFromDatabaseOrLegacy();
    void _takeRows(const std::vector<DbTrack>& tracks);
    QCoro::Task<> _cacheFromRows();
    // Ends when the window's next frame is on its way (at once without a shown window).
    QCoro::Task<> _nextFrameShown();
    QCoro::Task<bool> readLibraryFile();
    void fromJson(const Json& map);
    Json toJson() const;
    void _normalizeSongPlatforms();
    QCoro::Task<> _saveLibraryToDatabaseFromMemory();
    // Stops the watches and timers; pending rows and the cache are not written.
    void dispose();

    // --- derived lists, as the views call them ---
    // Opens the album's songs in the "Albums" section; opening plays them unless `play` is false.
    void showAlbumSongs(const AlbumPtr& album, bool play = true);
    void stopShowingAlbumSongs();
    QCoro::Task<> showArtistSongs(ArtistPtr artist);
    void stopShowingArtistSongs();
    QCoro::Task<> filterByGenre(QString genre);
    void sortTrackNameAscending();
    void sortTrackNameDescending();
    void sortDurationAscending();
    void sortDurationDescending();
    void sortArtists(ArtistsSorted sort = ArtistsSorted::ascending);
    // QML entry points by row of the album and artist models.
    Q_INVOKABLE void showAlbumSongsAt(int row);
    Q_INVOKABLE void showArtistSongsAt(int row);
    Q_INVOKABLE void filterByGenreName(const QString& genre);
    Q_INVOKABLE void stopShowingAlbum() { stopShowingAlbumSongs(); }
    Q_INVOKABLE void stopShowingArtist() { stopShowingArtistSongs(); }
    Q_INVOKABLE void rescan(bool changedOnly, bool forceMetadata);
    // The sort menu's choice: "title-ascending", "title-descending", "duration-ascending" or
    // "duration-descending"; anything else sorts nothing.
    Q_INVOKABLE void sortSongs(const QString& value);

    // --- services ---
    // Without one, embedded pictures are not registered and no catalogue walk runs.
    void setArtwork(std::shared_ptr<LibraryArtwork> artwork) { artwork_ = std::move(artwork); }
    void setFolderPicker(std::shared_ptr<FolderPicker> picker) { picker_ = std::move(picker); }

    // --- state, read-only outside; the holder alone changes it ---
    bool libraryReady() const { return libraryReady_; }
    bool isScanning() const { return isScanning_; }
    int songCount() const { return songCount_; }
    int shownSongCount() const { return int(filteredSongList()->size()); }
    int scannedFiles() const { return scannedFiles_; }
    int foundFiles() const { return foundFiles_; }
    int foundFolders() const { return foundFolders_; }
    const std::optional<int>& expectedFiles() const { return expectedFiles_; }
    // Sets (or with none, clears) the file count a build's progress is shown against.
    void setExpectedFiles(std::optional<int> files);
    bool showFoldersDialog() const { return showFoldersDialog_; }
    void setShowFoldersDialog(bool v);
    bool bookmarkAccessLost() const { return bookmarkAccessLost_; }
    // The first failure of the last restore, for onboarding's error line.
    const QString& bookmarkError() const { return bookmarkError_; }
    const QStringList& folderPaths() const { return folderPaths_; }
    // Configured folders that are away now (unmounted, renamed, unreadable, or an empty mount
    // point where songs were): their songs stay, marked unavailable.
    const QStringList& missingFolders() const;
    // Files of the last build whose tags were read, and those taken unchanged from the cache.
    int readFiles() const { return readFiles_; }
    int cacheHits() const { return cacheHits_; }
    bool showingAlbumSongs() const { return showingAlbumSongs_; }
    bool showingArtistSongs() const { return showingArtistSongs_; }
    bool genreFilterActive() const { return lists_.genreFilterActive; }
    QString selectedGenre() const { return lists_.selectedGenre.value_or(QString()); }
    bool isFirstScan() const { return isFirstScan_; }
    const QSet<QString>& watchedRoots() const { return watchedRoots_; }
    const MetadataCache& metadataCache() const { return metadataCache_; }
    const LibraryLists& lists() const { return lists_; }
    // A build runs, waits to run or is about to be scheduled.
    bool busy() const { return isScanning_ || scanRequestPending_ || rescanPending_ || !idle(); }
    // Keeps the songs' measured tuning in the metadata cache and the database.
    void storeTuning(std::vector<SongPtr> songs, bool saveCache);
    // Changes the lists in place (a library filled without a build), then recounts the songs and
    // announces everything.
    void editLists(const std::function<void(LibraryLists&)>& edit);
    SongListModel* songsModel() const { return songsModel_.get(); }
    AlbumListModel* albumsModel() const { return albumsModel_.get(); }
    ArtistListModel* artistsModel() const { return artistsModel_.get(); }
    GenreListModel* genresModel() const { return genresModel_.get(); }

signals:
    void contentChanged();  // the songs, their order or filter; libraryReady, the counts
    void scanChanged();     // a build's state and counters
    void foldersChanged();  // the music folders, their access and the folders dialog
    void viewChanged();     // which album, artist or genre the views show

private:
    struct FileStatus {
        bool ok = false;
        qint64 mtimeMs = 0;
        qint64 size = 0;
        QString error;
    };
    static FileStatus statFile(const QString& path);

    QCoro::Task<> _loadLocalFoldersMacInternal(bool changedOnly, bool forceMetadata);
    QCoro::Task<> _enqueueScan(QString path, bool changedOnly, bool forceMetadata);
    QCoro::Task<> _drainScanQueue();
    bool _takeCacheHit(const QString& path, qint64 mtimeMs, qint64 size, bool forceMetadata);
    void _keepSongsOfUnreadFolders(bool changedOnly);
    void _setMissingFolders(const QStringList& folders);
    void _markUnavailableSongs();
    void _watchForReturns();
    void _stopWatchingForReturns();
    bool _isEmptyMountPoint(const QString& folder) const;
    // The configured folders that are not missing.
    QStringList _presentFolders() const;
    bool _hasSongsUnder(const QString& folder) const;
    QStringList _bookmarksOfFolders() const;
    void _replaceSong(const QString& path, const SongPtr& updated);
    QCoro::Task<> scanOneFile(QString path, bool changedOnly, bool forceMetadata);
    QCoro::Task<> scanOneFileGuarded(QString path, bool changedOnly, bool forceMetadata);
    void _startProgressTimer();
    void _stopProgressTimer();
    QCoro::Task<> _pruneCache(QSet<QString> seen);
    QCoro::Task<FileStatus> readStatus(QString path);
    QCoro::Task<std::optional<AudioTags>> _retrieveMetadata(QString path, qint64 size);
    static std::optional<QString> _deriveAlbumNameFromPath(const QString& path, const std::optional<QString>& album);
    QCoro::Task<> _registerEmbeddedAlbumArt(std::optional<QString> album, const AudioTags& tags);
    QCoro::Task<qint64> _probeDurationMs(QString path);
    void _addSongFromMetadata(const std::optional<QString>& album, std::optional<qint64> duration, const QString& path,
                              const std::optional<QString>& genre, const AudioTags& tags);
    SongPtr _updateSongFromMetadata(const Song& old, const std::optional<QString>& album,
                                    std::optional<qint64> duration, const std::optional<QString>& genre,
                                    const AudioTags& tags) const;
    void _addSongFromCached(const detail::CachedMetadata& entry);
    void addArtistsOf(const std::optional<QString>& artistNames);
    void _scheduleDbUpsert(const SongPtr& song, qint64 mtimeMs, qint64 size);
    QCoro::Task<> _flushDbUpserts();
    void scheduleBuild(bool changedOnly);
    void wakeSlotWaiters();
    void syncModels();
    void progressTick();
    QVariant expectedFilesVariant() const { return expectedFiles_ ? QVariant(*expectedFiles_) : QVariant(); }

    // Resumed when a scan task ends.
    struct SlotWait {
        LibraryProvider* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { self->slotWaiters_.push_back(h); }
        void await_resume() const noexcept {}
    };

    // The state; LibraryLists over the shared filtered list.
    QStringList folderPaths_;
    LibraryLists lists_{filteredSongList()};
    bool showingAlbumSongs_ = false;
    bool showingArtistSongs_ = false;
    bool libraryReady_ = false;
    bool isFirstScan_ = true;
    int songCount_ = 0;
    bool showFoldersDialog_ = false;
    QStringList scopedDirectories_;
    bool bookmarkAccessLost_ = false;
    QString bookmarkError_;
    bool accessLostReported_ = false;
    bool isScanning_ = false;
    int scannedFiles_ = 0;
    int readFiles_ = 0;
    int cacheHits_ = 0;
    int foundFiles_ = 0;
    int foundFolders_ = 0;
    std::optional<int> expectedFiles_;
    MetadataCache metadataCache_;
    bool cacheLoaded_ = false;
    // After a start-up load the cache is the songs plus their rows' modification times; it is
    // made from them when a build needs it, so an idle library does not hold every entry twice.
    bool cacheFromRowsPending_ = false;
    std::optional<QFuture<std::vector<DbTrack>>> prefetchedRows_;  // asked for with the start's open
    std::uint64_t cacheRevision_ = 0;
    QSet<QString> watchedRoots_;
    bool rescanPending_ = false;
    bool scanRequestPending_ = false;
    bool pendingChangedOnly_ = false;
    std::optional<qint64> scanStartedAt_;  // ms since the epoch
    std::vector<DbTrack> pendingDbTracks_;
    LibraryDatabase& database_;
    std::shared_ptr<LibraryArtwork> artwork_;
    std::shared_ptr<FolderPicker> picker_;
    QSet<QString> seen_;
    QHash<QString, SongPtr> existing_;
    // The folders' listings, started as a build begins so that they run beside its first steps.
    struct EarlyListings;
    std::shared_ptr<EarlyListings> earlyListings_;
    // The songs before a build, for the folders it cannot read.
    std::vector<SongPtr> beforeBuild_;
    // Missing folders and roots whose listing did not finish in this build.
    QStringList unreadRoots_;
    // Places in the song lists during a build's walk (only appended to then), made when first needed.
    QHash<QString, size_t> allPlaces_, shownPlaces_;
    // The nearest existing parents of the missing folders, and the mount table, for their return.
    std::unique_ptr<QFileSystemWatcher> returnWatch_;
    std::unique_ptr<QSocketNotifier> mountWatch_;
    int mountTableFd_ = -1;
    QTimer presenceTimer_;
    // This build takes unchanged files from the cache: a full build, or one that starts with no
    // songs. Decided once at its start: the first song it adds must not turn it off.
    bool fillFromCache_ = false;
    // Songs taken from the cache are written too: the table is new or empty, or a full build runs.
    bool databaseNeedsRows_ = false;
    // The database was upgraded at start: its rows lack the album tags, and so do the cache
    // entries made from them.
    bool rowsLackAlbumTags_ = false;
    int scanTasksInFlight_ = 0;
    std::vector<std::coroutine_handle<>> slotWaiters_;
    int scheduledBuilds_ = 0;
    QTimer progressTimer_;
    QTimer dbUpsertTimer_;
    QTimer folderEventTimer_;
    QTimer rescanTimer_;
    Timing timing_;
    size_t songsAtLastTick_ = 0;
    QElapsedTimer refreshClock_;  // since the last refresh of the views during a build
    qint64 lastRefreshMs_ = 0;
    std::vector<std::unique_ptr<RecursiveFolderWatcher>> folderWatchers_;
    QThreadPool tagPool_;  // a hanging tag read holds one of these threads, never the shared pool
    std::unique_ptr<SongListModel> songsModel_;
    std::unique_ptr<AlbumListModel> albumsModel_;
    std::unique_ptr<ArtistListModel> artistsModel_;
    std::unique_ptr<GenreListModel> genresModel_;
};

}  // namespace harmora::app
