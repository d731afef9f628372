/*
 * Exercises a keyed metadata cache against real files in temporary folders: the exact bytes a save
 * writes, what a load leaves in memory, pruning, delayed saves, and how failures and a killed
 * process affect the file. The fixture gives a test its own folder and a cache bound to a file
 * inside it. Saves and loads are coroutines, so QCoro::waitFor runs them to completion before
 * results are checked. Several tests write through one cache and read through a second on the same
 * path, so the result has to come from disk and not from memory.
 */
#include "services/metadata_cache.h"
#include "app_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace harmora::app;
using harmora::test::readFileBytes;
using harmora::test::writeFileBytes;
using Entry = MetadataCache::Entry;

namespace {

// Fields not set here keep their defaults, which are written as null, or 0 for compilation, with
// tagsVersion 2.
Entry entry(const QString& path, std::int64_t mtime, const QString& title = QStringLiteral("T")) {
    Entry e;
    e.path = path;
    e.mtimeMs = mtime;
    e.trackName = title;
    return e;
}

// Follows the iteration order of entries(), so comparing the result checks order as well as
// membership.
QStringList keys(const MetadataCache& cache) {
    QStringList list;
    for (const auto& [key, value] : cache.entries()) list.append(key);
    return list;
}

// Returns bare file names, so a caller has to join them with the folder again before opening one.
QStringList damagedCopies(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("metadata_cache.json.damaged-*")}, QDir::Files);
}

class MetadataCacheTest : public ::testing::Test {
protected:
    // QCoro::waitFor and the delayed save need an event loop, which in Qt needs an application
    // object first.
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }
    QString file() const { return dir.filePath(QStringLiteral("metadata_cache.json")); }

    // Must stay above cache: members are initialised in declaration order and file() reads dir.
    // Destruction runs in reverse, so the cache is gone before the folder is removed.
    QTemporaryDir dir;
    MetadataCache cache{file()};
};

