/*
 * Runs the library database against real SQLite files in temporary folders. Each test awaits the
 * asynchronous calls one by one, then checks the rows read back, the statements and failures that
 * hooks collected, or the file itself through a second connection. The fixture covers normal use,
 * the schema and its upgrade; the separate failure tests build their own database on a path that
 * can't be opened, a damaged file or a malformed row. Failures reach the caller as empty results
 * or a health state, not as exceptions, so the hooks are what shows them.
 */
#include "services/library_database.h"
#include "app_test_support.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace harmora::app;

namespace {

// Only the path and title are set, so the optional columns of such a row are stored as null. The
// size is a fixed 100.
DbTrack track(const QString& path, const QString& title = QStringLiteral("Title"), std::int64_t mtime = 1) {
    auto song = std::make_shared<Song>();
    song->path = path;
    song->trackName = title;
    return DbTrack{song, mtime, 100};
}

// Blocks the test in a nested event loop until the task is done, which is why every test needs a
// core application first.
template <typename T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// Statements and swallowed failures seen on the worker.
struct Recorder {
    // The hooks append on the worker thread while the test thread may look. Tests that read the
    // lists directly do so after awaiting the call that filled them.
    std::mutex mutex;
    QStringList statements;
    // Runs parallel to statements: entry i is the number of values bound to statement i, so the
    // two lists must be cleared together.
    QList<int> boundValues;
    QStringList failures;

    // The hooks hold a pointer to this recorder, so it must stay alive for as long as the database
    // may call them.
    LibraryDatabase::Hooks hooks() {
        return {[this](const QString& sql, int n) {
                    std::lock_guard lock(mutex);
                    statements.append(sql);
                    boundValues.append(n);
                },
                [this](const QString& error) {
                    std::lock_guard lock(mutex);
                    failures.append(error);
                }};
    }
    // Gives one entry for each statement starting with the prefix, in the order they ran. The size
    // of the result therefore counts the statements, and its values count what each one bound.
    QList<int> boundCountsOf(const QString& prefix) {
        std::lock_guard lock(mutex);
        QList<int> counts;
        for (int i = 0; i < statements.size(); ++i)
            if (statements[i].startsWith(prefix)) counts.append(boundValues[i]);
        return counts;
    }
};

class LibraryDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }
    void SetUp() override {
        // Constructing the database does not touch the file yet; the first call that needs it
        // opens it. Hooks set here therefore see the schema being made as well.
        db = std::make_unique<LibraryDatabase>(file());
        db->setHooks(recorder.hooks());
    }
    QString file() const { return dir.filePath(QStringLiteral("library.db")); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // database goes before the recorder its hooks point to and before the folder holding its file.
    QTemporaryDir dir;
    Recorder recorder;
    std::unique_ptr<LibraryDatabase> db;
};

TEST_F(LibraryDatabaseTest, RowsRoundTripWithEveryColumnAndNulls) {
    auto full = std::make_shared<Song>();
    full->path = QStringLiteral("/music/a.flac");
    full->trackName = QStringLiteral("Song A");
    full->artistNames = QStringLiteral("X, Y");
    full->albumName = QStringLiteral("Album");
    full->albumId = 7;
    full->trackNumber = 3;
    full->trackDuration = 215000;
    full->genre = QStringLiteral("Pop");
    full->imageUrl = QStringLiteral("");  // empty stays empty, not null
    full->smallImageUrl = QStringLiteral("https://img/s.jpg");
    full->platform = QStringLiteral("linux");
    await(db->upsertTracks({DbTrack{full, 1700000000123, 4096}, track(QStringLiteral("/music/b.mp3"))}));

    const std::vector<DbTrack> rows = await(db->loadAllTracks());
    ASSERT_EQ(rows.size(), 2u);
    // The order of loaded rows is not relied on, so the two are told apart by path.
    const DbTrack& a = rows[0].song->path == full->path ? rows[0] : rows[1];
    const DbTrack& b = rows[0].song->path == full->path ? rows[1] : rows[0];
    // Comparing the JSON checks the song's fields in one go; the time and size belong to the row,
    // not the song, and are checked separately.
    EXPECT_EQ(a.song->toJson(), full->toJson());
    EXPECT_EQ(a.mtimeMs, 1700000000123);
    EXPECT_EQ(a.size, 4096);
    EXPECT_FALSE(b.song->artistNames.has_value());
    EXPECT_FALSE(b.song->albumId.has_value());
    EXPECT_FALSE(b.song->imageUrl.has_value());
    EXPECT_EQ(await(db->countTracks()), 2);
    EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.join('\n').toStdString();
}

