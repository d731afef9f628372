#include "providers/library_provider.h"
#include "providers/song_tuning.h"

#include "app_entry.h"
#include "platform/app_directories.h"
#include "platform/console.h"
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "services/app_logger.h"
#include "services/library_database.h"
#include "services/guard.h"
#include "services/my_show_dialog.h"
#include "services/future_result.h"

#include <QFile>
#include <QPointer>
#include <QQuickView>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <ctime>
#include <unistd.h>

namespace harmora::app {
namespace {

const QString kSnapshotName = QStringLiteral("/localLibrary.json");

// Says once what opening the database found. A replaced file needs no more of the listener than
// the build that refills it; a file that cannot be written loses every change at quit, so the
// window says so too.
void reportDatabaseHealth(const LibraryDatabase::Health& health) {
    using State = LibraryDatabase::Health::State;
    switch (health.state) {
    case State::fine:
        return;
    case State::replaced: {
        const QString line = QStringLiteral("The library database was damaged (") + health.reason +
                             QStringLiteral("); ") +
                             (health.keptAs.isEmpty() ? QStringLiteral("it could not be moved aside")
                                                      : QStringLiteral("kept it as ") + health.keptAs) +
                             QStringLiteral(" and started a new one");
        consolePrint(line);
        AppLogger::writeLine(QStringLiteral("Library database replaced"), health.reason, health.keptAs);
        return;
    }
    case State::readOnly:
    case State::unusable: {
        const QString line = QStringLiteral("The library database cannot be saved: ") + health.reason;
        consolePrint(line);
        AppLogger::writeLine(QStringLiteral("Library database cannot be saved"), health.reason);
        DialogHost::instance()->show(QStringLiteral(
            "Your library cannot be saved, so changes last only until Harmora closes. The file library.db "
            "could not be written."));
        return;
    }
    }
}

// From the kernel's record of the process's start, so the dynamic loading before main counts too.
double secondsSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) return -1;
    const double started = fields[19].toDouble() / double(::sysconf(_SC_CLK_TCK));
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
}

}  // namespace

// ---------- start-up load and hand-over ----------

QCoro::Task<> LibraryProvider::loadLibrarySnapshot() {
    bool refill = false;
    try {
        auto opening = database_.open();
        prefetchedRows_ = database_.startLoadingAllTracks();
        const LibraryDatabase::Health health = co_await std::move(opening);
        reportDatabaseHealth(health);
        databaseNeedsRows_ = health.state == LibraryDatabase::Health::State::replaced;
        // an upgraded file's rows lack the new tags: the build reads the files again
        refill = databaseNeedsRows_ || health.upgraded;
        rowsLackAlbumTags_ = health.upgraded;
        auto loading = _loadLibraryFromDatabaseOrLegacy();
        co_await std::move(loading);
        if (!lists_.allSongList.empty()) {
            lists_.sortTrackNameAscending();
            lists_.sortArtists(ArtistsSorted::ascending);
        }
        lists_.filteredArtistList = lists_.artistList;
        // No genre is chosen yet: every album is shown. Left empty, the album overview stayed
        // blank after every restart until a build or a genre choice refilled it.
        lists_.filteredAlbums = lists_.albums;
        lists_.getGenres();
        PlayerProvider::i()->loadLastPlayedSong();
        songCount_ = int(lists_.allSongList.size());
    } catch (...) {
        prefetchedRows_.reset();
    }
    // Which folders are away, so that their songs show dimmed from the first frame.
    try {
        auto restoring = _restoreBookmarkFolders();
        co_await std::move(restoring);
    } catch (...) {
        consolePrint(QStringLiteral("ERROR (music folders at start): ") + errorText(std::current_exception()));
    }
    libraryReady_ = true;
    notifier();
    // The last song was chosen without the player saying so; its views show it now.
    PlayerProvider::i()->notify();
    // A watch on the folders once the songs are shown: a file copied in after an ordinary start is
    // seen without a build first. Arming it walks every folder, which would hold back the frame
    // that shows them.
    QPointer<LibraryProvider> self(this);
    auto shown = _nextFrameShown();
    co_await std::move(shown);
    if (!self) co_return;  // closed meanwhile
    // For benchmarks: when the library reached the screen, by the process's own clock.
    if (qEnvironmentVariableIntValue("HARMORA_STALL_LOG") == 1)
        consolePrint(QStringLiteral("library on screen: %1 songs, %2 s after the process started")
                         .arg(lists_.allSongList.size())
                         .arg(secondsSinceProcessStart(), 0, 'f', 2));
    auto watching = _updateFolderWatchers();
    co_await std::move(watching);
    // Songs not measured yet (a build that follows starts it again at its end).
    SongTuning::i()->start();
    // A new database starts empty: the folders refill it, reading only files the cache lacks or
    // holds from an older version.
    // A build cut short by a close or a crash kept what it read; a changed-only build reads the rest.
    if (Preferences::libraryBuildUnfinished() && !folderPaths_.isEmpty()) {
        consolePrint(QStringLiteral("The last library build did not finish: going on with it"));
        refill = true;
    }
    if (refill && !folderPaths_.isEmpty()) scheduleBuild(true);
}

