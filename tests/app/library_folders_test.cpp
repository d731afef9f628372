// The library holder's start-up load and its music folders: the snapshot hand-over, folder
// operations, bookmarks and the folder watch.
#include "library_provider_fixture.h"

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

    // The next start reads the database, with one cache entry per song at the file's time.
    lib.reset();
    LibraryProvider::filteredSongList()->clear();
    QFile::remove(docs + QStringLiteral("/localLibrary.json"));
    QFile::remove(supportDirectory() + QStringLiteral("/localLibrary.json"));
    start();
    ASSERT_EQ(titles(), QStringList{QStringLiteral("S")});
    EXPECT_EQ(lib->lists().allSongList.front()->platform, QStringLiteral("linux"));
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

TEST_F(LibraryProviderTest, ABookmarkOfADeletedFolderIsDroppedForTheRunAndReportedOnce) {
    const QString other = xdg->path() + QStringLiteral("/Other");
    QDir().mkpath(other);
    start();
    addMusicFolder();
    ASSERT_TRUE(test::runTask(lib->addFolderPath(other)));
    QDir(other).removeRecursively();
    file(QStringLiteral("a.mp3"));
    lib->setShowFoldersDialog(false);
    build();
    EXPECT_TRUE(lib->bookmarkAccessLost());
    EXPECT_TRUE(lib->showFoldersDialog());
    EXPECT_EQ(lib->folderPaths(), QStringList{music});
    EXPECT_FALSE(lines.filter(QStringLiteral("Failed to resolve bookmark: ")).isEmpty());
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

}  // namespace
}  // namespace harmora::app::library_test
