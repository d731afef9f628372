// The library holder's start-up load and its music folders: the snapshot hand-over, folder
// operations, bookmarks and the folder watch.
#include "library_provider_fixture.h"
#include "providers/library_folders_qml.h"

#include <QAbstractItemModelTester>

namespace harmora::app::library_test {
namespace {

TEST_F(LibraryProviderTest, SnapshotInTheDocumentsFolderIsHandedToTheDatabase) {
    const QString docs = xdg->path() + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    const QString songPath = file(QStringLiteral("s.mp3"));
    Json snap = Json::object();
    snap["allSongList"] = Json::array({Json{{"trackName", "S"}, {"path", songPath.toStdString()}, {"genre", "Jazz"}}});
    snap["artistList"] = Json::array({Json{{"name", "Ann"}}});
    snap["genres"] = Json::array({"Jazz"});
    snap["albums"] = Json::array({Json{{"albumName", "Al"}, {"artistNames", "Ann"}}});
    test::writeFileBytes(docs + QStringLiteral("/localLibrary.json"), QByteArray::fromStdString(snap.dump()));
    Preferences::setLastSongPath(songPath);
    start();
    EXPECT_TRUE(QFile::exists(supportDirectory() + QStringLiteral("/localLibrary.json")));
    ASSERT_EQ(titles(), QStringList{QStringLiteral("S")});
    EXPECT_EQ(lib->lists().allSongList.front()->platform, QStringLiteral("linux"));
    EXPECT_EQ(lib->lists().genres, QStringList{QStringLiteral("Jazz")});
    EXPECT_EQ(lib->lists().albums.size(), 1u);
    EXPECT_EQ(lib->songCount(), 1);
    EXPECT_EQ(rows(), 1);
    ASSERT_TRUE(PlayerProvider::i()->currentSong);
    EXPECT_EQ(PlayerProvider::i()->currentSong->path, songPath);

    // The next start reads the database. Its rows stand for the cache: nothing is held twice
    // while the library is idle, and the next build takes the song from them without a read,
    // with one cache entry per song at the file's time.
    lib.reset();
    LibraryProvider::filteredSongList()->clear();
    QFile::remove(docs + QStringLiteral("/localLibrary.json"));
    QFile::remove(supportDirectory() + QStringLiteral("/localLibrary.json"));
    start();
    ASSERT_EQ(titles(), QStringList{QStringLiteral("S")});
    EXPECT_EQ(lib->lists().allSongList.front()->platform, QStringLiteral("linux"));
    EXPECT_EQ(lib->metadataCache().size(), 0);
    addMusicFolder();
    build(true);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("S")});
    EXPECT_EQ(lib->readFiles(), 0);
    EXPECT_EQ(lib->cacheHits(), 1);
    const auto* entry = lib->metadataCache().find(songPath);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mtimeMs, QFileInfo(songPath).lastModified().toMSecsSinceEpoch());
}

TEST_F(LibraryProviderTest, AStartFromTheDatabaseShowsEveryAlbum) {
    const auto track = [](const QString& title, const QString& album, const QString& artist, const QString& genre) {
        auto s = std::make_shared<Song>();
        s->path = QStringLiteral("/music/") + title + QStringLiteral(".flac");
        s->trackName = title;
        s->albumName = album;
        s->artistNames = artist;
        s->genre = genre;
        s->platform = QStringLiteral("linux");
        return DbTrack{s, 1, 1};
    };
    ASSERT_TRUE(test::runTask([](LibraryDatabase& d, std::vector<DbTrack> rows) -> QCoro::Task<> {
        auto writing = d.upsertTracks(std::move(rows));
        co_await std::move(writing);
    }(*db, {track(QStringLiteral("a"), QStringLiteral("L1"), QStringLiteral("X"), QStringLiteral("Rock")),
            track(QStringLiteral("b"), QStringLiteral("L1"), QStringLiteral("X"), QStringLiteral("Rock")),
            track(QStringLiteral("c"), QStringLiteral("L2"), QStringLiteral("Y"), QStringLiteral("Jazz"))})));
    start();
    ASSERT_EQ(lib->lists().albums.size(), 2u);
    EXPECT_EQ(lib->lists().filteredAlbums, lib->lists().albums);
    EXPECT_EQ(lib->albumsModel()->rowCount(), 2);
    EXPECT_EQ(lib->artistsModel()->rowCount(), 2);

    // a genre and back to all
    ASSERT_TRUE(test::runTask(lib->filterByGenre(QStringLiteral("Jazz"))));
    EXPECT_EQ(lib->albumsModel()->rowCount(), 1);
    EXPECT_EQ(lib->artistsModel()->rowCount(), 1);
    ASSERT_TRUE(test::runTask(lib->filterByGenre(QStringLiteral("All"))));
    EXPECT_EQ(lib->albumsModel()->rowCount(), 2);
    EXPECT_EQ(lib->artistsModel()->rowCount(), 2);
}