QCoro::Task<> LibraryProvider::_nextFrameShown() {
    QQuickView* window = hostContext().window;
    if (!window || !window->isExposed()) co_return;
    // afterAnimating comes on this thread just before the frame is handed to the render thread;
    // queued, the wait ends once it has been, while that thread draws it. A second without a frame
    // (a window hidden meanwhile) waits no longer. Not frameSwapped: it comes on the render thread,
    // and the build would go on there.
    QTimer relay;
    relay.setSingleShot(true);
    connect(window, &QQuickWindow::afterAnimating, &relay, [&relay] { relay.start(0); }, Qt::QueuedConnection);
    relay.start(1000);
    auto waiting = qCoro(relay).waitForTimeout();
    co_await std::move(waiting);
}

QCoro::Task<> LibraryProvider::_loadLibraryFromDatabaseOrLegacy() {
    std::vector<DbTrack> tracks;
    if (prefetchedRows_) {
        auto taking = takeResult(*std::exchange(prefetchedRows_, std::nullopt));
        tracks = co_await std::move(taking);
    } else {
        auto loading = database_.loadAllTracks();
        tracks = co_await std::move(loading);
    }
    if (!tracks.empty()) {
        _takeRows(tracks);
        co_return;
    }
    auto reading = readLibraryFile();
    const bool read = co_await std::move(reading);
    if (read) {
        auto saving = _saveLibraryToDatabaseFromMemory();
        co_await std::move(saving);
    }
}

void LibraryProvider::_takeRows(const std::vector<DbTrack>& tracks) {
    lists_.allSongList.clear();
    filteredSongList()->clear();
    metadataCache_.clear();
    lists_.allSongList.reserve(tracks.size());
    filteredSongList()->reserve(tracks.size());
    for (const DbTrack& t : tracks) {
        lists_.allSongList.push_back(t.song);
        filteredSongList()->push_back(t.song);
    }
    cacheFromRowsPending_ = !tracks.empty();
    // The rows hold what the cache file would: it need not be read as well.
    cacheLoaded_ = true;
    lists_.rebuildDerivedLists();
}

QCoro::Task<> LibraryProvider::_cacheFromRows() {
    if (!cacheFromRowsPending_) co_return;
    const SongList songs = lists_.allSongList;
    metadataCache_.clear();
    // Room for files the build adds: growing would move every entry at once.
    metadataCache_.reserve(songs.size() + songs.size() / 8 + 64);
    // In slices, so that a large library does not hold the window up at the start of a build.
    constexpr std::size_t kSlice = 500;
    for (std::size_t from = 0; from < songs.size(); from += kSlice) {
        if (from > 0) {
            auto yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(yielding);
        }
        for (std::size_t i = from; i < std::min(songs.size(), from + kSlice); ++i) {
            const Song& song = *songs[i];
            if (song.mtimeMs == 0) continue;  // not from a row
            detail::CachedMetadata e = detail::CachedMetadata::fromSong(song);
            if (rowsLackAlbumTags_) e.tagsVersion = 1;
            metadataCache_.insert(song.path, std::move(e));
        }
    }
    cacheFromRowsPending_ = false;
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
        lists_.allSongList.push_back(song);
        filteredSongList()->push_back(song);
    }
    std::vector<ArtistPtr> artists;
    for (const Json& a : array("artistList")) artists.push_back(Artist::fromJson(a));
    lists_.artistList = std::move(artists);
    for (const Json& g : array("genres")) {
        if (!g.is_string()) throw RecordTypeError("a genre is not a text");
        lists_.genres.append(QString::fromStdString(g.get<std::string>()));
    }
    for (const Json& a : array("albums")) lists_.albums.push_back(Album::fromJson(a));
}

Json LibraryProvider::toJson() const {
    Json out = Json::object();
    out["allSongList"] = Json::array();
    for (const SongPtr& s : lists_.allSongList) out["allSongList"].push_back(s->toJson());
    out["artistList"] = Json::array();
    for (const ArtistPtr& a : lists_.artistList) out["artistList"].push_back(a->toJson());
    out["genres"] = Json::array();
    for (const QString& g : lists_.genres) out["genres"].push_back(g.toStdString());
    out["albums"] = Json::array();
    for (const AlbumPtr& a : lists_.albums) out["albums"].push_back(a->toJson());
    return out;
}

void LibraryProvider::_normalizeSongPlatforms() {
    for (const SongPtr& s : lists_.allSongList)
        if (!s->platform) s->platform = QString::fromLatin1(kPlatformName);
    for (const SongPtr& s : *filteredSongList())
        if (!s->platform) s->platform = QString::fromLatin1(kPlatformName);
}

QCoro::Task<> LibraryProvider::_saveLibraryToDatabaseFromMemory() {
    if (lists_.allSongList.empty()) co_return;
    const SongList songs = lists_.allSongList;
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
    _stopWatchingForReturns();
    presenceTimer_.stop();
    folderEventTimer_.stop();
    rescanTimer_.stop();
    dbUpsertTimer_.stop();
    progressTimer_.stop();
    for (auto signal : {&LibraryProvider::contentChanged, &LibraryProvider::scanChanged,
                        &LibraryProvider::foldersChanged, &LibraryProvider::viewChanged})
        disconnect(this, signal, nullptr, nullptr);
    connect(this, &LibraryProvider::contentChanged, this, &LibraryProvider::syncModels);
}

}  // namespace harmora::app