// A library of the second schema gains the tuning columns: every row and value stays, nothing asks
// for the files to be read again, and the measures written then read back.
TEST_F(LibraryDatabaseTest, TheTuningColumnsJoinASecondSchemaLibraryKeepingEveryRow) {
    db.reset();
    {
        // The old library is written through a plain connection, closed at the end of this block
        // before the database under test opens the file.
        harmora::sqlite::Database v2(file());
        v2.execute(QStringLiteral(
            "CREATE TABLE tracks(path TEXT PRIMARY KEY, trackName TEXT NOT NULL, artistNames TEXT, albumName TEXT, "
            "albumId INTEGER, trackNumber INTEGER, trackDuration INTEGER, genre TEXT, imageUrl TEXT, smallImageUrl "
            "TEXT, "
            "platform TEXT, mtimeMs INTEGER, size INTEGER, albumArtist TEXT, compilation INTEGER, discNumber INTEGER, "
            "year INTEGER)"));
        for (int i = 0; i < 3; ++i)
            v2.execute(
                QStringLiteral("INSERT INTO tracks VALUES(?, ?, 'Ann', 'Hits', NULL, ?, 1000, 'Pop', NULL, NULL, "
                               "'linux', 17, 4096, 'VA', 1, 2, 1999)"),
                {QStringLiteral("/music/%1.flac").arg(i), QStringLiteral("Song %1").arg(i), i + 1});
        // The stored version is what marks this file as the second schema; the upgrade is expected
        // to raise it to 3.
        v2.execute(QStringLiteral("PRAGMA user_version = 2"));
    }
    db = std::make_unique<LibraryDatabase>(file());
    const LibraryDatabase::Health health = await(db->open());
    EXPECT_EQ(health.state, LibraryDatabase::Health::State::fine);
    EXPECT_FALSE(health.upgraded) << "its rows hold every tag: no build needs to read them again";
    std::vector<DbTrack> rows = await(db->loadAllTracks());
    ASSERT_EQ(rows.size(), 3u);
    for (const DbTrack& row : rows) {
        SCOPED_TRACE(row.song->path.toStdString());
        EXPECT_EQ(row.song->albumArtist, QStringLiteral("VA"));
        EXPECT_TRUE(row.song->compilation);
        EXPECT_EQ(row.song->discNumber, 2);
        EXPECT_EQ(row.song->year, 1999);
        EXPECT_EQ(row.mtimeMs, 17);
        EXPECT_FALSE(row.song->tuningConfidence.has_value()) << "not measured yet";
    }

    // one known, one measured as unknown
    rows[0].song->tuningCents = 11.7;
    rows[0].song->tuningConfidence = 0.8;
    // A confidence without cents means the file was measured but its tuning stayed unknown. A row
    // with neither has not been measured, which is why the third row is left out of the update
    // below.
    rows[1].song->tuningConfidence = 0.1;
    await(db->updateTuning({rows[0].song, rows[1].song}));
    // The second load makes new song objects in no promised order, so they are matched to the
    // earlier rows by path.
    std::map<QString, SongPtr> byPath;
    for (const DbTrack& row : await(db->loadAllTracks())) byPath[row.song->path] = row.song;
    ASSERT_EQ(byPath.size(), 3u);
    EXPECT_EQ(byPath[rows[0].song->path]->tuningCents, 11.7);
    EXPECT_EQ(byPath[rows[0].song->path]->tuningConfidence, 0.8);
    EXPECT_FALSE(byPath[rows[1].song->path]->tuningCents.has_value());
    EXPECT_EQ(byPath[rows[1].song->path]->tuningConfidence, 0.1);
    EXPECT_FALSE(byPath[rows[2].song->path]->tuningConfidence.has_value());
    EXPECT_EQ(byPath[rows[2].song->path]->trackName, QStringLiteral("Song 2"));
    harmora::sqlite::Database check(file());
    EXPECT_EQ(check.query(QStringLiteral("PRAGMA user_version")).value(0).toMap().value("user_version").toInt(), 3);
    EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.join('\n').toStdString();
}

