/*
 * Turns one audio file into a library song, and supplies the helpers the folder walk uses for
 * songs taken from the cache. A file task stats the file, then takes its cache entry if the time
 * still matches; otherwise it reads the tags, registers the picture, settles album and duration,
 * and adds or replaces the song. The result goes into the song lists, the metadata cache and a
 * batch of database rows. Workers do the blocking file reads on copies of their arguments, while
 * the shared lists and counters are changed in the coroutines between suspensions. Each task holds
 * a scan slot, which has to be given back however the task ends.
 */
#include "providers/library_provider.h"

#include "app_entry.h"
#include "platform/audio_tag_reader.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "services/genre_names.h"
#include "services/library_database.h"
#include "services/player_channel.h"
#include "services/guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace harmora::app {
namespace {

// The picture file beside a song that has none of its own: cover, folder, front or album, as
// JPEG, PNG or WebP, any case, in that order of names. Runs on a tag-read worker.
std::optional<QByteArray> folderCover(const QString& songPath) {
    // The order here is the order of preference, because the search below loops over these names
    // first: cover.png wins over folder.jpg whichever the directory lists first.
    static const QStringList names{QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front"),
                                   QStringLiteral("album")};
    // The types carry no preference among themselves: with both cover.jpg and cover.png present,
    // the one the directory listed first is tried first.
    static const QStringList types{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("webp")};
    // A picture above 16777216 bytes is passed over and the search goes on to the next candidate,
    // which bounds what one read can hold in memory.
    constexpr qint64 kMaxCoverBytes = 16 * 1024 * 1024;
    // Listed by bytes, as the walk does, so a folder whose name is not UTF-8 is found too.
    const QString folder = QFileInfo(songPath).path();
    std::vector<std::pair<QString, QByteArray>> files;  // file name, its bytes path
    if (DIR* dir = ::opendir(platform::pathToBytes(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = platform::pathFromBytes(QByteArray(entry->d_name));
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            // A dot at index 0 is refused along with no dot at all, so a file called just ".jpg"
            // is not a picture with an empty name.
            if (dot <= 0 || !types.contains(name.mid(dot + 1).toLower())) continue;
            files.emplace_back(name, platform::pathToBytes(folder + QLatin1Char('/') + name));
        }
        ::closedir(dir);
    }
    for (const QString& wanted : names) {
        for (const auto& [name, bytes] : files) {
            if (QStringView(name).left(name.lastIndexOf(QLatin1Char('.'))).compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            struct stat st {};
            // Unlike the walk, this follows links: a cover that links to a regular file is
            // accepted, while a folder called cover.jpg is not.
            if (::stat(bytes.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
                st.st_size > kMaxCoverBytes)
                continue;
            const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            QFile file;
            // On success the QFile owns the descriptor and closes it on return; only when the open
            // fails is it still ours to close.
            if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return file.readAll();
            ::close(fd);
        }
    }
    return std::nullopt;
}

// Shared by new and updated songs, so both treat missing tags alike: a file that does not say
// whether it is a compilation counts as not being one.
void copyAlbumTags(Song& song, const AudioTags& tags) {
    song.albumArtist = tags.albumArtist;
    song.compilation = tags.compilation.value_or(false);
    song.discNumber = tags.discNumber;
    song.trackNumber = tags.trackNumber;
    song.year = tags.year;
}

using namespace std::chrono_literals;

const QString kUnknown = QStringLiteral("<unknown>");

bool present(const std::optional<QString>& v) { return v && !v->isEmpty(); }

// Waits for a worker's result at most `limit`; named locals only (see the co_await rule of g++ 12).
template <typename T>
class FinishedWithin {
public:
    // The limit ends the wait, not the work: the worker runs on after a timeout, so its function
    // must own everything it uses.
    FinishedWithin(QFuture<T> future, std::chrono::milliseconds limit) : future_(std::move(future)), limit_(limit) {}
    bool await_ready() const { return future_.isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        watcher_ = new QFutureWatcher<T>;
        timer_ = new QTimer;
        // Both signals share one flag through `done_`, so whichever comes first resumes the
        // coroutine and the other does nothing. Resuming a handle twice would be undefined
        // behaviour.
        timer_->setSingleShot(true);
        // Resumed from a fresh turn of the loop, never from inside the watcher's own signal.
        auto resume = [h, done = done_] {
            if (*done) return;
            *done = true;
            QTimer::singleShot(0, [h] { h.resume(); });
        };
        QObject::connect(watcher_, &QFutureWatcherBase::finished, resume);
        QObject::connect(timer_, &QTimer::timeout, resume);
        // Set only after both connections are made, so a future that finishes at this moment still
        // has its signal delivered.
        watcher_->setFuture(future_);
        timer_->start(limit_);
    }
    bool await_resume() {
        // Null when `await_ready` found the result already there and the coroutine never
        // suspended. Otherwise both objects are disconnected or stopped before deletion, which is
        // left to the event loop.
        if (watcher_) {
            watcher_->disconnect();
            watcher_->deleteLater();
            timer_->stop();
            timer_->deleteLater();
            watcher_ = nullptr;
        }
        // Asks the future itself rather than which signal fired, so a result that arrives just
        // after the timeout still counts.
        return future_.isFinished();
    }

private:
    QFuture<T> future_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
    QFutureWatcher<T>* watcher_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace

// ---------- one file ----------

LibraryProvider::FileStatus LibraryProvider::statFile(const QString& path) {
    struct stat st {};
    FileStatus r;
    if (::stat(platform::pathToBytes(path).constData(), &st) != 0) {
        r.error = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    r.ok = true;
    const qint64 ns = qint64(st.st_mtim.tv_nsec);
    // Has to be worked out exactly as in `listRoot`, since cache entries are compared by equality:
    // 5 s and 123456789 ns give 5123 ms in both.
    r.mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + ns / 1000000;
    r.size = qint64(st.st_size);
    return r;
}

QCoro::Task<LibraryProvider::FileStatus> LibraryProvider::readStatus(QString path) {
    QFuture<FileStatus> reading = QtConcurrent::run(&LibraryProvider::statFile, path);
    // Three seconds bound the wait for a free worker and its answer; after that the status comes
    // from a direct call.
    FinishedWithin<FileStatus> wait(reading, 3000ms);
    const bool finished = co_await wait;
    co_return finished ? reading.result() : statFile(path);
}

// Nobody awaits this task, so a failure has to end here. Path and flags are taken by value because
// the caller's frame may move on while the task is suspended.
QCoro::Task<> LibraryProvider::scanOneFileGuarded(QString path, bool changedOnly, bool forceMetadata) {
    try {
        auto scanning = scanOneFile(path, changedOnly, forceMetadata);
        co_await std::move(scanning);
    } catch (...) {
        consolePrint(QStringLiteral("createLibrary skipped ") + path + QStringLiteral(": ") +
                     errorText(std::current_exception()));
    }
    // Gives back the slot `_enqueueScan` took, after the catch so that a failed file frees it too.
    // A slot never returned would leave `_drainScanQueue` waiting for good.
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

    // `_takeCacheHit` has made this check already, but it turns away entries without a usable
    // duration when songs are being filled in. Such a file, say with duration 0, arrives here with
    // a valid entry and needs only the probe, not a tag read.
    if (const auto* hit = metadataCache_.find(p); !forceMetadata && hit && hit->mtimeMs == status.mtimeMs &&
                                                  hit->tagsVersion >= detail::CachedMetadata::kTagsVersion) {
        // Otherwise the song is in the library already and the file is merely counted.
        if (fillFromCache_) {
            // A copy, since the probe below suspends and other file tasks may change the cache
            // before it returns.
            detail::CachedMetadata entry = *hit;
            // a cache written before numbered genres were named alike in every format
            entry.genre = normalizeGenre(entry.genre);
            std::optional<qint64> duration = entry.trackDuration;
            if (!duration || *duration < 1) {
                auto probing = _probeDurationMs(p);
                const qint64 probed = co_await std::move(probing);
                // A failed probe gives 0 and leaves the duration as it was; the song is added all
                // the same.
                if (probed >= 1) duration = probed;
            }
            const detail::CachedMetadata updated =
                entry.copyWith(_deriveAlbumNameFromPath(p, entry.albumName), duration);
            metadataCache_.insert(p, updated);
            _addSongFromCached(updated);
            // `back()` is the song just added because nothing suspends between the two calls. An
            // await in between would let another task append its own.
            if (databaseNeedsRows_) _scheduleDbUpsert(lists_.allSongList.back(), status.mtimeMs, status.size);
        }
        ++scannedFiles_;
        ++cacheHits_;
        co_return;
    }
    ++readFiles_;

    auto reading = _retrieveMetadata(p, status.size);
    std::optional<AudioTags> read = co_await std::move(reading);
    AudioTags tags;
    if (read) {
        tags = std::move(*read);
    } else {
        // The read failed or timed out. The album is set to a non-empty placeholder, so
        // `_deriveAlbumNameFromPath` keeps it; the folder's name is used only when tags were read
        // but name no album.
        tags.title = platform::displayPath(QFileInfo(p).completeBaseName());
        tags.trackArtists = QStringList{kUnknown};
        tags.album = kUnknown;
    }
    const std::optional<QString> genre = normalizeGenre(tags.genre);
    const std::optional<QString> album = _deriveAlbumNameFromPath(p, tags.album);

    // Done before the song is added, so a throw here leaves neither a song nor a cache entry from
    // this read.
    auto registering = _registerEmbeddedAlbumArt(album, tags);
    co_await std::move(registering);

    std::optional<qint64> duration;
    if (tags.durationMs && *tags.durationMs >= 1) {
        duration = *tags.durationMs;
    } else {
        auto probing = _probeDurationMs(p);
        duration = co_await std::move(probing);
    }

    // Stays null when the updated song has no place in the full list; no database row is then
    // written for it.
    SongPtr placed;
    if (changedOnly && existing_.contains(p)) {
        // A fresh record replaces the old one instead of being edited into it, so whoever still
        // holds the old pointer sees it unchanged. Album and artist lists are left alone here;
        // `createLibrary` rebuilds the derived lists after the scan.
        SongPtr updated = _updateSongFromMetadata(*existing_.value(p), album, duration, genre, tags);
        _replaceSong(p, updated);
        // `_replaceSong` has just refreshed this place, but it may have found no such path, so the
        // pointer is compared before the song counts as placed.
        if (const auto it = allPlaces_.constFind(p); it != allPlaces_.cend() && lists_.allSongList[*it] == updated)
            placed = updated;
        existing_.insert(p, updated);
    } else {
        _addSongFromMetadata(album, duration, p, genre, tags);
        placed = lists_.allSongList.back();
        // The same path met again during this build is then updated rather than appended a second
        // time.
        if (changedOnly) existing_.insert(p, placed);
    }

    metadataCache_.insert(p, detail::CachedMetadata::fromMetadata(album, genre, tags, status.mtimeMs, p));
    metadataCache_.scheduleSave();
    if (placed) _scheduleDbUpsert(placed, status.mtimeMs, status.size);
    ++scannedFiles_;
}

QCoro::Task<std::optional<AudioTags>> LibraryProvider::_retrieveMetadata(QString path, qint64 size) {
    std::shared_ptr<AudioTagReader> reader = audioTagReader(hostContext().registry);
    // Every read runs on a worker, small files included: a read that hangs must not freeze the
    // window, and only then can the 5-second limit apply. Files above kLargeFileBytes always did.
    Q_UNUSED(size);
    // The lambda holds its own reader and path, so a read abandoned after five seconds still has
    // both. Exceptions become an empty result, which makes a failed read and a late one look the
    // same to `scanOneFile`.
    QFuture<std::optional<AudioTags>> reading =
        QtConcurrent::run(&tagPool_, [reader, path]() -> std::optional<AudioTags> {
            try {
                AudioTags tags = reader->read(path);
                // Looked for on the worker as well, as it lists a folder and may read a whole
                // picture.
                if (!tags.picture || tags.picture->isEmpty()) tags.picture = folderCover(path);
                return tags;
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
    // For /music/Blue/01.flac without an album tag this gives "Blue". A file directly under / has
    // an empty folder name, and the album is returned as it came.
    const QString folder = QFileInfo(QFileInfo(path).path()).fileName();
    if (!folder.isEmpty()) return platform::displayPath(folder);
    return album;
}

// `tags` is a reference used by a coroutine, so the caller must keep it alive until this finishes;
// `scanOneFile` does so by awaiting it at once.
QCoro::Task<> LibraryProvider::_registerEmbeddedAlbumArt(std::optional<QString> album, const AudioTags& tags) {
    // Without an artwork service nothing is registered; the songs are built all the same.
    if (!artwork_ || !tags.picture || tags.picture->isEmpty()) co_return;
    // the album the song lands in, so the picture is found under the album's own key
    const std::optional<LibraryLists::AlbumKey> key = LibraryLists::albumKeyOf(
        album ? album : tags.album, tags.albumArtist, tags.compilation.value_or(false), joinArtists(tags.trackArtists));
    if (!key) co_return;
    std::shared_ptr<LibraryArtwork> artwork = artwork_;
    auto registering = artwork->registerEmbeddedAlbumArt(key->name, key->artist, *tags.picture);
    co_await std::move(registering);
}

// Asks the player for the length and answers in milliseconds; 0 stands for every kind of failure,
// so callers test for at least 1.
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
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    // A reply of 215.4567 seconds becomes 215457 ms.
    if (!(seconds > 0) || !std::isfinite(seconds)) co_return 0;
    co_return qint64(std::llround(seconds * 1000.0));
}

void LibraryProvider::addArtistsOf(const std::optional<QString>& artistNames) {
    if (!artistNames) return;
    // Empty pieces are dropped: "A,,B" adds A and B, and an empty string adds nobody.
    for (const QString& piece : artistNames->split(QLatin1Char(','))) {
        if (piece.isEmpty()) continue;
        auto artist = std::make_shared<Artist>();
        artist->name = piece;
        lists_.addToArtistList(artist);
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
    copyAlbumTags(*song, tags);
    song->trackDuration = duration;
    song->path = path;
    song->genre = genre;
    song->platform = QString::fromLatin1(kPlatformName);
    // Appended at the end of the list, which `scanOneFile` relies on when it takes `back()` as the
    // new song.
    lists_.allSongList.push_back(song);
    filteredSongList()->push_back(song);
    if (const auto key = LibraryLists::albumKeyOf(*song)) lists_.addToAlbumList(key->name, key->artist);
    addArtistsOf(song->artistNames);
}

SongPtr LibraryProvider::_updateSongFromMetadata(const Song& old, const std::optional<QString>& album,
                                                 std::optional<qint64> duration, const std::optional<QString>& genre,
                                                 const AudioTags& tags) const {
    auto song = std::make_shared<Song>();
    song->trackName = songTitle(tags.title, old.path);
    song->artistNames = joinArtists(tags.trackArtists);
    song->albumName = album ? album : tags.album;
    copyAlbumTags(*song, tags);
    // The album id and the picture addresses do not come from tags, so they are carried over from
    // the old record. Tuning values are not: the file has changed, and the new song starts without
    // them.
    song->albumId = old.albumId;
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
    song->albumArtist = entry.albumArtist;
    song->compilation = entry.compilation;
    song->discNumber = entry.discNumber;
    song->trackNumber = entry.trackNumber;
    song->year = entry.year;
    song->trackDuration = entry.trackDuration;
    song->path = entry.path;
    song->genre = entry.genre;
    // Tuning results live in the cache entry and are restored from there, so an unchanged file
    // keeps them through a full build.
    song->tuningCents = entry.tuningCents;
    song->tuningConfidence = entry.tuningConfidence;
    song->platform = QString::fromLatin1(kPlatformName);
    lists_.allSongList.push_back(song);
    filteredSongList()->push_back(song);
    if (const auto key = LibraryLists::albumKeyOf(*song)) lists_.addToAlbumList(key->name, key->artist);
    addArtistsOf(entry.artistNames);
}

// Rows go out in batches: when enough are waiting, and at the latest one timer period after the
// first of them, however fast songs keep coming.
void LibraryProvider::_scheduleDbUpsert(const SongPtr& song, qint64 mtimeMs, qint64 size) {
    constexpr size_t kRowBatch = 2000;
    pendingDbTracks_.push_back(DbTrack{song, mtimeMs, size});
    if (pendingDbTracks_.size() >= kRowBatch) {
        // The full batch takes all waiting rows, so the pending timer has nothing left to send;
        // the next song starts it afresh.
        dbUpsertTimer_.stop();
        launch(_flushDbUpserts());
    } else if (!dbUpsertTimer_.isActive()) {
        dbUpsertTimer_.start();
    }
}

// The first song with that path in each list gets the new record. Places are looked up once per
// build (songs are only appended then) and again when the window reordered a list meanwhile.
void LibraryProvider::_replaceSong(const QString& p, const SongPtr& updated) {
    const auto replace = [&](SongList& list, QHash<QString, size_t>& places) {
        const auto placed = [&] {
            // A remembered place counts only if that path is still there; an unknown path yields
            // the list's size, which means not found.
            const size_t k = places.value(p, list.size());
            return k < list.size() && list[k]->path == p ? k : list.size();
        };
        size_t k = placed();
        if (k == list.size()) {
            places.clear();
            places.reserve(qsizetype(list.size()));
            // Filled from the back so the first of several equal paths wins: for a, b, a the place
            // of a is set to 2 and then overwritten with 0.
            for (size_t i = list.size(); i-- > 0;) places.insert(list[i]->path, i);
            k = placed();
        }
        if (k < list.size()) list[k] = updated;
    };
    replace(lists_.allSongList, allPlaces_);
    replace(*filteredSongList(), shownPlaces_);
}

QCoro::Task<> LibraryProvider::_flushDbUpserts() {
    if (pendingDbTracks_.empty()) co_return;
    std::vector<DbTrack> rows;
    // Swapped out before the write suspends: songs that arrive meanwhile start a new batch, and a
    // second flush cannot send the same rows again.
    rows.swap(pendingDbTracks_);
    auto writing = database_.upsertTracks(std::move(rows));
    co_await std::move(writing);
}

}  // namespace harmora::app
