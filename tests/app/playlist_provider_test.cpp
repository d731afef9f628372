/*
 * Drives the playlist store against a real file in a temporary folder. A store loads its file
 * through the event loop, edits change the lists in memory, and a flush or the store's end brings
 * them to disk, so the tests flush before they read the file. Destroying a store and opening
 * another on the same folder plays the part of a restart. Console output is captured around the
 * load, because that is when a missing, damaged or unreadable file is reported. The last tests put
 * edits and reads in the way of loading and saving.
 */
#include "providers/playlist_provider.h"
#include "app_test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace harmora::app;
using harmora::test::readFileBytes;
using harmora::test::writeFileBytes;

namespace {

// Each call gives a new object, so two songs with the same path are equal by path but not by
// pointer. Several tests rely on that difference.
SongPtr makeSong(const QString& path) {
    auto song = std::make_shared<Song>();
    song->trackName = QFileInfo(path).baseName();
    song->path = path;
    song->platform = QStringLiteral("linux");
    return song;
}

// The names come in the store's own order, so comparing with this list checks the position of each
// playlist as well.
QStringList names(const PlaylistProvider& store) {
    QStringList list;
    for (const PlaylistPtr& p : store.playlists()) list.append(p->name);
    return list;
}

// Songs read from the file are new objects, so lists are compared by path and not by pointer.
QStringList paths(const SongList& songs) {
    QStringList list;
    for (const SongPtr& s : songs) list.append(s->path);
    return list;
}

class PlaylistProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }

    // The name has to match the one the store uses inside its folder, since the tests write and
    // read the file behind the store's back.
    QString file() const { return dir.filePath(QStringLiteral("playlists.json")); }

    // A store on `dir` as at the start of a run, loaded; `notifications` counts changed() from birth.
    std::unique_ptr<PlaylistProvider> open(int* notifications = nullptr) {
        auto store = std::make_unique<PlaylistProvider>(dir.path());
        // The handler keeps the caller's pointer, so the counter has to outlive the store. The
        // tests declare it first, which makes it the last to go.
        if (notifications) {
            *notifications = 0;
            // Connected before the event loop runs, so a changed() sent while the load is being
            // finished is counted too.
            QObject::connect(store.get(), &PlaylistProvider::changed, [notifications] { ++*notifications; });
        }
        // ASSERT can't be used in a function that returns a value, so after a timeout the caller
        // gets a store that is still loading.
        EXPECT_TRUE(harmora::test::processEventsUntil([&] { return !store->isLoading(); }));
        return store;
    }

    Json stored(PlaylistProvider& store) {
        // Saves are not done on the spot. Without the flush the file could still hold the state
        // before the last edit.
        store.flush();
        return Json::parse(readFileBytes(file()).toStdString());
    }

    // A store reads the file when it loads, so this has to come before open() to have an effect.
    void writePlaylists(const char* json) { writeFileBytes(file(), json); }

    // A new folder for each test, deleted with its contents when the fixture goes. The stores are
    // locals of the tests and are gone by then.
    QTemporaryDir dir;
};

TEST_F(PlaylistProviderTest, FirstRunHoldsOnlyTheFavoritesAndWritesAtTheFirstEdit) {
    int notified = 0;
    testing::internal::CaptureStdout();
    auto store = open(&notified);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "No playlists file found at " + file().toStdString() + "\n");
    EXPECT_EQ(names(*store), QStringList{QStringLiteral("My Favorites")});
    EXPECT_EQ(store->favorites(), store->playlists()[0]);
    // Creating the favourites is not announced as a change, and the flush below finds nothing to
    // save.
    EXPECT_EQ(notified, 0);
    store->flush();
    EXPECT_FALSE(QFileInfo::exists(file()));

    ASSERT_TRUE(store->newPlaylist(QStringLiteral("Road")));
    // Compared as text, so the key order, the compact form and the place of the favourites before
    // the new playlist are all fixed here.
    EXPECT_EQ(stored(*store).dump(), R"([{"name":"My Favorites","songList":[],"type":"playlist"},)"
                                     R"({"name":"Road","songList":[],"type":"playlist"}])");
}