TEST_F(MetadataCacheTest, FileIsCompactKeepsInsertionOrderAndLoadsBack) {
    Entry full = entry(QStringLiteral("/m/b.mp3"), 1700000000123, QStringLiteral("Bé \"quoted\""));
    full.artistNames = QStringLiteral("A, B");
    full.albumName = QStringLiteral("Alb");
    full.trackDuration = 1234;
    full.genre = QStringLiteral("Pop");
    cache.insert(full.path, full);
    cache.insert(QStringLiteral("/m/a.mp3"), entry(QStringLiteral("/m/a.mp3"), 5));
    cache.insert(QStringLiteral("/m/c.mp3"), entry(QStringLiteral("/m/c.mp3"), 6));
    // Replacing keeps the place.
    cache.insert(QStringLiteral("/m/a.mp3"), entry(QStringLiteral("/m/a.mp3"), 7));
    QCoro::waitFor(cache.save());

    // Comparing bytes pins the whole format: no spaces, unset fields present as null, é kept as
    // UTF-8 and quotes escaped. The entry for /m/a.mp3 shows mtimeMs 7 in second place although it
    // was the last one inserted.
    EXPECT_EQ(readFileBytes(file()),
              QByteArray(R"({"/m/b.mp3":{"path":"/m/b.mp3","mtimeMs":1700000000123,"trackName":"Bé \"quoted\"",)"
                         R"("artistNames":"A, B","albumName":"Alb","trackDuration":1234,"genre":"Pop",)"
                         R"("albumArtist":null,"compilation":0,"discNumber":null,"trackNumber":null,"year":null,)"
                         R"("tagsVersion":2},)"
                         R"("/m/a.mp3":{"path":"/m/a.mp3","mtimeMs":7,"trackName":"T","artistNames":null,)"
                         R"("albumName":null,"trackDuration":null,"genre":null,"albumArtist":null,"compilation":0,)"
                         R"("discNumber":null,"trackNumber":null,"year":null,"tagsVersion":2},)"
                         R"("/m/c.mp3":{"path":"/m/c.mp3","mtimeMs":6,"trackName":"T","artistNames":null,)"
                         R"("albumName":null,"trackDuration":null,"genre":null,"albumArtist":null,"compilation":0,)"
                         R"("discNumber":null,"trackNumber":null,"year":null,"tagsVersion":2}})"));
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".tmp")));

    MetadataCache again(file());
    // This entry must be gone after the load, because a successful load replaces what the cache
    // held instead of merging into it.
    again.insert(QStringLiteral("/old"), entry(QStringLiteral("/old"), 1));
    QCoro::waitFor(again.load());
    EXPECT_EQ(keys(again), (QStringList{"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}));
    EXPECT_EQ(again.find(QStringLiteral("/m/b.mp3"))->toJson(), full.toJson());
    EXPECT_EQ(again.find(QStringLiteral("/m/a.mp3"))->mtimeMs, 7);
}

// A missing file is not treated as damage: nothing is cleared and no copy is set aside.
TEST_F(MetadataCacheTest, AMissingFileLeavesTheEntriesAsTheyAre) {
    cache.insert(QStringLiteral("/a"), entry(QStringLiteral("/a"), 1));
    QCoro::waitFor(cache.load());
    EXPECT_EQ(keys(cache), QStringList{"/a"});
    EXPECT_TRUE(damagedCopies(dir.path()).isEmpty());
}

TEST_F(MetadataCacheTest, DamagedFilesAreKeptAsideAndTheLoadKeepsWhatItCould) {
    // There are two kinds of damage. Text that is not one complete object leaves the held entries
    // alone. An object with a bad member replaces them with the members read so far: in "bad
    // member" /x is kept, the 3 at /y stops the reading and /z is never taken. In "missing title"
    // the first member fails, so nothing is left. The NUL case passes its length of 11, since
    // otherwise the array would end at the NUL and hold just a valid {}.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList keysAfter;  // the cache held "/held" before the load
    } cases[] = {
        {"cut off", R"({"/x":{"path":"/x","mtimeMs":1,"trackName":"X"},"/y":{"pa)", {"/held"}},
        {"not an object", R"([1,2])", {"/held"}},
        {"NUL inside", QByteArray("{}\0{\"/x\":1}", 11), {"/held"}},
        // Members before the bad one stay, replacing what was held.
        {"bad member",
         R"({"/x":{"path":"/x","mtimeMs":1,"trackName":"X"},"/y":3,"/z":{"path":"/z","mtimeMs":1,"trackName":"Z"}})",
         {"/x"}},
        {"missing title", R"({"/x":{"path":"/x","mtimeMs":1}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case keeps earlier damaged copies out of the count below.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("metadata_cache.json"));
        writeFileBytes(path, c.bytes);
        MetadataCache damaged(path);
        damaged.insert(QStringLiteral("/held"), entry(QStringLiteral("/held"), 1));
        QCoro::waitFor(damaged.load());
        EXPECT_EQ(keys(damaged), c.keysAfter);
        const QStringList copies = damagedCopies(folder.path());
        // Stops the test here on a mismatch, because copies[0] is read next.
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFileBytes(folder.filePath(copies[0])), c.bytes);
    }
}

TEST_F(MetadataCacheTest, PruneDropsUnseenPathsButNeverEverythingOnAnEmptyWalk) {
    for (const char* p : {"/a", "/b", "/c", "/d"}) cache.insert(QLatin1String(p), entry(QLatin1String(p), 1));
    // An empty set of seen paths is ignored, so all four entries survive it.
    cache.prune({});
    EXPECT_EQ(keys(cache).size(), 4);
    // The argument's order does not matter: /b stays ahead of /d as inserted. The unknown /new is
    // not added.
    cache.prune({QStringLiteral("/d"), QStringLiteral("/b"), QStringLiteral("/new")});
    EXPECT_EQ(keys(cache), (QStringList{"/b", "/d"}));
    EXPECT_EQ(cache.find(QStringLiteral("/a")), nullptr);
    ASSERT_NE(cache.find(QStringLiteral("/d")), nullptr);
    // A pruned path has lost its place, so inserting it again appends it, unlike replacing an
    // entry that is still there.
    cache.insert(QStringLiteral("/a"), entry(QStringLiteral("/a"), 2));
    EXPECT_EQ(keys(cache), (QStringList{"/b", "/d", "/a"}));
}

TEST_F(MetadataCacheTest, ScheduledSavesCollapseIntoOne) {
    int saves = 0;
    QObject::connect(&cache, &MetadataCache::saved, [&] { ++saves; });
    for (int n = 0; n < 5; ++n) {
        cache.insert(QStringLiteral("/%1").arg(n), entry(QStringLiteral("/%1").arg(n), n));
        cache.scheduleSave();
    }
    // No events have been processed yet, so the save is still waiting and the file cannot exist.
    EXPECT_TRUE(cache.savePending());
    EXPECT_FALSE(QFile::exists(file()));
    ASSERT_TRUE(harmora::test::processEventsUntil([&] { return saves > 0; }));
    EXPECT_EQ(saves, 1);
    // The single save must hold all five entries, including the four inserted after the first
    // scheduleSave call.
    MetadataCache again(file());
    QCoro::waitFor(again.load());
    EXPECT_EQ(again.size(), 5);
}

// A long build keeps the encoded text and hands over only what changed: each save must still
// write what a whole encoding of the entries would.
TEST_F(MetadataCacheTest, SavesThatEncodeOnlyTheChangesWriteTheWholeCache) {
    const auto put = [&](const char* p, std::int64_t mtime, const char* title = "T") {
        cache.insert(QLatin1String(p), entry(QLatin1String(p), mtime, QLatin1String(title)));
    };
    // The steps share one cache and run in order, so each starts from the entries and kept text
    // the previous one left. Reordering them changes what is covered: the replace of /b, for
    // example, needs the prune before it.
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"first save", [&] { put("/a", 1), put("/b", 2), put("/c", 3); }},
        {"a replaced and two added", [&] { put("/a", 9, "A2"), put("/d", 4), put("/e", 5); }},
        {"the same entry twice", [&] { put("/d", 6), put("/d", 7, "D3"); }},
        {"nothing changed", [] {}},
        {"pruned, then one added", [&] { cache.prune({"/e", "/b", "/d"}), put("/f", 8); }},
        {"a replace after the prune", [&] { put("/b", 10, "B2"); }},
        {"cleared and refilled", [&] { cache.clear(), put("/z", 1); }},
        {"cleared and refilled with many, then one replaced",
         [&] {
             cache.clear();
             for (int n = 0; n < 300; ++n)
                 cache.insert(QStringLiteral("/many/%1").arg(n), entry(QStringLiteral("/many/%1").arg(n), n));
             put("/many/7", 99, "Seven");
         }},
    };
    // Switched on before the first save, so later saves have kept text to build on.
    cache.setKeepEncoding(true);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change();
        QCoro::waitFor(cache.save());
        // encode() works from the entries alone, which makes it an independent reference for the
        // incrementally built file.
        EXPECT_EQ(readFileBytes(file()), MetadataCache::encode(cache.entries()));
    }
    // Dropping the kept text changes nothing on disk either.
    cache.setKeepEncoding(false);
    put("/y", 2);
    QCoro::waitFor(cache.save());
    EXPECT_EQ(readFileBytes(file()), MetadataCache::encode(cache.entries()));
}