TEST_F(LibraryDatabaseTest, SchemaIsCreatedOnceWithItsIndexes) {
    // On a new file even a count opens the database and creates the schema, so the statements are
    // there to compare afterwards.
    EXPECT_EQ(await(db->countTracks()), 0);
    const QStringList created = recorder.statements.filter(QRegularExpression(QStringLiteral("^CREATE ")));
    EXPECT_EQ(created, (QStringList{
                           QStringLiteral("CREATE TABLE tracks(path TEXT PRIMARY KEY, trackName TEXT NOT NULL, "
                                          "artistNames TEXT, albumName TEXT, albumId INTEGER, trackNumber INTEGER, "
                                          "trackDuration INTEGER, genre TEXT, imageUrl TEXT, smallImageUrl TEXT, "
                                          "platform TEXT, mtimeMs INTEGER, size INTEGER, albumArtist TEXT, compilation "
                                          "INTEGER, discNumber INTEGER, "
                                          "year INTEGER, tuningCents REAL, tuningConfidence REAL)"),
                           QStringLiteral("CREATE INDEX idx_tracks_artist ON tracks(artistNames)"),
                           QStringLiteral("CREATE INDEX idx_tracks_album ON tracks(albumName)"),
                           QStringLiteral("CREATE INDEX idx_tracks_genre ON tracks(genre)"),
                           QStringLiteral("CREATE INDEX idx_tracks_title ON tracks(trackName)"),
                       }));
    await(db->upsertTracks({track(QStringLiteral("/a"))}));
    // A new run on the same file keeps its rows and creates nothing.
    db = std::make_unique<LibraryDatabase>(file());
    Recorder second;
    db->setHooks(second.hooks());
    EXPECT_EQ(await(db->countTracks()), 1);
    EXPECT_TRUE(second.statements.filter(QRegularExpression(QStringLiteral("^CREATE "))).isEmpty());
}

TEST_F(LibraryDatabaseTest, UpsertOfTheSamePathKeepsOneRowWithTheLaterValues) {
    await(db->upsertTracks({track(QStringLiteral("/a"), QStringLiteral("first"))}));
    // The path is the primary key, so this second write must replace the title and the time 1 with
    // 9 instead of adding a row or failing.
    await(db->upsertTracks({track(QStringLiteral("/a"), QStringLiteral("second"), 9)}));
    const std::vector<DbTrack> rows = await(db->loadAllTracks());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].song->trackName, QStringLiteral("second"));
    EXPECT_EQ(rows[0].mtimeMs, 9);
}

TEST_F(LibraryDatabaseTest, ABatchIsOneTransactionAndAFailingRowWritesNothingOfIt) {
    EXPECT_EQ(await(db->countTracks()), 0);  // opened, schema made
    // Forgets the statements of the opening, so that the BEGIN and COMMIT counted below belong to
    // the batch alone.
    recorder.statements.clear();
    recorder.boundValues.clear();
    await(db->upsertTracks({track(QStringLiteral("/1")), track(QStringLiteral("/2"))}));
    EXPECT_EQ(recorder.boundCountsOf(QStringLiteral("BEGIN")).size(), 1);
    EXPECT_EQ(recorder.boundCountsOf(QStringLiteral("COMMIT")).size(), 1);

    DbTrack broken = track(QStringLiteral("/4"));
    // A row without a song makes the batch fail after a good row. The call still returns normally
    // and reports one failure, and the rollback takes /3 away too, so the count stays at the 2
    // rows of the first batch.
    broken.song = nullptr;
    await(db->upsertTracks({track(QStringLiteral("/3")), broken}));
    EXPECT_EQ(recorder.failures.size(), 1);
    EXPECT_EQ(await(db->countTracks()), 2);
    EXPECT_EQ(recorder.boundCountsOf(QStringLiteral("ROLLBACK")).size(), 1);
}

