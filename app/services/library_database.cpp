#include "library_database.h"

#include "platform/app_directories.h"
#include "platform/atomic_file.h"
#include "platform/sqlite.h"
#include "services/future_result.h"

#include <QFileInfo>
#include <QSet>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace harmora::app {

namespace {

// 1: the first schema; 2: album artist, compilation, disc and year; 3: the measured tuning.
constexpr int kSchemaVersion = 3;
// Rows of schemas before this one lack tags: the next build reads their files again.
constexpr int kLastSchemaWithoutAllTags = 1;

const char* const kCreateStatements[] = {
    "CREATE TABLE tracks(path TEXT PRIMARY KEY, trackName TEXT NOT NULL, artistNames TEXT, albumName TEXT, "
    "albumId INTEGER, trackNumber INTEGER, trackDuration INTEGER, genre TEXT, imageUrl TEXT, smallImageUrl TEXT, "
    "platform TEXT, mtimeMs INTEGER, size INTEGER, albumArtist TEXT, compilation INTEGER, discNumber INTEGER, "
    "year INTEGER, tuningCents REAL, tuningConfidence REAL)",
    "CREATE INDEX idx_tracks_artist ON tracks(artistNames)",
    "CREATE INDEX idx_tracks_album ON tracks(albumName)",
    "CREATE INDEX idx_tracks_genre ON tracks(genre)",
    "CREATE INDEX idx_tracks_title ON tracks(trackName)",
};

// Each step takes the schema from the version before it to its own; rows keep their values.
const char* const kUpgrades[][4] = {
    /* 1 -> 2 */ {"ALTER TABLE tracks ADD COLUMN albumArtist TEXT", "ALTER TABLE tracks ADD COLUMN compilation INTEGER",
                  "ALTER TABLE tracks ADD COLUMN discNumber INTEGER", "ALTER TABLE tracks ADD COLUMN year INTEGER"},
    /* 2 -> 3 */ {"ALTER TABLE tracks ADD COLUMN tuningCents REAL", "ALTER TABLE tracks ADD COLUMN tuningConfidence REAL"},
};

const QString kUpsert = QStringLiteral(
    "INSERT OR REPLACE INTO tracks(path, trackName, artistNames, albumName, albumId, trackNumber, trackDuration, "
    "genre, imageUrl, smallImageUrl, platform, mtimeMs, size, albumArtist, compilation, discNumber, year, "
    "tuningCents, tuningConfidence) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The columns of the first schema; later ones are added by the upgrades.
const char* const kColumns[] = {"path",          "trackName", "artistNames", "albumName", "albumId",
                                "trackNumber",   "trackDuration", "genre",   "imageUrl",  "smallImageUrl",
                                "platform",      "mtimeMs",   "size"};

void inTransaction(sqlite::Database& db, const std::function<void()>& work) {
    db.execute(QStringLiteral("BEGIN"));
    try {
        work();
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {}
        throw;
    }
}

// A file this version cannot use as its library; it is moved aside and replaced.
struct WrongFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks an opened file, creates the schema in an empty one and upgrades an older one. Throws
// WrongFile for another schema, sqlite::Error for a damaged file. True when it upgraded rows
// that lack tags.
bool prepareSchema(sqlite::Database& db, bool readOnly) {
    // The first read is where SQLite notices a file that is not a database.
    const int version =
        db.query(QStringLiteral("PRAGMA user_version")).value(0).toMap().value(QStringLiteral("user_version")).toInt();
    if (version == 0) {
        if (!db.query(QStringLiteral("SELECT name FROM sqlite_master")).isEmpty())
            throw WrongFile("it holds tables of another program");
        if (readOnly) return false;  // nothing to read; writes are skipped
        inTransaction(db, [&] {
            for (const char* sql : kCreateStatements) db.execute(QString::fromLatin1(sql));
            db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        });
        return false;
    }
    if (version < 1 || version > kSchemaVersion) throw WrongFile("unknown schema version " + std::to_string(version));
    QSet<QString> columns;
    for (const QVariant& row : db.query(QStringLiteral("PRAGMA table_info(tracks)")))
        columns.insert(row.toMap().value(QStringLiteral("name")).toString());
    for (const char* column : kColumns)
        if (!columns.contains(QLatin1String(column)))
            throw WrongFile(std::string("its tracks table has no column ") + column);
    // A file cut short or overwritten in part reads fine until the damaged page.
    const QString check =
        db.query(QStringLiteral("PRAGMA quick_check")).value(0).toMap().value(QStringLiteral("quick_check")).toString();
    if (check != QLatin1String("ok")) throw WrongFile("its integrity check failed: " + check.toStdString());
    if (version == kSchemaVersion || readOnly) return false;
    inTransaction(db, [&] {
        for (int from = version; from < kSchemaVersion; ++from)
            for (const char* sql : kUpgrades[from - 1])
                if (sql) db.execute(QString::fromLatin1(sql));
        db.execute(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    });
    return version <= kLastSchemaWithoutAllTags;
}

QVariant value(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant value(const std::optional<std::int64_t>& v) { return v ? QVariant(qint64(*v)) : QVariant(); }
QVariant value(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

QVariantList rowValues(const DbTrack& track) {
    if (!track.song) throw std::invalid_argument("a track without a song");
    const Song& s = *track.song;
    return {s.path,
            s.trackName,
            value(s.artistNames),
            value(s.albumName),
            value(s.albumId),
            value(s.trackNumber),
            value(s.trackDuration),
            value(s.genre),
            value(s.imageUrl),
            value(s.smallImageUrl),
            value(s.platform),
            qint64(track.mtimeMs),
            qint64(track.size),
            value(s.albumArtist),
            s.compilation ? 1 : 0,
            value(s.discNumber),
            value(s.year),
            value(s.tuningCents),
            value(s.tuningConfidence)};
}

}  // namespace

// Only the worker thread touches `db`, `disabled` and `health`.
struct LibraryDatabase::Worker {
    QString path;
    QThreadPool pool;  // one thread, so every job sees the connection of the jobs before it
    Hooks hooks;
    std::unique_ptr<sqlite::Database> db;
    bool disabled = false;
    Health health;

    std::unique_ptr<sqlite::Database> openChecked() {
        auto file = std::make_unique<sqlite::Database>(path);
        file->onStatement = hooks.onStatement;
        if (prepareSchema(*file, file->readOnly())) health.upgraded = true;
        return file;
    }

    // Moves the unusable file (or folder) aside, with a journal that would otherwise be replayed
    // into the new file, and opens a fresh one in its place.
    std::unique_ptr<sqlite::Database> replace(const QString& reason) {
        health.state = Health::State::replaced;
        health.reason = reason;
        health.keptAs = keepDamagedFile(path);
        if (QFileInfo::exists(path + QStringLiteral("-journal"))) keepDamagedFile(path + QStringLiteral("-journal"));
        if (health.keptAs.isEmpty()) throw std::runtime_error("cannot move the damaged library.db aside");
        return openChecked();
    }

    // Writes are skipped on a file SQLite could only open for reading.
    bool writable() {
        openDb();
        return health.state != Health::State::readOnly;
    }

    sqlite::Database& openDb() {
        if (disabled) throw std::runtime_error("LibraryDatabase disabled");
        if (db) return *db;
        try {
            const QFileInfo info(path);
            if (info.exists() && !info.isFile()) {
                db = replace(QStringLiteral("it is not a file"));
            } else {
                try {
                    db = openChecked();
                } catch (const WrongFile& e) {
                    db = replace(QString::fromUtf8(e.what()));
                } catch (const sqlite::Error& e) {
                    if (!e.damagedFile()) throw;
                    db = replace(QString::fromUtf8(e.what()));
                }
            }
            if (db->readOnly()) {
                health.state = Health::State::readOnly;
                health.reason = QStringLiteral("the file can only be read");
            }
            return *db;
        } catch (const std::exception& e) {
            disabled = true;
            db.reset();
            health.state = Health::State::unusable;
            health.reason = QString::fromUtf8(e.what());
            throw;
        }
    }

    // The pages a whole-table read leaves in SQLite's cache stay there otherwise: about 2 MB at
    // 50,000 songs, for good. Releasing them is only worth a try.
    void releaseCache() noexcept {
        try {
            if (db) db->execute(QStringLiteral("PRAGMA shrink_memory"));
        } catch (const std::exception&) {
        }
    }

    // Runs `job` on the worker; a failure goes to the hook and gives `fallback`.
    template <typename T, typename Job>
    QFuture<T> run(T fallback, Job job) {
        return QtConcurrent::run(&pool, [this, fallback = std::move(fallback), job = std::move(job)]() -> T {
            try {
                return job(*this);
            } catch (const std::exception& e) {
                if (hooks.onFailure) hooks.onFailure(QString::fromUtf8(e.what()));
                return fallback;
            }
        });
    }
};

LibraryDatabase& LibraryDatabase::i() {
    static LibraryDatabase* instance = new LibraryDatabase(supportDirectory() + QStringLiteral("/library.db"));
    return *instance;
}

LibraryDatabase::LibraryDatabase(const QString& path) : worker_(std::make_unique<Worker>()) {
    worker_->path = path;
    // One thread that never expires: the connection stays with the thread that opened it.
    worker_->pool.setMaxThreadCount(1);
    worker_->pool.setExpiryTimeout(-1);
}

LibraryDatabase::~LibraryDatabase() { worker_->pool.waitForDone(); }

void LibraryDatabase::setHooks(Hooks hooks) { worker_->hooks = std::move(hooks); }

QCoro::Task<> LibraryDatabase::upsertTracks(std::vector<DbTrack> tracks) {
    if (tracks.empty()) co_return;
    // Named futures: GCC 12 destroys temporaries of a co_await expression twice.
    const QFuture<bool> done = worker_->run(true, [tracks = std::move(tracks)](Worker& w) {
        if (!w.writable()) return true;
        sqlite::Database& db = w.openDb();
        inTransaction(db, [&] {
            sqlite::Statement insert = db.prepare(kUpsert);
            for (const DbTrack& track : tracks) insert.run(rowValues(track));
        });
        return true;
    });
    co_await done;
}

QCoro::Task<> LibraryDatabase::deleteTracksNotIn(QSet<QString> paths) {
    const QFuture<bool> done = worker_->run(true, [paths = std::move(paths)](Worker& w) {
        if (!w.writable()) return true;
        sqlite::Database& db = w.openDb();
        if (paths.isEmpty()) {
            db.execute(QStringLiteral("DELETE FROM tracks"));
            return true;
        }
        QVariantList stale;
        // Row by row, the path only: a map per row cost a tenth of a second at 50,000 songs.
        db.prepare(QStringLiteral("SELECT path FROM tracks")).forEachRow({}, [&](const sqlite::RowView& row) {
            const QVariant path = row.value(0);
            if (!paths.contains(path.toString())) stale.append(path);
        });
        for (qsizetype from = 0; from < stale.size(); from += kDeleteChunk) {
            const QVariantList chunk = stale.mid(from, kDeleteChunk);
            QString marks = QStringLiteral("?");
            marks += QStringLiteral(",?").repeated(chunk.size() - 1);
            db.execute(QStringLiteral("DELETE FROM tracks WHERE path IN (") + marks + QLatin1Char(')'), chunk);
        }
        return true;
    });
    co_await done;
}

QCoro::Task<> LibraryDatabase::updateTuning(std::vector<SongPtr> songs) {
    if (songs.empty()) co_return;
    QVariantList rows;
    for (const SongPtr& s : songs) rows.append(QVariant(QVariantList{value(s->tuningCents), value(s->tuningConfidence), s->path}));
    const QFuture<bool> done = worker_->run(true, [rows = std::move(rows)](Worker& w) {
        if (!w.writable()) return true;
        sqlite::Database& db = w.openDb();
        inTransaction(db, [&] {
            sqlite::Statement update =
                db.prepare(QStringLiteral("UPDATE tracks SET tuningCents = ?, tuningConfidence = ? WHERE path = ?"));
            for (const QVariant& row : rows) update.run(row.toList());
        });
        return true;
    });
    co_await done;
}

QCoro::Task<LibraryDatabase::Health> LibraryDatabase::open() {
    const QFuture<Health> health = worker_->run(Health{}, [](Worker& w) {
        try {
            w.openDb();
        } catch (const std::exception& e) {
            if (w.health.state != Health::State::unusable) {
                w.health.state = Health::State::unusable;
                w.health.reason = QString::fromUtf8(e.what());
            }
        }
        return w.health;
    });
    co_return co_await health;
}

QCoro::Task<std::vector<DbTrack>> LibraryDatabase::loadAllTracks() {
    auto taking = takeResult(startLoadingAllTracks());
    co_return co_await std::move(taking);
}

QFuture<std::vector<DbTrack>> LibraryDatabase::startLoadingAllTracks() {
    return worker_->run(std::vector<DbTrack>{}, [](Worker& w) {
        // Row by row: holding every row's map at once cost tens of megabytes at 50,000 songs.
        std::vector<DbTrack> tracks;
        // Columns by number, their names looked up once: no map per row.
        QHash<QString, int> places;
        // Texts that songs share (an album's name and artist, the genre, the artwork's address)
        // are kept once: at 50,000 songs a copy per song was about 8 MB.
        QSet<QString> texts;
        const auto share = [&texts](std::optional<QString>& v) {
            if (!v || v->isEmpty()) return;
            const auto it = texts.constFind(*v);
            if (it != texts.cend()) *v = *it;
            else texts.insert(*v);
        };
        w.openDb().prepare(QStringLiteral("SELECT * FROM tracks")).forEachRow({}, [&](const sqlite::RowView& row) {
            if (places.isEmpty())
                for (int c = 0; c < row.columnCount(); ++c) places.insert(row.columnName(c), c);
            DbTrack track = DbTrack::fromColumns([&](const QString& column) {
                const int c = places.value(column, -1);
                return c < 0 ? QVariant() : row.value(c);
            });
            Song& song = *track.song;
            for (std::optional<QString>* text : {&song.artistNames, &song.albumName, &song.albumArtist, &song.genre,
                                                 &song.imageUrl, &song.smallImageUrl, &song.platform})
                share(*text);
            tracks.push_back(std::move(track));
        });
        w.releaseCache();
        return tracks;
    });
}

QCoro::Task<std::int64_t> LibraryDatabase::countTracks() {
    const QFuture<std::int64_t> count = worker_->run(std::int64_t(0), [](Worker& w) -> std::int64_t {
        const QVariantList rows = w.openDb().query(QStringLiteral("SELECT COUNT(*) as count FROM tracks"));
        return rows.isEmpty() ? 0 : rows.first().toMap().value(QStringLiteral("count")).toLongLong();
    });
    co_return co_await count;
}

}  // namespace harmora::app