// The parent folders do not exist, so the write cannot succeed. The save must still finish without
// throwing, and the entry stays in memory.
TEST_F(MetadataCacheTest, AFailedSaveKeepsTheEntriesAndReportsNoSuccessOnDisk) {
    MetadataCache unwritable(dir.filePath(QStringLiteral("no/such/folder/metadata_cache.json")));
    unwritable.insert(QStringLiteral("/a"), entry(QStringLiteral("/a"), 1));
    QCoro::waitFor(unwritable.save());
    EXPECT_EQ(unwritable.size(), 1);
    EXPECT_FALSE(QFile::exists(unwritable.filePath()));
}

// A process killed while it rewrites the file leaves the old or the new contents, never a mix.
TEST_F(MetadataCacheTest, AKilledWriterLeavesAWholeFile) {
    // Many entries make a larger file and so widen the window in which the kill can land during a
    // write.
    for (int n = 0; n < 2000; ++n)
        cache.insert(QStringLiteral("/music/%1.flac").arg(n), entry(QStringLiteral("/music/%1.flac").arg(n), n));
    QCoro::waitFor(cache.save());
    for (int round = 0; round < 5; ++round) {
        // Read again each round, as the last child changed the file. If that child was killed
        // after gen 1, the new child's first write is identical and the wait below ends at gen 2.
        const QByteArray before = readFileBytes(file());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must never return into the test runner: it loops until it is killed or leaves
        // through _exit.
        if (child == 0) {
            // Generation 1 writes 2010 entries, generation 2 writes 2020, and so on.
            for (int gen = 1;; ++gen) {
                // Different sizes, so a torn write would show.
                MetadataCache writer(file());
                for (int n = 0; n < 2000 + gen * 10; ++n)
                    writer.insert(QStringLiteral("/music/%1.flac").arg(n),
                                  entry(QStringLiteral("/music/%1.flac").arg(n), gen));
                try {
                    harmora::replaceFileAtomically(file(), MetadataCache::encode(writer.entries()));
                } catch (...) {
                    // _exit skips destructors and exit handlers, so the child does not remove the
                    // temporary folder it shares with the parent. Its normal exit then fails the
                    // WIFSIGNALED check.
                    _exit(1);
                }
            }
        }
        // Kill it once it has replaced the file at least once, mid-way through a later write.
        ASSERT_TRUE(harmora::test::processEventsUntil([&] { return readFileBytes(file()) != before; }));
        ::kill(child, SIGKILL);
        // Waiting for the child ensures that it has stopped writing before the reader opens the
        // file.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        MetadataCache reader(file());
        QCoro::waitFor(reader.load());
        // A torn file would not parse, leaving this new cache with 0 entries and a damaged copy in
        // the folder.
        EXPECT_GE(reader.size(), 2000);
        EXPECT_TRUE(damagedCopies(dir.path()).isEmpty());
    }
}

}  // namespace