TEST_F(LibraryProviderTest, ADamagedSnapshotKeepsWhatWasReadAndWritesNothing) {
    Json snap = Json::object();
    snap["allSongList"] = Json::array({Json{{"trackName", "S"}, {"path", "/nowhere/s.mp3"}}});
    snap["artistList"] = Json::array();
    snap["genres"] = Json::array();
    test::writeFileBytes(supportDirectory() + QStringLiteral("/localLibrary.json"),
                         QByteArray::fromStdString(snap.dump()));
    start();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("S")});
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(lines.filter(QStringLiteral("ERROR (readLibraryFile): ")).isEmpty());
}

TEST_F(LibraryProviderTest, FolderOperations) {
    start();
    EXPECT_TRUE(lib->showFoldersDialog());
    auto picker = std::make_shared<FixedPicker>();
    lib->setFolderPicker(picker);
    ASSERT_TRUE(test::runTask(lib->pickFolder()));  // cancelled
    EXPECT_TRUE(lib->folderPaths().isEmpty());

    picker->answer = music;
    ASSERT_TRUE(test::runTask(lib->pickFolder()));
    EXPECT_EQ(lib->folderPaths(), QStringList{music});
    EXPECT_EQ(Preferences::folderPaths(), QStringList{music});
    EXPECT_EQ(Preferences::bookmarks().size(), 1);
    EXPECT_FALSE(lib->showFoldersDialog());
    waitIdle();  // the delayed changed-only build
    EXPECT_EQ(starts(QStringLiteral("true")), 1);

    lines.clear();
    ASSERT_TRUE(test::runTask(lib->addFolderPath(music)));  // already there
    EXPECT_EQ(lib->folderPaths(), QStringList{music});
    spin(int(kTiming.newFolder.count()) * 4);  // no build may follow
    EXPECT_EQ(starts(QStringLiteral("true")) + starts(QStringLiteral("false")), 0);

    lib->removeFolder(music);
    EXPECT_TRUE(lib->folderPaths().isEmpty());
    EXPECT_TRUE(lib->showFoldersDialog());
    EXPECT_TRUE(lib->libraryReady());
    EXPECT_EQ(lib->songCount(), 0);
    EXPECT_TRUE(test::processEventsUntil([] { return Preferences::bookmarks().isEmpty(); }));
}

