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
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace harmora {
class RecursiveFolderWatcher;
}

namespace harmora::app {

class LibraryDatabase;

class LibraryProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool libraryReady READ libraryReadyValue NOTIFY changed)
    Q_PROPERTY(bool isScanning READ isScanningValue NOTIFY changed)
    Q_PROPERTY(int songCount READ songCountValue NOTIFY changed)
    // The songs the views show (the genre's, or all).
    Q_PROPERTY(int shownSongCount READ shownSongCountValue NOTIFY changed)
    Q_PROPERTY(int scannedFiles READ scannedFilesValue NOTIFY changed)
    Q_PROPERTY(int foundFiles READ foundFilesValue NOTIFY changed)
    Q_PROPERTY(int foundFolders READ foundFoldersValue NOTIFY changed)
    Q_PROPERTY(QVariant expectedFiles READ expectedFilesValue NOTIFY changed)
    Q_PROPERTY(bool showFoldersDialog READ showFoldersDialogValue WRITE setShowFoldersDialog NOTIFY changed)
    Q_PROPERTY(bool bookmarkAccessLost READ bookmarkAccessLostValue NOTIFY changed)
    Q_PROPERTY(QStringList folderPaths READ folderPathsValue NOTIFY changed)
    Q_PROPERTY(bool showingAlbumSongs READ showingAlbumSongsValue NOTIFY changed)
    Q_PROPERTY(bool showingArtistSongs READ showingArtistSongsValue NOTIFY changed)
    Q_PROPERTY(bool genreFilterActive READ genreFilterActiveValue NOTIFY changed)
    Q_PROPERTY(QString selectedGenre READ selectedGenreValue NOTIFY changed)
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
    // Named "LibraryPlaylist", of type all, over filteredSongList().
    static const PlaylistPtr& libraryPlaylist();

    // Starts the start-up load at once (not awaited). `database` must outlive the holder.
    LibraryProvider(LibraryDatabase& database, const QString& cachePath, QObject* parent = nullptr);
    ~LibraryProvider() override;

    // --- fields (public for the screens' glue and tests) ---
    QStringList folderPaths;
    LibraryLists lists{filteredSongList()};
    bool showingAlbumSongs = false;
    bool showingArtistSongs = false;
    bool libraryReady = false;
    bool isFirstScan = true;
    int songCount = 0;
    bool showFoldersDialog = false;
    QStringList scopedDirectories;
    bool bookmarkAccessLost = false;
    QString bookmarkError;  // the first failure of the last restore, for onboarding's error line
    bool accessLostReported = false;
    bool isScanning = false;
    int scannedFiles = 0;
    int foundFiles = 0;
    int foundFolders = 0;
    std::optional<int> expectedFiles;
    MetadataCache metadataCache;
    QSet<QString> watchedRoots;
    bool rescanPending = false;
    bool scanRequestPending = false;
    bool pendingChangedOnly = false;
    std::optional<qint64> scanStartedAt;  // ms since the epoch
    std::vector<DbTrack> pendingDbTracks;

    static constexpr qint64 kLargeFileBytes = 5 * 1024 * 1024;
    static constexpr int kMaxScanTasks = 4;

    // --- building ---
    // Completes when the build has ended, or at once when it was only recorded as pending.
    QCoro::Task<> createLibrary(bool changedOnly = false, bool forceMetadata = false);
    void cleanLibraryCache();
    Q_INVOKABLE void setExpectedScanCounts(int folders, int files);
    void notifier() { emit changed(); }
    // The holder's own build tasks still running (the build and the ones it scheduled).
    bool idle() const { return !isScanning && !rescanTimer_.isActive() && !folderEventTimer_.isActive() && !scheduledBuilds_; }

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

    // --- start-up load and hand-over ---
    QCoro::Task<> loadLibrarySnapshot();
    QCoro::Task<> _loadLibraryFromDatabaseOrLegacy();
    QCoro::Task<> _loadLibraryFromDatabase();
    QCoro::Task<bool> readLibraryFile();
    void fromJson(const Json& map);
    Json toJson() const;
    void _normalizeSongPlatforms();
    QCoro::Task<> _saveLibraryToDatabaseFromMemory();
    // Stops the watches and timers; pending rows and the cache are not written.
    void dispose();

    // --- derived lists, as the views call them ---
    void showAlbumSongs(const AlbumPtr& album);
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

    // --- properties ---
    bool libraryReadyValue() const { return libraryReady; }
    bool isScanningValue() const { return isScanning; }
    int songCountValue() const { return songCount; }
    int shownSongCountValue() const { return int(filteredSongList()->size()); }
    int scannedFilesValue() const { return scannedFiles; }
    int foundFilesValue() const { return foundFiles; }
    int foundFoldersValue() const { return foundFolders; }
    QVariant expectedFilesValue() const { return expectedFiles ? QVariant(*expectedFiles) : QVariant(); }
    bool showFoldersDialogValue() const { return showFoldersDialog; }
    void setShowFoldersDialog(bool v);
    bool bookmarkAccessLostValue() const { return bookmarkAccessLost; }
    QStringList folderPathsValue() const { return folderPaths; }
    bool showingAlbumSongsValue() const { return showingAlbumSongs; }
    bool showingArtistSongsValue() const { return showingArtistSongs; }
    bool genreFilterActiveValue() const { return lists.genreFilterActive; }
    QString selectedGenreValue() const { return lists.selectedGenre.value_or(QString()); }
    SongListModel* songsModel() const { return songsModel_.get(); }
    AlbumListModel* albumsModel() const { return albumsModel_.get(); }
    ArtistListModel* artistsModel() const { return artistsModel_.get(); }
    GenreListModel* genresModel() const { return genresModel_.get(); }