TEST_F(LibraryDatabaseTest, StaleRowsAreDeletedInChunksOfAtMost400BoundPaths) {
    std::vector<DbTrack> rows;
    QSet<QString> keep;
    for (int n = 0; n < 1010; ++n) {
        const QString path = QStringLiteral("/music/%1.mp3").arg(n);
        rows.push_back(track(path));
        // The multiples of 101 from 0 to 909 are kept.
        if (n % 101 == 0) keep.insert(path);  // 10 kept, 1000 stale
    }
    await(db->upsertTracks(rows));
    await(db->deleteTracksNotIn(keep));
    // Each stale path is one bound value, so the counts show the chunk sizes: 1000 paths make two
    // full chunks of 400 and a last one of 200.
    EXPECT_EQ(recorder.boundCountsOf(QStringLiteral("DELETE FROM tracks WHERE path IN (")),
              (QList<int>{400, 400, 200}));
    QSet<QString> left;
    for (const DbTrack& t : await(db->loadAllTracks())) left.insert(t.song->path);
    EXPECT_EQ(left, keep);
}

TEST_F(LibraryDatabaseTest, DeletingAgainstAnEmptySetEmptiesTheTable) {
    await(db->upsertTracks({track(QStringLiteral("/a")), track(QStringLiteral("/b"))}));
    // An empty set means that no path is to be kept, so a caller passing one by mistake loses
    // every row. It takes a single statement with nothing bound, hence the one 0 below.
    await(db->deleteTracksNotIn({}));
    EXPECT_EQ(await(db->countTracks()), 0);
    EXPECT_EQ(recorder.boundCountsOf(QStringLiteral("DELETE FROM tracks")), (QList<int>{0}));
}

TEST_F(LibraryDatabaseTest, PathsAreBoundValuesNeverPartOfTheStatement) {
    // Quotes, SQL text, letters outside ASCII and a question mark, which is also SQLite's
    // placeholder: each would change or break a statement built by joining strings.
    const QStringList paths{
        QStringLiteral("/music/it's \"quoted\".mp3"),
        QStringLiteral("/music/'); DROP TABLE tracks; --.mp3"),
        QStringLiteral("/música/日本語/Ελληνικά 🎵.flac"),
        QStringLiteral("/music/question?.ogg"),
    };
    std::vector<DbTrack> rows;
    // The path doubles as the title, so both columns are tried with the same difficult text.
    for (const QString& p : paths) rows.push_back(track(p, p));
    // Not in the kept set, so the delete has a row to remove and must leave the difficult paths
    // alone.
    rows.push_back(track(QStringLiteral("/music/gone.mp3")));
    await(db->upsertTracks(rows));
    await(db->deleteTracksNotIn(QSet<QString>(paths.begin(), paths.end())));

    QStringList stored;
    for (const DbTrack& t : await(db->loadAllTracks())) {
        EXPECT_EQ(t.song->trackName, t.song->path);
        stored.append(t.song->path);
    }
    stored.sort();
    QStringList expected = paths;
    expected.sort();
    EXPECT_EQ(stored, expected);
    for (const QString& sql : recorder.statements)
        for (const QString& p : paths) EXPECT_FALSE(sql.contains(p)) << sql.toStdString();
    EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.join('\n').toStdString();
}