// Music folders that come and go (a drive unplugged, a folder renamed away), step by step through
// real folders: after each, which songs play, which are kept unavailable, the missing folders and
// the notice, the database rows and the bookmarks.
TEST_F(LibraryProviderTest, FoldersThatComeAndGoKeepTheirSongs) {
    const QString root = xdg->path();
    const QString drive = root + QStringLiteral("/Drive"), third = root + QStringLiteral("/Third");
    for (const char* name : {"a.mp3", "d.mp3", "t.mp3"})
        reader->script(QLatin1String(name), tagsOf(QString(QLatin1Char(QChar::toUpper(uint(name[0])))), {"X"}, "L"));
    file(QStringLiteral("a.mp3"));
    QDir().mkpath(drive);
    QDir().mkpath(third);
    test::writeFileBytes(drive + QStringLiteral("/d.mp3"), QByteArray(64, 'x'));
    test::writeFileBytes(third + QStringLiteral("/t.mp3"), QByteArray(64, 'x'));
    start();
    addMusicFolder();
    ASSERT_TRUE(test::runTask(lib->addFolderPath(drive)));
    build();
    ASSERT_EQ(titles(), (QStringList{"A", "D"}));
    lib->setShowFoldersDialog(false);

    const auto move = [](const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().rename(from, to)) << from.toStdString();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList playable, unavailable, missing;
        int rows;
    };
    const std::vector<Step> steps{
        {"the drive is away during a build",
         [&] {
             move(drive, drive + QStringLiteral(".away"));
             build(true);
         },
         {"A"}, {"D"}, {drive}, 2},
        {"a start while it is away",
         [&] {
             lib.reset();
             start();
         },
         {"A"}, {"D"}, {drive}, 2},
        {"a folder added meanwhile",
         [&] {
             ASSERT_TRUE(test::runTask(addFolderAndRebuild(*lib, third)));
             waitIdle();
         },
         {"A", "T"}, {"D"}, {drive}, 3},
        {"that folder removed again",
         [&] {
             lib->removeFolder(third);
             waitIdle();
         },
         {"A"}, {"D"}, {drive}, 2},
        {"every folder away",
         [&] {
             move(music, music + QStringLiteral(".away"));
             build(true);
         },
         {}, {"A", "D"}, {music, drive}, 2},
        {"both back: their parent's watch starts the build",
         [&] {
             move(music + QStringLiteral(".away"), music);
             move(drive + QStringLiteral(".away"), drive);
             ASSERT_TRUE(test::processEventsUntil([&] { return lib->missingFolders().isEmpty(); }));
             waitIdle();
         },
         {"A", "D"}, {}, {}, 2},
        {"the drive's mount point left empty",
         [&] {
             move(drive + QStringLiteral("/d.mp3"), root + QStringLiteral("/d.mp3"));
             build(true);
         },
         {"A"}, {"D"}, {drive}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        QStringList playable, unavailable;
        for (const SongPtr& s : lib->lists().allSongList) (s->unavailable ? unavailable : playable) << s->trackName;
        playable.sort();
        unavailable.sort();
        EXPECT_EQ(playable, step.playable);
        EXPECT_EQ(unavailable, step.unavailable);
        EXPECT_EQ(lib->missingFolders(), step.missing);
        EXPECT_EQ(lib->bookmarkAccessLost(), !step.missing.isEmpty());
        EXPECT_EQ(rows(), step.rows);
        EXPECT_TRUE(lib->folderPaths().contains(drive));
        EXPECT_EQ(Preferences::bookmarks().size(), lib->folderPaths().size());
        for (const QString& folder : step.missing)
            EXPECT_EQ(LibraryProvider::missingFolderOf(folder + QStringLiteral("/x.mp3")), folder);
    }
    EXPECT_FALSE(lines.filter(QStringLiteral("Failed to resolve bookmark: ")).isEmpty());
}

// The notice of a missing folder shows once while it is away, and again after it came back and
// went away once more.
TEST_F(LibraryProviderTest, AMissingFolderIsReportedOncePerAbsence) {
    const QString other = xdg->path() + QStringLiteral("/Other");
    QDir().mkpath(other);
    start();
    addMusicFolder();
    ASSERT_TRUE(test::runTask(lib->addFolderPath(other)));
    file(QStringLiteral("a.mp3"));
    QDir().rename(other, other + QStringLiteral(".away"));
    lib->setShowFoldersDialog(false);
    build();
    EXPECT_TRUE(lib->bookmarkAccessLost());
    EXPECT_TRUE(lib->showFoldersDialog());
    lib->setShowFoldersDialog(false);
    build(true);
    EXPECT_FALSE(lib->showFoldersDialog());
    QDir().rename(other + QStringLiteral(".away"), other);
    build(true);
    EXPECT_FALSE(lib->bookmarkAccessLost());
    QDir().rename(other, other + QStringLiteral(".away"));
    build(true);
    EXPECT_TRUE(lib->showFoldersDialog());
    EXPECT_EQ(lib->folderPaths(), (QStringList{music, other}));
}