TEST_F(PlaylistProviderTest, FavoritesAreCreatedLastQuietlyAndMovedFirstAtTheNextLoad) {
    writePlaylists(R"([{"name": "A", "songList": [], "type": "playlist"},
                       {"name": "B", "songList": [], "type": "playlist"}])");
    int notified = 0;
    auto store = open(&notified);
    EXPECT_EQ(names(*store), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("My Favorites")}));
    EXPECT_EQ(notified, 0);
    store->flush();
    const QByteArray untouched = readFileBytes(file());
    EXPECT_TRUE(untouched.contains("\"B\"") && !untouched.contains("My Favorites"));  // no save on load

    // The two edits lead to a save in the order A, B, My Favorites, C, which the next load has to
    // rearrange.
    store->toggleLike(makeSong(QStringLiteral("/m/liked.mp3")));
    store->newPlaylist(QStringLiteral("C"));
    // There is no flush here, so the test also relies on the store writing its pending edits when
    // it is destroyed.
    store.reset();

    store = open(&notified);
    EXPECT_EQ(names(*store), QStringList({QStringLiteral("My Favorites"), QStringLiteral("A"), QStringLiteral("B"),
                                          QStringLiteral("C")}));
    // open() set the counter back to zero, so this single notification belongs to the second load,
    // the one that moved the favourites.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(paths(*store->favorites()->songList), QStringList{QStringLiteral("/m/liked.mp3")});
}

TEST_F(PlaylistProviderTest, NewPlaylistNamesAreTrimmedAndCaseSensitive) {
    int notified = 0;
    auto store = open(&notified);
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {{"  Road trip \t", true}, {"Road trip", false}, {" Road trip", false},
                 {"road trip", true},      {"Road  trip", true}, {"My Favorites", false}};
    // The cases build on each other: "Road trip" is refused because the trimmed first case already
    // took that name. The three accepted names give the three notifications below, while inner
    // spaces and letter case count as differences.
    for (const Case& c : cases) EXPECT_EQ(store->newPlaylist(QString::fromUtf8(c.name)), c.accepted) << c.name;
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(names(*store), QStringList({QStringLiteral("My Favorites"), QStringLiteral("Road trip"),
                                          QStringLiteral("road trip"), QStringLiteral("Road  trip")}));
    EXPECT_EQ(stored(*store).size(), 4u);
}

TEST_F(PlaylistProviderTest, RenameFollowsTheNewPlaylistRulesAndKeepsTheSongs) {
    writePlaylists(R"([{"name": "My Favorites", "songList": [], "type": "playlist"},
                       {"name": "Road", "songList": [{"path": "/m/a.mp3", "trackName": "a"}], "type": "playlist"},
                       {"name": "Night", "songList": [], "type": "playlist"}])");
    int notified = 0;
    auto store = open(&notified);
    const PlaylistPtr road = store->playlists()[1];
    // The load may notify as well, so the renames are counted from here.
    const int loaded = notified;
    struct Case {
        const char* name;
        bool accepted;
        const char* after;
    } cases[] = {
        {"Night", false, "Road"},          // taken by another
        {"   ", false, "Road"},            // nothing left once trimmed
        {"My Favorites", false, "Road"},   // the favourites' name
        {"Road", true, "Road"},            // its own name: nothing to do
        {"  Long Road ", true, "Long Road"},
        {"night", true, "night"},          // names are case-sensitive
    };
    // The cases run in sequence on one playlist, so each "after" is also the name the next case
    // starts from.
    for (const Case& c : cases) {
        EXPECT_EQ(store->renamePlaylist(road, QString::fromUtf8(c.name)), c.accepted) << c.name;
        EXPECT_EQ(road->name, QString::fromUtf8(c.after)) << c.name;
    }
    // the favourites keep their name: the file finds them by it
    EXPECT_FALSE(store->renamePlaylist(store->favorites(), QStringLiteral("Loved")));
    // Four renames return true or false without a change, and just "Long Road" and "night" notify.
    // Giving a playlist its own name counts as accepted but is not an edit.
    EXPECT_EQ(notified - loaded, 2);

    store.reset();
    store = open(&notified);
    EXPECT_EQ(names(*store), QStringList({QStringLiteral("My Favorites"), QStringLiteral("night"), QStringLiteral("Night")}));
    EXPECT_EQ(paths(*store->playlists()[1]->songList), QStringList{QStringLiteral("/m/a.mp3")});
}