signals:
    void changed();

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
    QCoro::Task<> scanOneFile(QString path, bool changedOnly, bool forceMetadata);
    QCoro::Task<> scanOneFileGuarded(QString path, bool changedOnly, bool forceMetadata);
    void _startProgressTimer();
    void _stopProgressTimer();
    void _removeMissingSongs(const QSet<QString>& seen);
    void _pruneCache(const QSet<QString>& seen);
    QCoro::Task<FileStatus> readStatus(QString path);
    QCoro::Task<std::optional<AudioTags>> _retrieveMetadata(QString path, qint64 size);
    static std::optional<QString> _deriveAlbumNameFromPath(const QString& path, const std::optional<QString>& album);
    QCoro::Task<> _registerEmbeddedAlbumArt(std::optional<QString> album, const AudioTags& tags);
    QCoro::Task<qint64> _probeDurationMs(QString path);
    void _addSongFromMetadata(const std::optional<QString>& album, std::optional<qint64> duration, const QString& path,
                              const std::optional<QString>& genre, const AudioTags& tags);
    SongPtr _updateSongFromMetadata(const Song& old, const std::optional<QString>& album, std::optional<qint64> duration,
                                    const std::optional<QString>& genre, const AudioTags& tags) const;
    void _addSongFromCached(const detail::CachedMetadata& entry);
    void addArtistsOf(const std::optional<QString>& artistNames);
    void _scheduleDbUpsert(const QString& path, qint64 mtimeMs, qint64 size);
    QCoro::Task<> _flushDbUpserts();
    void scheduleBuild(bool changedOnly);
    void wakeSlotWaiters();
    void syncModels();

    // Resumed when a scan task ends.
    struct SlotWait {
        LibraryProvider* self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { self->slotWaiters_.push_back(h); }
        void await_resume() const noexcept {}
    };

    LibraryDatabase& database_;
    std::shared_ptr<LibraryArtwork> artwork_;
    std::shared_ptr<FolderPicker> picker_;
    QSet<QString> seen_;
    QHash<QString, SongPtr> existing_;
    int scanTasksInFlight_ = 0;
    std::vector<std::coroutine_handle<>> slotWaiters_;
    int scheduledBuilds_ = 0;
    QTimer progressTimer_;
    QTimer dbUpsertTimer_;
    QTimer folderEventTimer_;
    QTimer rescanTimer_;
    std::vector<std::unique_ptr<RecursiveFolderWatcher>> folderWatchers_;
    QThreadPool tagPool_;  // a hanging tag read holds one of these threads, never the shared pool
    std::unique_ptr<SongListModel> songsModel_;
    std::unique_ptr<AlbumListModel> albumsModel_;
    std::unique_ptr<ArtistListModel> artistsModel_;
    std::unique_ptr<GenreListModel> genresModel_;
};

}  // namespace harmora::app