TEST_F(LibraryProviderTest, FolderChangesSettleIntoOneChangedOnlyBuild) {
    start();
    addMusicFolder();
    build();
    ASSERT_EQ(lib->watchedRoots(), QSet<QString>{music});
    lines.clear();
    file(QStringLiteral("one.mp3"));
    spin(int(kTiming.folderEvents.count()) / 3);  // within the wait for more changes: no build yet
    EXPECT_EQ(starts(QStringLiteral("true")), 0);
    file(QStringLiteral("two.mp3"));
    ASSERT_TRUE(test::processEventsUntil([&] { return starts(QStringLiteral("true")) == 1; }));
    waitIdle();
    spin(int(kTiming.folderEvents.count()) * 2);  // no second build may follow
    EXPECT_EQ(starts(QStringLiteral("true")), 1);
    EXPECT_EQ(lib->lists().allSongList.size(), 2u);

    // A change during a build: exactly one more changed-only build after it.
    lines.clear();
    auto running = lib->createLibrary(true);
    file(QStringLiteral("three.mp3"));
    ASSERT_TRUE(test::runTask(std::move(running)));
    waitIdle();
    spin(int(kTiming.folderEvents.count()) * 2);  // the watch's own build, had it not been merged
    waitIdle();
    EXPECT_EQ(starts(QStringLiteral("true")), 2);
    EXPECT_EQ(lib->lists().allSongList.size(), 3u);
}

// Adding a folder rebuilds the library around the song in the bar: it stays the same song, as
// the stored last song does, in this run or after a restart. Only when its file has gone does
// another song take its place, from its start, and that one is stored.
TEST_F(LibraryProviderTest, AddingAFolderKeepsTheCurrentSongUnlessItsFileIsGone) {
    struct Case {
        const char* what;
        bool restart;   // the song comes back as the stored last song of an earlier run
        bool fileGone;  // the song's file is deleted before the folder is added
    };
    const Case cases[] = {
        {"this run", false, false},
        {"next run", true, false},
        {"this run, the song's file gone", false, true},
        {"next run, the song's file gone", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const char* name : {"a", "m", "z"})
            reader->script(QString::fromLatin1(name) + QStringLiteral(".mp3"),
                           tagsOf(QString::fromLatin1(name).toUpper(), {QStringLiteral("X")}, QStringLiteral("L")));
        const QString a = file(QStringLiteral("a.mp3"));
        const QString m = file(QStringLiteral("m.mp3"));
        start();
        addMusicFolder();
        build();
        PlayerProvider::i()->currentSong = song(m);
        Preferences::setLastSongPath(m);
        Preferences::setLastSongTime(126);
        if (c.restart) {
            lib.reset();
            PlayerProvider::resetForTesting();
            start();
            ASSERT_TRUE(PlayerProvider::i()->currentSong);
            ASSERT_EQ(PlayerProvider::i()->currentSong->path, m);
            ASSERT_EQ(PlayerProvider::i()->resumeSeconds, 126);
        }
        PlayerProviderLinux* player = PlayerProvider::i();
        if (c.fileGone) {
            lib->_stopFolderWatchers();  // the build below is the only one
            QFile::remove(m);
        }
        const QString other = xdg->path() + QStringLiteral("/Other");
        QDir().mkpath(other);
        test::writeFileBytes(other + QStringLiteral("/z.mp3"), QByteArray(64, 'x'));
        host->calls.clear();
        ASSERT_TRUE(test::runTask(addFolderAndRebuild(*lib, other)));
        waitIdle();
        ASSERT_TRUE(player->currentSong);
        const QString expected = c.fileGone ? a : m;
        EXPECT_EQ(player->currentSong->path, expected);
        EXPECT_EQ(player->currentSong, song(expected));  // the library's own song, so liking it sticks
        EXPECT_EQ(Preferences::lastSongPath().value_or(QString()), expected);
        EXPECT_EQ(Preferences::lastSongTime(), c.fileGone ? 0 : 126);
        EXPECT_EQ(player->resumeSeconds, c.fileGone ? 0 : (c.restart ? 126 : 0));
        if (c.fileGone) {  // the engine leaves the old song
            EXPECT_EQ(host->count(QStringLiteral("setSource")), 1);
        }
    }
}

}  // namespace
}  // namespace harmora::app::library_test