TEST_F(PlaylistProviderTest, MoveSongUsesGapIndexes) {
    // For three songs "to" names one of the gaps 0 to 3, counted before the song is taken out.
    // From 0 to 2, removing a shifts the gap down to 1, which gives b a c. From 1 to 1 or 2 is the
    // gap on either side of b, so nothing moves. Indexes outside the list leave it unchanged.
    struct Case {
        int from, to;
        const char* expected;
    } cases[] = {{2, 0, "c a b"}, {0, 3, "b c a"}, {1, 1, "a b c"}, {1, 2, "a b c"},
                 {0, 2, "b a c"}, {3, 0, "a b c"}, {0, 4, "a b c"}, {-1, 0, "a b c"}};
    auto store = open();
    store->newPlaylist(QStringLiteral("P"));
    const PlaylistPtr playlist = store->playlists().back();
    // moveSong() takes no playlist argument. It works on the one that is being shown.
    store->showPlaylist(playlist);
    for (const Case& c : cases) {
        *playlist->songList = {makeSong(QStringLiteral("a")), makeSong(QStringLiteral("b")),
                               makeSong(QStringLiteral("c"))};
        store->moveSong(c.from, c.to);
        EXPECT_EQ(paths(*playlist->songList).join(QLatin1Char(' ')).toStdString(), c.expected)
            << "moveSong(" << c.from << ", " << c.to << ")";
    }
    // The last case left a b c, so this move brings c to the front, and the file shows that a move
    // is saved. Entry 0 in the file is the favourites, hence the index 1.
    store->moveSong(2, 0);
    EXPECT_EQ(stored(*store)[1]["songList"][0]["path"], "c");
}

TEST_F(PlaylistProviderTest, ToggleLikeTwiceRestoresTheFavoritesAndSavesBoth) {
    int notified = 0;
    auto store = open(&notified);
    const SongPtr song = makeSong(QStringLiteral("/m/a.mp3"));
    store->toggleLike(song);
    EXPECT_TRUE(store->favoritesInclude(song));
    // The file is read after each toggle, so the removal has to be saved just as the addition was.
    EXPECT_EQ(stored(*store)[0]["songList"].size(), 1u);
    store->toggleLike(song);
    EXPECT_FALSE(store->favoritesInclude(song));
    EXPECT_EQ(stored(*store)[0]["songList"].size(), 0u);
    EXPECT_EQ(notified, 2);
}

TEST_F(PlaylistProviderTest, ASongLikedInAnEarlierRunIsStillLiked) {
    auto store = open();
    store->toggleLike(makeSong(QStringLiteral("/m/a.mp3")));
    store.reset();

    store = open();
    // The library's record of the file is a different object from the one read from the file.
    const SongPtr libraryRecord = makeSong(QStringLiteral("/m/a.mp3"));
    // Likes are matched by path. A comparison of pointers would show the song as not liked after a
    // restart, and the toggle below would add it a second time instead of removing it.
    EXPECT_TRUE(store->favoritesInclude(libraryRecord));
    store->toggleLike(libraryRecord);
    EXPECT_FALSE(store->favoritesInclude(libraryRecord));
    EXPECT_TRUE(store->favorites()->songList->empty());
}

TEST_F(PlaylistProviderTest, AddingASongTwiceChangesNothingAndDoesNotSave) {
    int notified = 0;
    auto store = open(&notified);
    store->newPlaylist(QStringLiteral("P"));
    const SongPtr song = makeSong(QStringLiteral("/m/a.mp3"));
    store->addSongtoPlaylist(QStringLiteral("P"), song);
    EXPECT_EQ(stored(*store)[1]["songList"].size(), 1u);
    writeFileBytes(file(), "marker");  // any save from here on would replace it
    // The song is already in the list, so neither the list nor the file may change. The flush
    // would bring out any save that was wrongly queued.
    store->addSongtoPlaylist(QStringLiteral("P"), song);
    store->flush();
    EXPECT_EQ(readFileBytes(file()), QByteArray("marker"));
    EXPECT_EQ(store->playlists()[1]->songList->size(), 1u);
    EXPECT_EQ(notified, 1);  // only newPlaylist notified
}

TEST_F(PlaylistProviderTest, RemoveSongTakesTheVeryRecordFirst) {
    auto store = open();
    store->newPlaylist(QStringLiteral("P"));
    const PlaylistPtr playlist = store->playlists()[1];
    const SongPtr first = makeSong(QStringLiteral("/m/a.mp3"));
    const SongPtr second = makeSong(QStringLiteral("/m/a.mp3"));
    *playlist->songList = {first, makeSong(QStringLiteral("/m/b.mp3")), second};
    // Both records have the same path. Removing by path alone would take the one at index 0, so
    // the check below that "first" is still there tells the two apart.
    store->removeSongFromPlaylist(second, playlist);
    ASSERT_EQ(playlist->songList->size(), 2u);
    EXPECT_EQ((*playlist->songList)[0], first);
    EXPECT_EQ(stored(*store)[1]["songList"].size(), 2u);
}