TEST_F(LibraryDatabaseTest, EmptyUpsertNeverOpensTheFile) {
    await(db->upsertTracks({}));
    EXPECT_TRUE(recorder.statements.isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

TEST(LibraryDatabaseFailure, AFailedOpenDisablesItForTheRun) {
    harmora::test::ensureCoreApplication();
    QTemporaryDir dir;
    // SQLite can create a missing file but not a missing folder, so opening fails here.
    const QString folder = dir.filePath(QStringLiteral("missing"));
    LibraryDatabase db(folder + QStringLiteral("/library.db"));
    Recorder recorder;
    db.setHooks(recorder.hooks());

    EXPECT_EQ(await(db.countTracks()), 0);
    EXPECT_TRUE(await(db.loadAllTracks()).empty());
    // One failure for each call: the first carries the error of the opening itself, the second
    // only says that the database is disabled.
    ASSERT_EQ(recorder.failures.size(), 2);
    EXPECT_NE(recorder.failures[0], QStringLiteral("LibraryDatabase disabled"));
    EXPECT_EQ(recorder.failures[1], QStringLiteral("LibraryDatabase disabled"));

    // Not retried during the run, even once the folder exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    await(db.upsertTracks({track(QStringLiteral("/a"))}));
    await(db.deleteTracksNotIn({}));
    EXPECT_EQ(await(db.countTracks()), 0);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/library.db")));
    // The three calls since then add one failure each to the earlier 2. None of them reached a
    // statement or created the file.
    EXPECT_EQ(recorder.failures.size(), 5);
    EXPECT_TRUE(recorder.statements.isEmpty());
}

TEST(LibraryDatabaseFailure, ADamagedFileIsKeptAsideAndANewOneTakesItsPlace) {
    harmora::test::ensureCoreApplication();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    // The explicit length of 16 keeps the zero byte that ends SQLite's header, which a plain
    // string would drop.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", QByteArray(8192, '\x5a')},
        {"text", QByteArray("not a database at all\n")},
        // A valid header followed by garbage pages.
        {"header then garbage", QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the new library that the previous case left under this name.
        QFile::remove(file);
        harmora::test::writeFileBytes(file, c.bytes);
        // a journal left beside it would be replayed into the new file
        harmora::test::writeFileBytes(file + QStringLiteral("-journal"), QByteArray(512, '\x01'));
        LibraryDatabase db(file);
        const LibraryDatabase::Health health = await(db.open());
        EXPECT_EQ(health.state, LibraryDatabase::Health::State::replaced);
        EXPECT_FALSE(health.reason.isEmpty());
        ASSERT_TRUE(health.keptAs.startsWith(file + QStringLiteral(".damaged-"))) << health.keptAs.toStdString();
        // The damaged file is set aside byte for byte, so what it held can still be examined.
        EXPECT_EQ(harmora::test::readFileBytes(health.keptAs), c.bytes);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
        await(db.upsertTracks({track(QStringLiteral("/a"))}));
        EXPECT_EQ(await(db.countTracks()), 1);
        // A later open repeats the first outcome. Had it checked the file again, it would have
        // found the healthy replacement and answered fine.
        EXPECT_EQ(await(db.open()).state, LibraryDatabase::Health::State::replaced) << "said again, not redone";
    }
}

TEST(LibraryDatabaseFailure, AMalformedRowFailsTheWholeLoad) {
    harmora::test::ensureCoreApplication();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        await(db.upsertTracks({track(QStringLiteral("/a")), track(QStringLiteral("/b"))}));
    }
    {
        // Another program stored bytes as a title.
        harmora::sqlite::Database raw(file);
        // SQLite does not hold a TEXT column to its type, so bytes can be stored as a title and
        // only the reader notices.
        raw.execute(QStringLiteral("UPDATE tracks SET trackName = ? WHERE path = ?"),
                    {QByteArray("\x01\x02"), QStringLiteral("/b")});
    }
    LibraryDatabase db(file);
    // The good row /a is not returned alone, since a partial list could pass for the whole
    // library. The count reads no titles, so it still finds both rows and shows that the failed
    // load removed nothing.
    EXPECT_TRUE(await(db.loadAllTracks()).empty());
    EXPECT_EQ(await(db.countTracks()), 2);
}

}  // namespace
