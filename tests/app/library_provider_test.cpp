// Building the library: songs, albums, artists and rows from the folders, one file at a time,
// and the models over the lists.
#include "library_provider_fixture.h"
#include "platform/sqlite.h"
#include "services/my_show_dialog.h"

#include <QAbstractItemModelTester>

#include <functional>
#include <iostream>

namespace harmora::app::library_test {
namespace {

TEST_F(LibraryProviderTest, BuildsSongsAlbumsArtistsAndRowsFromTheFolders) {
    // Genre "(13)" is an ID3v1 number in brackets, and 13 in that table is Pop, the name the song
    // ends up with.
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("Alpha"), {QStringLiteral("A"), QStringLiteral("B")},
                                                   QStringLiteral("One"), 1000, QStringLiteral("(13)")));
    // The empty album makes the build use the name of the file's folder, Live.
    reader->script(QStringLiteral("b.FLAC"), tagsOf(QStringLiteral("Beta"), {QStringLiteral("C")}, QString()));
    // Without a title the song is called after its file, "c", and without artists its album is
    // listed under <unknown>. The mixed-case extension also shows that case does not matter.
    reader->script(QStringLiteral("c.Mp3"), tagsOf(QString(), {}, QStringLiteral("Two")));
    file(QStringLiteral("x/a.mp3"));
    file(QStringLiteral("Live/b.FLAC"));
    file(QStringLiteral("c.Mp3"));
    // Neither this file nor the empty one below is counted: the first has an extension the scan
    // does not take, the second has no bytes.
    file(QStringLiteral("d.mp4"));
    file(QStringLiteral("empty.mp3"), {});
    // Links are neither followed nor listed, to a file or to a folder elsewhere.
    const QString elsewhere = xdg->path() + QStringLiteral("/Elsewhere");
    QDir().mkpath(elsewhere);
    test::writeFileBytes(elsewhere + QStringLiteral("/z.mp3"), QByteArray(64, 'x'));
    // QFile::link takes the existing target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(elsewhere, music + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(music + QStringLiteral("/x/a.mp3"), music + QStringLiteral("/alias.mp3")));
    start();
    auto artwork = std::make_shared<RecordingArtwork>();
    // Set before the build so that its image walks reach the recorder.
    lib->setArtwork(artwork);
    addMusicFolder();
    build();

    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("c")}));
    const SongPtr a = song(music + QStringLiteral("/x/a.mp3"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->artistNames, QStringLiteral("A, B"));
    EXPECT_EQ(a->genre, QStringLiteral("Pop"));
    EXPECT_EQ(a->platform, QStringLiteral("linux"));
    EXPECT_EQ(song(music + QStringLiteral("/Live/b.FLAC"))->albumName, QStringLiteral("Live"));
    EXPECT_EQ(lib->foundFiles(), 3);
    // The folders are x and Live. The music root itself and the link are not in the number.
    EXPECT_EQ(lib->foundFolders(), 2);
    EXPECT_EQ(lib->scannedFiles(), 3);
    EXPECT_EQ(lib->songCount(), 3);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(lib->metadataCache().size(), 3);
    EXPECT_TRUE(lib->libraryReady());
    EXPECT_FALSE(lib->isFirstScan());
    EXPECT_EQ(LibraryProvider::filteredSongList()->size(), 3u);
    EXPECT_EQ(lib->lists().genres, QStringList{QStringLiteral("Pop")});
    QStringList albums;
    for (const AlbumPtr& al : lib->lists().albums) albums << al->albumName + QLatin1Char('/') + al->artistNames;
    // Album order follows the walk of the folders, so it is sorted before comparing.
    albums.sort();
    EXPECT_EQ(albums,
              (QStringList{QStringLiteral("Live/C"), QStringLiteral("One/A"), QStringLiteral("Two/<unknown>")}));
    // The player has a current song from the shown list, and the watches are up.
    EXPECT_TRUE(PlayerProvider::i()->currentSong);
    // Only the added folder is listed as a root, without its subfolders x and Live.
    EXPECT_EQ(lib->watchedRoots(), QSet<QString>{music});
    EXPECT_EQ(artwork->artistWalks, 1);
    EXPECT_EQ(artwork->albumWalks, 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("createLibrary start changedOnly=false folders=1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("createLibrary end songs=3")));
}

TEST_F(LibraryProviderTest, TwoCallsDuringABuildGiveOneMoreBuildChangedOnlyWhenEitherAsked) {
    file(QStringLiteral("a.mp3"));
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L")));
    start();
    addMusicFolder();
    struct Case {
        bool first, second;
        const char* expected;
    };
    // The merged request is changed-only as soon as one of the two asked for it, so {true, false}
    // and {false, true} both expect "true".
    for (const Case& c : {Case{false, false, "false"}, Case{true, false, "true"}, Case{false, true, "true"}}) {
        lines.clear();
        // The task is started by the call and kept without being awaited, so the scan is under way
        // when the next two calls arrive.
        auto running = lib->createLibrary(false);
        EXPECT_TRUE(lib->isScanning());
        ASSERT_TRUE(test::runTask(lib->createLibrary(c.first)));  // recorded only: completes at once
        ASSERT_TRUE(test::runTask(lib->createLibrary(c.second)));
        // The first build is finished only now, after both requests were recorded; finishing it
        // earlier would give each of them a build of its own.
        ASSERT_TRUE(test::runTask(std::move(running)));
        waitIdle();
        // Two starts are the running build and one for both requests together, not three.
        EXPECT_EQ(starts(QStringLiteral("false")) + starts(QStringLiteral("true")), 2)
            << lines.join('\n').toStdString();
        // The running build is itself a full one. With a "false" follow-up both starts count as
        // "false", which makes 2; with a "true" one there is a single start of that kind.
        EXPECT_EQ(starts(QString::fromLatin1(c.expected)), c.expected == std::string("false") ? 2 : 1);
        EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
    }
}

// A folder that had songs and is found empty is a drive's mount point with the drive away: its
// songs, cache entries and rows stay, unavailable, rather than an empty library at the next start.
TEST_F(LibraryProviderTest, AnEmptyWalkOfAFolderThatHadSongsKeepsThemUnavailable) {
    file(QStringLiteral("a.mp3"));
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L")));
    start();
    addMusicFolder();
    build();
    ASSERT_EQ(rows(), 1);
    // Removing the only file leaves the folder present but empty, which is the state the rule is
    // about.
    QFile::remove(music + QStringLiteral("/a.mp3"));
    build(true);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(lib->lists().allSongList.front()->unavailable);
    EXPECT_EQ(lib->metadataCache().size(), 1);
    EXPECT_EQ(rows(), 1);
    // A new holder on the same database and cache path has to show the song from what was stored,
    // with no build() call in between.
    lib.reset();
    start();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
}

TEST_F(LibraryProviderTest, CurrentSongIsReplacedWhenItsFileGoesAndShowFoldersDialogOnlyOnTheFirstEmptyBuild) {
    start();
    addMusicFolder();
    build();  // nothing there
    // The first build that finds nothing asks for the folders dialog. Once it has been closed, a
    // second empty build must not bring it back.
    EXPECT_TRUE(lib->showFoldersDialog());
    lib->setShowFoldersDialog(false);
    build();
    EXPECT_FALSE(lib->showFoldersDialog());

    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L")));
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B"), {QStringLiteral("X")}, QStringLiteral("L")));
    const QString a = file(QStringLiteral("a.mp3"));
    file(QStringLiteral("b.mp3"));
    build();
    PlayerProviderLinux* player = PlayerProvider::i();
    // Set by hand so that the current song is certainly the record whose file is about to go.
    player->currentSong = song(a);
    // Earlier builds may have set a source as well; clearing makes the count below belong to the
    // next build alone.
    host->calls.clear();
    lib->_stopFolderWatchers();  // the build below is the only one
    QFile::remove(a);
    // The folder still holds b.mp3, so this is no empty walk and the song of a.mp3 is really
    // dropped instead of being kept as unavailable.
    build(true);
    ASSERT_TRUE(player->currentSong);
    EXPECT_EQ(player->currentSong->trackName, QStringLiteral("B"));
    // Compares pointers: the player must hold the library's own record of B, not a copy.
    EXPECT_EQ(player->currentSong, lib->lists().allSongList.front());
    // The replacement is handed to the host once, so the player does not keep the source of the
    // removed file.
    EXPECT_EQ(host->count(QStringLiteral("setSource")), 1);
}

TEST_F(LibraryProviderTest, ChangedOnlyReadsOnlyWhatChangedAndForceMetadataReadsEverything) {
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L")));
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B"), {QStringLiteral("X")}, QStringLiteral("L")));
    file(QStringLiteral("a.mp3"));
    const QString b = file(QStringLiteral("b.mp3"));
    std::vector<std::string> statements;
    std::mutex m;
    // The hook and the test body both touch statements, and the hook may run on another thread, so
    // each takes the mutex.
    db->setHooks({[&](const QString& sql, int) {
                      std::lock_guard lock(m);
                      statements.push_back(sql.toStdString());
                  },
                  {}});
    start();
    addMusicFolder();
    build();
    // Kept as a pointer to show later that an unchanged file keeps the same song object, which a
    // rebuilt record with equal text would not satisfy.
    const SongPtr before = song(music + QStringLiteral("/a.mp3"));
    {
        std::lock_guard lock(m);
        // The full build has written its rows by now; clearing leaves only what the next build
        // sends.
        statements.clear();
    }

    reader->clearReads();
    build(true);
    EXPECT_TRUE(reader->reads().isEmpty());
    EXPECT_EQ(song(music + QStringLiteral("/a.mp3")), before);
    {
        std::lock_guard lock(m);
        // With nothing changed, the build must not write any song again.
        for (const auto& s : statements) EXPECT_EQ(s.find("INSERT"), std::string::npos) << s;
    }

    // A touched file is read again and its song replaced in both lists.
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B2"), {QStringLiteral("Y")}, QStringLiteral("L")));
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // QFile::setFileTime works on an open file only. The size and bytes stay the same, so the time
    // 60 seconds ahead is the sole sign of change, and it is far enough off not to be lost in
    // coarse file times.
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    build(true);
    EXPECT_EQ(reader->reads(), QStringList{QStringLiteral("b.mp3")});
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B2")}));
    bool shown = false;
    // The shown list is separate from the library list, so the replaced song is looked for here
    // too.
    for (const SongPtr& s : *LibraryProvider::filteredSongList()) shown |= s->trackName == QLatin1String("B2");
    EXPECT_TRUE(shown);

    reader->clearReads();
    // Force wins over changed-only: both files are read although neither has changed since the
    // last build.
    build(true, true);
    QStringList reads = reader->reads();
    reads.sort();
    EXPECT_EQ(reads, (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
}

TEST_F(LibraryProviderTest, AHangingTagReadGivesTheFileNameAndUnknown) {
    file(QStringLiteral("Songs/hang me.mp3"));
    start();
    addMusicFolder();
    // The read is still looping when this returns, so the build has to give up on it by its own
    // time limit.
    build();
    // Released only after the build, so that the worker can end; released earlier, the read would
    // simply return empty tags and the time limit would not be tested.
    reader->release = true;
    ASSERT_EQ(lib->lists().allSongList.size(), 1u);
    const SongPtr s = lib->lists().allSongList.front();
    EXPECT_EQ(s->trackName, QStringLiteral("hang me"));
    EXPECT_EQ(s->artistNames, QStringLiteral("<unknown>"));
    // The file lies in a folder called Songs, yet the album is not named after it: the folder name
    // is used when a read returns without an album, not when the read gives no answer.
    EXPECT_EQ(s->albumName, QStringLiteral("<unknown>"));
}

// A long build writes its rows and cache entries as it goes, so a close or a crash keeps what it
// read; the next start goes on with a changed-only build that reads only the rest.
TEST_F(LibraryProviderTest, ALongBuildKeepsItsWorkAndTheNextStartGoesOn) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
        reader->script(QLatin1String(name), tagsOf(QLatin1String(name).left(1), {"X"}, "L"));
        file(QLatin1String(name));
    }
    file(QStringLiteral("hang.mp3"));  // its read holds the build for the read's time limit
    start();
    addMusicFolder();
    auto running = lib->createLibrary(false);
    const QString cache = xdg->path() + QStringLiteral("/metadata_cache.json");
    // The cache file is opened anew at each poll. While it does not exist the open fails, which
    // counts as not cached yet.
    const auto cached = [&] {
        QFile f(cache);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("d.mp3");
    };
    // Both stores must hold the four finished songs while hang.mp3 still keeps the build open,
    // which the two checks below confirm.
    ASSERT_TRUE(test::processEventsUntil([&] { return rows() == 4 && cached(); }));
    EXPECT_TRUE(lib->isScanning());
    EXPECT_TRUE(Preferences::libraryBuildUnfinished());
    // Lets the hanging read return empty tags if it has not timed out yet; either way the song is
    // named "hang".
    reader->release = true;
    ASSERT_TRUE(test::runTask(std::move(running)));
    waitIdle();
    EXPECT_FALSE(Preferences::libraryBuildUnfinished());

    // as if the app had gone during a build: the next start reads only what is new
    Preferences::setLibraryBuildUnfinished(true);
    reader->script(QStringLiteral("e.mp3"), tagsOf(QStringLiteral("e"), {"X"}, "L"));
    file(QStringLiteral("e.mp3"));
    // The old holder goes first, and then the logged reads and lines are cleared, so what follows
    // counts only the new start.
    lib.reset();
    reader->clearReads();
    lines.clear();
    start();
    // start() waits just for the stored library. The changed-only build begins by itself because
    // of the unfinished mark, so its start line is waited for separately.
    ASSERT_TRUE(test::processEventsUntil([&] { return starts(QStringLiteral("true")) == 1; }));
    waitIdle();
    // Even hang.mp3 is not read again, since the earlier build finished with an entry for it.
    EXPECT_EQ(reader->reads(), QStringList{QStringLiteral("e.mp3")});
    EXPECT_EQ(titles(), (QStringList{"a", "b", "c", "d", "e", "hang"}));
    EXPECT_FALSE(Preferences::libraryBuildUnfinished());
}

TEST_F(LibraryProviderTest, DurationIsProbedOverTheChannelWhenTheTagHasNone) {
    struct Case {
        std::optional<qint64> tag;
        QVariant reply;  // invalid: the host does not know the method
        std::optional<qint64> expected;
    };
    // The host answers in seconds and the song stores milliseconds, rounded: 12.3456 becomes
    // 12345.6 and then 12346. A tag of 0 counts as missing and is probed, but stays 0 when the
    // host gives no number.
    const std::vector<Case> cases = {{std::nullopt, 12.3456, 12346},
                                     {0, 2.0, 2000},
                                     {0, QVariant(), 0},
                                     {0, QStringLiteral("x"), 0},
                                     {5000, 9.0, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toString().toStdString());
        // Every case needs its own home, database and host. Calling the pair in this order keeps
        // it balanced with the SetUp before the test and the TearDown after it.
        TearDown();
        SetUp();
        reader->script(QStringLiteral("a.mp3"),
                       tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L"), c.tag));
        file(QStringLiteral("a.mp3"));
        // Without an entry the host has no answer for the method, which is how the invalid reply
        // is played.
        if (c.reply.isValid()) host->replies.insert(QStringLiteral("audioDuration"), c.reply);
        start();
        addMusicFolder();
        build();
        ASSERT_EQ(lib->lists().allSongList.size(), 1u);
        EXPECT_EQ(lib->lists().allSongList.front()->trackDuration, c.expected);
        // The host is asked once when the tag is missing or 0, and not at all when the tag has a
        // length, so the 9.0 of the last case is never fetched.
        EXPECT_EQ(host->count(QStringLiteral("audioDuration")), c.tag && *c.tag > 0 ? 0 : 1);
    }
}

TEST_F(LibraryProviderTest, EmbeddedPictureIsRegisteredWithTheAlbumArtist) {
    // The one track artist is a joined text, and the blank album artist set below counts as none.
    // So the picture is registered under the first piece, X, and the album is trimmed to "L".
    AudioTags t = tagsOf(QStringLiteral("A"), {QStringLiteral("X, Y")}, QStringLiteral(" L "));
    t.picture = QByteArray("png");
    t.albumArtist = QStringLiteral("  ");
    reader->script(QStringLiteral("a.mp3"), t);
    file(QStringLiteral("a.mp3"));
    start();
    auto artwork = std::make_shared<RecordingArtwork>();
    lib->setArtwork(artwork);
    addMusicFolder();
    build();
    ASSERT_EQ(artwork->registered.size(), 1);
    EXPECT_EQ(artwork->registered[0].album, QStringLiteral("L"));
    EXPECT_EQ(artwork->registered[0].artist, QStringLiteral("X"));
    EXPECT_EQ(artwork->registered[0].bytes, QByteArray("png"));
}

TEST_F(LibraryProviderTest, DamagedFilesWithAudioExtensionsDoNotStopTheBuild) {
    // Written empty first so that the folder exists; ffmpeg then replaces it because of -y. No
    // tags are scripted in this test, so the real reader handles each file, and ffmpeg must be
    // installed.
    const QString good = file(QStringLiteral("good.mp3"), {});
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
              QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"),
              QStringLiteral("-metadata"), QStringLiteral("title=Real"), good});
    ASSERT_TRUE(ff.waitForFinished(60000));
    ASSERT_EQ(ff.exitCode(), 0);
    QByteArray noise(4096, '\0');
    // The bytes differ from run to run, so the check is only that the song appears under its file
    // name.
    for (char& ch : noise) ch = char(QRandomGenerator::global()->bounded(256));
    file(QStringLiteral("noise.flac"), noise);
    file(QStringLiteral("text.ogg"), "not audio at all");
    file(QStringLiteral("zero.wav"), {});
    // The first 300 bytes of a real file: it begins like audio and then breaks off.
    QByteArray cut = test::readFileBytes(good).left(300);
    file(QStringLiteral("cut.mp3"), cut);
    start();
    addMusicFolder();
    build();
    EXPECT_TRUE(titles().contains(QStringLiteral("Real")));
    EXPECT_TRUE(titles().contains(QStringLiteral("noise")));
    // good, noise, text and cut are counted, whether or not their content can be played.
    EXPECT_EQ(lib->foundFiles(), 4);  // the empty file is not one
    EXPECT_TRUE(lib->libraryReady());
    EXPECT_TRUE(lines.filter(QStringLiteral("ERROR (createLibrary)")).isEmpty());
}

TEST_F(LibraryProviderTest, AFolderRemovedWhileScanningIsSkipped) {
    for (int k = 0; k < 8; ++k) file(QStringLiteral("Gone/t%1.mp3").arg(k));
    file(QStringLiteral("stay.mp3"));
    reader->script(QStringLiteral("stay.mp3"),
                   tagsOf(QStringLiteral("Stay"), {QStringLiteral("X")}, QStringLiteral("L")));
    for (int k = 0; k < 8; ++k)
        reader->script(QStringLiteral("t%1.mp3").arg(k),
                       tagsOf(QStringLiteral("T"), {QStringLiteral("X")}, QStringLiteral("L")));
    const QString gone = music + QStringLiteral("/Gone");
    std::atomic<bool> removed{false};
    reader->onRead = [&](const QString&) {
        // Reads run on several workers; exchange returns false to just one of them, so the folder
        // is deleted once, during the first read.
        if (!removed.exchange(true)) QDir(gone).removeRecursively();
    };
    start();
    addMusicFolder();
    build();
    EXPECT_TRUE(lib->libraryReady());
    EXPECT_TRUE(lines.filter(QStringLiteral("ERROR (createLibrary)")).isEmpty());
    // How many files are skipped depends on how far the workers had come, so the test asks for at
    // least one and does not fix a number.
    EXPECT_FALSE(lines.filter(QStringLiteral("createLibrary skipped ")).isEmpty());
    for (const SongPtr& s : lib->lists().allSongList)
        if (s->path.startsWith(gone)) {
            // A song from the deleted folder may remain only if its file got as far as the reader.
            EXPECT_NE(reader->reads().indexOf(QFileInfo(s->path).fileName()), -1);
        }
    // Nine files were written, eight in Gone and one beside it, so fewer than nine songs means
    // that some were left out.
    EXPECT_LT(lib->lists().allSongList.size(), 9u);
}

TEST_F(LibraryProviderTest, ModelsFollowTheListsWithRowSignals) {
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L1"),
                                                   1000, QStringLiteral("Rock")));
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B"), {QStringLiteral("Y")}, QStringLiteral("L2"),
                                                   2000, QStringLiteral("Jazz")));
    file(QStringLiteral("a.mp3"));
    file(QStringLiteral("b.mp3"));
    start();
    // The testers are attached while the models are still empty, so they also check the signals
    // sent as the build fills them.
    QAbstractItemModelTester songs(lib->songsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester albums(lib->albumsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester artists(lib->artistsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester genres(lib->genresModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    addMusicFolder();
    build();
    EXPECT_EQ(lib->songsModel()->rowCount(), 2);
    EXPECT_EQ(lib->albumsModel()->rowCount(), 2);
    EXPECT_EQ(lib->artistsModel()->rowCount(), 2);
    EXPECT_EQ(lib->genresModel()->rowCount(), 2);
    const auto songTitle = [&](int row) {
        return lib->songsModel()->data(lib->songsModel()->index(row), SongListModel::TrackName).toString();
    };
    EXPECT_EQ(songTitle(0), QStringLiteral("A"));

    int resets = 0, removed = 0;
    // Connected after the build, so the counters see only what the filter causes.
    QObject::connect(lib->songsModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(lib->songsModel(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    ASSERT_TRUE(test::runTask(lib->filterByGenre(QStringLiteral("Jazz"))));
    EXPECT_EQ(lib->songsModel()->rowCount(), 1);
    EXPECT_EQ(songTitle(0), QStringLiteral("B"));
    // Of the rows A and B the filter takes out one. A reset would show the same list but lose the
    // view's position.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(lib->albumsModel()->rowCount(), 1);
    ASSERT_TRUE(test::runTask(lib->filterByGenre(QStringLiteral("All"))));
    EXPECT_EQ(lib->songsModel()->rowCount(), 2);
    lib->sortTrackNameDescending();
    EXPECT_EQ(songTitle(0), QStringLiteral("B"));

    // Takes a row of the albums model; every album here has one song, so the list holds one
    // whichever album is first.
    lib->showAlbumSongsAt(0);
    EXPECT_TRUE(lib->showingAlbumSongs());
    ASSERT_TRUE(PlayerProvider::i()->albumPlaylist);
    EXPECT_EQ(PlayerProvider::i()->albumPlaylist->songList->size(), 1u);
    lib->showArtistSongsAt(1);
    // The artist's songs are shown some time after the call, so the test runs events until the
    // flag is up.
    ASSERT_TRUE(test::processEventsUntil([&] { return lib->showingArtistSongs(); }));
    ASSERT_TRUE(PlayerProvider::i()->artistPlaylist);
    EXPECT_EQ(PlayerProvider::i()->artistPlaylist->type, PlaylistType::artist);
}

TEST(GenreMenuModel, ShowsEachGenreOnceWhileTheListStillHoldsRepeats) {
    QStringList genres{"Jazz", "Jazz", "Rock", "Jazz", "Rock"};
    // The model keeps a pointer to the caller's list, so the list has to outlive it.
    app::GenreListModel model(&genres);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.append(model.data(model.index(row), Qt::DisplayRole).toString());
        return names;
    };
    EXPECT_EQ(shown(), (QStringList{"Jazz", "Rock"}));
    // Assigning changes the same QStringList object, so the model's pointer stays valid; sync() is
    // what makes it look again.
    genres = {"Ambient", "Jazz", "Jazz"};
    model.sync();
    EXPECT_EQ(shown(), (QStringList{"Ambient", "Jazz"}));
}

// A library.db this version cannot use is set aside at start and the folders refill a new one;
// one that can only be read is read, never written, and the window says so once.
TEST_F(LibraryProviderTest, ADamagedDatabaseIsSetAsideAndTheFoldersRefillIt) {
    const QString dbPath = xdg->path() + QStringLiteral("/library.db");
    const auto setAside = [&] {
        // All kinds of entries are listed because one case puts a folder in the database's place,
        // and that is set aside as a folder.
        return QDir(xdg->path()).entryList({QStringLiteral("library.db.damaged-*")}, QDir::AllEntries);
    };
    // Setting the flag needs root and a file system that supports it; otherwise the program
    // reports failure and the case is skipped.
    const auto chattr = [&](const char* flag) {
        return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(flag), dbPath}) == 0;
    };
    enum class Expect { replaced, readOnly };
    const struct {
        const char* name;
        std::function<bool()> damage;  // false: this machine cannot make the case
        Expect expect;
    } cases[] = {
        {"cut short",
         [&] {
             // Leaves 4608 bytes, so the SQLite header at the start survives while later content
             // is gone. The size check makes sure that there is something to lose.
             QFile f(dbPath);
             return f.open(QIODevice::ReadWrite) && f.size() > 8192 && f.resize(4096 + 512);
         },
         Expect::replaced},
        {"random bytes",
         [&] {
             // Here even the header is noise, so the file is not recognisable as a database.
             QByteArray noise(16384, '\0');
             for (char& c : noise) c = char(QRandomGenerator::global()->generate());
             test::writeFileBytes(dbPath, noise);
             return true;
         },
         Expect::replaced},
        {"another schema",
         [&] {
             QFile::remove(dbPath);
             // A sound SQLite file whose tracks table has other columns: opening it succeeds, and
             // only its schema shows that it cannot be used.
             sqlite::Database other(dbPath);
             other.execute(QStringLiteral("CREATE TABLE tracks(path TEXT PRIMARY KEY, title TEXT)"));
             other.execute(QStringLiteral("PRAGMA user_version = 1"));
             return true;
         },
         Expect::replaced},
        {"a folder in its place", [&] { return QFile::remove(dbPath) && QDir().mkpath(dbPath); }, Expect::replaced},
        // Root writes through permissions; an immutable file is read-only for root too.
        {"read-only", [&] { return chattr("+i"); }, Expect::readOnly},
    };
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        reader->script(QLatin1String(name), tagsOf(QString::fromLatin1(name).left(1).toUpper(), {QStringLiteral("X")},
                                                  QStringLiteral("Album")));
    file(QStringLiteral("a.mp3"));
    file(QStringLiteral("b.mp3"));
    file(QStringLiteral("sub/c.mp3"));
    const QStringList all{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // a library built and stored, as the last run left it
        QFile::remove(dbPath);
        start();
        addMusicFolder();
        build();
        ASSERT_EQ(rows(), 3);
        // The holder refers to the database object, so it goes first. The object is then made
        // anew, and the file is damaged before a holder uses it.
        lib.reset();
        db = std::make_unique<LibraryDatabase>(dbPath);
        // Reference for the read-only case, which must leave the file equal to this byte for byte.
        const QByteArray before = test::readFileBytes(dbPath);

        if (!c.damage()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made on this machine\n";
            continue;
        }
        lines.clear();
        // Empties the dialogs left from the build, so the counts below concern this start alone.
        DialogHost::instance()->takeShown();
        start();
        // No build() is called here: the holder must refill a replaced database by itself, and
        // this waits for that.
        waitIdle();
        EXPECT_EQ(titles(), all) << "the songs are back";
        if (c.expect == Expect::replaced) {
            // Exactly one is expected because the loop's end removes the entries of each case.
            EXPECT_EQ(setAside().size(), 1) << setAside().join(u' ').toStdString();
            EXPECT_EQ(lines.filter(QStringLiteral("The library database was damaged")).size(), 1)
                << lines.join(u'\n').toStdString();
            EXPECT_EQ(rows(), 3) << "the new database is filled";
            EXPECT_TRUE(DialogHost::instance()->takeShown().isEmpty());
        } else {
            EXPECT_TRUE(setAside().isEmpty());
            EXPECT_EQ(lines.filter(QStringLiteral("The library database cannot be saved")).size(), 1);
            EXPECT_EQ(DialogHost::instance()->takeShown().size(), 1);
            // a change is kept in memory and the file stays as it was
            QFile::remove(music + QStringLiteral("/b.mp3"));
            // Two other songs remain, so the folder is not empty and B is dropped from the lists
            // rather than kept as unavailable.
            build(true);
            EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
            EXPECT_EQ(test::readFileBytes(dbPath), before);
            // The flag has to come off again, or neither this test nor the clean-up of the
            // temporary home could delete the file.
            chattr("-i");
            file(QStringLiteral("b.mp3"));
        }
        lib.reset();
        db = std::make_unique<LibraryDatabase>(dbPath);
        for (const QString& kept : setAside()) {
            // The entry may be a folder or a file, and each of the two calls removes only its own
            // kind.
            QDir(xdg->path() + QLatin1Char('/') + kept).removeRecursively();
            QFile::remove(xdg->path() + QLatin1Char('/') + kept);
        }
    }
}

}  // namespace
}  // namespace harmora::app::library_test