TEST_F(PlaylistProviderTest, UnknownOrMissingTypeLoadsAsPlaylist) {
    writePlaylists(R"([{"name": "A", "songList": [], "type": "smart"},
                       {"name": "B", "songList": []},
                       {"name": "C", "songList": [], "type": "album"}])");
    auto store = open();
    // Three from the file plus the favourites, which are added at the end and so leave the indexes
    // 0 to 2 as in the file.
    ASSERT_EQ(store->playlists().size(), 4u);
    EXPECT_EQ(store->playlists()[0]->type, PlaylistType::playlist);
    EXPECT_EQ(store->playlists()[1]->type, PlaylistType::playlist);
    EXPECT_EQ(store->playlists()[2]->type, PlaylistType::album);
}

TEST_F(PlaylistProviderTest, DamagedFileIsKeptAsideAndTheStoreStartsWithTheFavorites) {
    // In turn: text that breaks off, an object where the list should be, an entry that is no
    // playlist beside a good one, and an albumId that is a string. One bad entry is enough to set
    // the whole file aside, so "Good" is not loaded either.
    for (const char* content :
         {"[{\"name\": \"A\", \"songList\": [", R"({"name": "A", "songList": []})",
          R"([{"name": "Good", "songList": []}, 5])",
          R"([{"name": "A", "songList": [{"trackName": "T", "path": "/p", "albumId": "12"}]}])"}) {
        SCOPED_TRACE(content);
        writePlaylists(content);
        testing::internal::CaptureStdout();
        auto store = open();
        const std::string console = testing::internal::GetCapturedStdout();
        // rfind() with position 0 looks at the start of the text alone, so this asks whether the
        // output begins with the message.
        EXPECT_EQ(console.rfind("Failed to load playlists: ", 0), 0u) << console;
        EXPECT_EQ(names(*store), QStringList{QStringLiteral("My Favorites")});

        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("playlists.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readFileBytes(dir.filePath(kept[0])), QByteArray(content));
        EXPECT_NE(console.find("Kept the damaged playlists file as " + dir.filePath(kept[0]).toStdString()),
                  std::string::npos);
        // Removed so that the next round again finds exactly one kept file.
        QFile::remove(dir.filePath(kept[0]));

        store->newPlaylist(QStringLiteral("New"));
        // Once the damaged file has been moved aside, saving works as usual: the new file holds
        // the favourites and "New".
        EXPECT_EQ(stored(*store).size(), 2u);
    }
}

// A read error says nothing about the contents: the file must survive the run as it was.
TEST_F(PlaylistProviderTest, AFileThatCannotBeReadIsLeftInPlaceAndNotWrittenOver) {
    // Both fail for root too: a folder where the file should be, and a file whose read gives EIO.
    const struct {
        const char* name;
        // Sets up the obstacle at the path of the playlists file, and "intact" later checks that
        // the same obstacle is still there.
        std::function<void()> make;
        std::function<bool()> intact;
    } cases[] = {
        {"folder", [&] { QDir().mkpath(file()); }, [&] { return QFileInfo(file()).isDir(); }},
        {"read error", [&] { ASSERT_EQ(::symlink("/proc/self/mem", QFile::encodeName(file()).constData()), 0); },
         [&] { return QFileInfo(file()).symLinkTarget() == QStringLiteral("/proc/self/mem"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        testing::internal::CaptureStdout();
        auto store = open();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find("cannot be read"), std::string::npos) << console;
        // One line of output means that the failure was reported once, with no second message
        // about a file kept aside.
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_EQ(names(*store), QStringList{QStringLiteral("My Favorites")});

        // Edits work in memory; none of them reaches the disk.
        ASSERT_TRUE(store->newPlaylist(QStringLiteral("Road")));
        store->toggleLike(makeSong(QStringLiteral("/m/a.flac")));
        EXPECT_TRUE(store->favoritesInclude(makeSong(QStringLiteral("/m/a.flac"))));
        store->flush();
        EXPECT_TRUE(c.intact());
        EXPECT_FALSE(QFileInfo::exists(file() + QStringLiteral(".tmp")));
        // The name filter is used with all kinds of entries, because a folder or a link that had
        // been moved aside would not count as a plain file.
        EXPECT_TRUE(QDir(dir.path())
                        .entryList({QStringLiteral("playlists.json.damaged-*")}, QDir::AllEntries | QDir::System)
                        .isEmpty());
        // The store has to go before the obstacle does. Otherwise a late save could create the
        // file and stand in the way of the next case.
        store.reset();
        // A folder needs the recursive removal. For the link, QFile::remove() deletes the link
        // itself and not what it points to.
        if (QFileInfo(file()).isDir()) QDir(file()).removeRecursively();
        else QFile::remove(file());
    }
}

TEST_F(PlaylistProviderTest, BytesAfterANulMakeTheFileDamaged) {
    // The lengths are given because a QByteArray made from a plain literal stops at the first NUL.
    // The first list has 31 characters, so with the NUL it makes 32, and with the second list 63.
    const QByteArray cases[] = {
        QByteArray("[{\"name\": \"A\", \"songList\": []}]\0[{\"name\": \"B\", \"songList\": []}]", 63),
        QByteArray("[{\"name\": \"A\", \"songList\": []}]\0", 32),
        QByteArray("[{\"name\": \"A\0B\", \"songList\": []}]", 33),
    };
    for (const QByteArray& content : cases) {
        // Percent-encoding makes the NUL visible as %00 in the trace, where the raw byte could cut
        // the text short.
        SCOPED_TRACE(content.toPercentEncoding().toStdString());
        writeFileBytes(file(), content);
        testing::internal::CaptureStdout();
        auto store = open();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console.rfind("Failed to load playlists: ", 0), 0u) << console;
        EXPECT_EQ(names(*store), QStringList{QStringLiteral("My Favorites")});
        const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("playlists.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        // The kept file must have every byte, including those after the NUL.
        EXPECT_EQ(readFileBytes(dir.filePath(kept[0])), content);
        QFile::remove(dir.filePath(kept[0]));
    }
}

TEST_F(PlaylistProviderTest, EditsDuringTheLoadKeepTheFilesPlaylists) {
    writePlaylists(R"([{"name": "A", "songList": []}, {"name": "My Favorites", "songList": []}])");
    auto store = std::make_unique<PlaylistProvider>(dir.path());
    // No events have been processed since the store was built, so the load can't have been
    // completed and the edit below really falls into it.
    ASSERT_TRUE(store->isLoading());
    store->newPlaylist(QStringLiteral("Early"));
    ASSERT_TRUE(harmora::test::processEventsUntil([&] { return !store->isLoading(); }));
    // The early playlist stays ahead of A, which comes from the file, and the favourites go first
    // although the file has them last.
    EXPECT_EQ(names(*store),
              QStringList({QStringLiteral("My Favorites"), QStringLiteral("Early"), QStringLiteral("A")}));
    // The edit's save waited for the load, so the file lost nothing.
    EXPECT_EQ(stored(*store).size(), 3u);
}

TEST_F(PlaylistProviderTest, ManyQuickEditsEndWithTheLastStateAndNeverATornFile) {
    auto store = open();
    store->newPlaylist(QStringLiteral("seed"));
    // The file has to exist before the reader starts, since a failed open counts as an error
    // there.
    store->flush();

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    // The thread uses locals by reference, so it has to be joined before they go out of scope.
    std::thread reader([&] {
        while (!stop) {
            // Opened anew on each pass, so that the reader sees whichever file currently has the
            // name, and not an old one held open.
            QFile f(file());
            if (!f.open(QIODevice::ReadOnly)) {
                ++bad;  // the file must never be missing while it is replaced
                continue;
            }
            // With exceptions turned off a torn file gives a discarded value. A throw that left
            // the thread would end the whole test program.
            const Json doc = Json::parse(f.readAll().toStdString(), nullptr, false);
            if (doc.is_discarded() || !doc.is_array() || doc.empty()) ++bad;
            ++reads;
        }
    });
    for (int n = 0; n < 300; ++n) {
        const QString name = QStringLiteral("P%1").arg(n);
        store->newPlaylist(name);
        store->addSongtoPlaylist(name, makeSong(QStringLiteral("/m/%1.mp3").arg(n)));
        // The modulus makes likes go on and off again. Over 300 rounds the songs 0 to 5 are
        // toggled 43 times and end up liked, while song 6 is toggled 42 times and does not.
        store->toggleLike(makeSong(QStringLiteral("/m/%1.mp3").arg(n % 7)));
    }
    // Flushed before the reader is stopped, so the last replacement of the file is watched too.
    store->flush();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Without this, a reader that had never got hold of the file could pass as having found
    // nothing wrong.
    EXPECT_GT(reads.load(), 0);

    Json expected = Json::array();
    for (const PlaylistPtr& p : store->playlists()) expected.push_back(p->toJson());
    // Compares the file with the lists in memory, so a save that overtook a later one would show
    // up here.
    EXPECT_EQ(stored(*store), expected);
    EXPECT_FALSE(QFileInfo::exists(file() + QStringLiteral(".tmp")));

    const QStringList before = names(*store);
    // The reload checks that the order of all 302 playlists survives: the favourites, "seed" and
    // the 300 from the loop.
    store.reset();
    store = open();
    EXPECT_EQ(names(*store), before);
}

}  // namespace
