// The library holder against real folders, a real database and cache in temporary folders, a
// scripted tag reader and a fake host on the player channel.
#include "app_entry.h"
#include "app_test_support.h"
#include "fake_host.h"
#include "platform/app_directories.h"
#include "platform/audio_tag_reader.h"
#include "platform/console.h"
#include "preferences/preferences.h"
#include "providers/library_models.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "integration/audio_handler.h"
#include "services/library_database.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace harmora;
using namespace harmora::app;
using namespace std::chrono_literals;

namespace {

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    test::processEventsUntil([&] { return t.elapsed() >= ms; });
}

// Tags by file name; other files go to the real reader. Thread-safe: reads run on workers.
class ScriptedReader final : public AudioTagReader {
public:
    AudioTags read(const QString& path) const override {
        const QString name = QFileInfo(path).fileName();
        {
            std::lock_guard lock(m_);
            reads_.append(name);
        }
        if (name.contains(QLatin1String("hang"))) {
            while (!release.load()) QThread::msleep(20);
            return {};
        }
        if (onRead) onRead(path);
        std::lock_guard lock(m_);
        if (tags.contains(name)) return tags.value(name);
        return real_->read(path);
    }
    QStringList reads() const {
        std::lock_guard lock(m_);
        return reads_;
    }
    void clearReads() {
        std::lock_guard lock(m_);
        reads_.clear();
    }
    void script(const QString& name, AudioTags t) {
        std::lock_guard lock(m_);
        tags.insert(name, std::move(t));
    }
    std::atomic<bool> release{false};
    std::function<void(const QString&)> onRead;

private:
    mutable std::mutex m_;
    mutable QStringList reads_;
    QHash<QString, AudioTags> tags;
    std::shared_ptr<AudioTagReader> real_ = makeTagLibReader();
};

class RecordingArtwork final : public LibraryArtwork {
public:
    struct Registered {
        QString album, artist;
        QByteArray bytes;
    };
    QList<Registered> registered;
    int artistWalks = 0, albumWalks = 0;
    QCoro::Task<> registerEmbeddedAlbumArt(QString album, QString artist, QByteArray bytes) override {
        registered.append({album, artist, bytes});
        co_return;
    }
    void fetchArtistImages(const std::vector<ArtistPtr>&, std::function<void()>) override { ++artistWalks; }
    void fetchAlbumsArtwork(const std::vector<AlbumPtr>&, std::function<void()>) override { ++albumWalks; }
};

class FixedPicker final : public FolderPicker {
public:
    std::optional<QString> answer;
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return answer; }
};

AudioTags tagsOf(const QString& title, const QStringList& artists, const QString& album,
                 std::optional<qint64> durationMs = 200000, std::optional<QString> genre = std::nullopt) {
    AudioTags t;
    t.title = title;
    t.trackArtists = artists;
    t.album = album;
    t.durationMs = durationMs;
    t.genre = genre;
    return t;
}

class LibraryProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::ensureCoreApplication();
        if (!pair) {
            pair = new channel::MessengerPair;
            registry = new PluginRegistry;
            setHostContext({nullptr, &pair->app(), registry});
        }
    }

    void SetUp() override {
        xdg = std::make_unique<test::TempXdgHome>();
        oldHome = qgetenv("HOME");
        qputenv("HOME", xdg->path().toUtf8());
        Preferences::setStorePath(xdg->path() + QStringLiteral("/config/Harmora/preferences.json"));
        ASSERT_TRUE(test::runTask(Preferences::load()));
        reader = std::make_shared<ScriptedReader>();
        registry->registerService<AudioTagReader>(kAudioTagReaderService, reader);
        host = std::make_unique<test::FakeHost>(pair->host());
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        LibraryProvider::filteredSongList()->clear();
        music = xdg->path() + QStringLiteral("/Music");
        QDir().mkpath(music);
        db = std::make_unique<LibraryDatabase>(xdg->path() + QStringLiteral("/library.db"));
        lines.clear();
        setConsoleObserver([this](const QString& l) { lines << l; });
    }

    void TearDown() override {
        reader->release = true;
        setConsoleObserver({});
        lib.reset();
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        host.reset();
        db.reset();
        Preferences::flush();
        qputenv("HOME", oldHome);
    }

    // The holder's waits, short enough that a test waits past them in a blink.
    static constexpr LibraryProvider::Timing kTiming{50ms, 300ms, 80ms, 100ms};

    // A holder as at a start; waits for its start-up load.
    void start() {
        lib = std::make_unique<LibraryProvider>(*db, xdg->path() + QStringLiteral("/metadata_cache.json"));
        lib->setTiming(kTiming);
        ASSERT_TRUE(test::processEventsUntil([&] { return lib->libraryReady(); }));
    }

    // Runs one build and whatever it scheduled.
    void build(bool changedOnly = false, bool force = false) {
        ASSERT_TRUE(test::runTask(lib->createLibrary(changedOnly, force)));
        waitIdle();
    }
    void waitIdle() {
        ASSERT_TRUE(test::processEventsUntil([&] { return lib->idle(); }));
        spin(20);
        ASSERT_TRUE(test::processEventsUntil([&] { return lib->idle(); }));
    }

    QString file(const QString& rel, const QByteArray& bytes = QByteArray(64, 'x')) {
        const QString p = music + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(p).path());
        test::writeFileBytes(p, bytes);
        return p;
    }

    void addMusicFolder() { ASSERT_TRUE(test::runTask(lib->addFolderPath(music))); }

    QStringList titles() const {
        QStringList out;
        for (const SongPtr& s : lib->lists().allSongList) out << s->trackName;
        out.sort();
        return out;
    }
    SongPtr song(const QString& path) const {
        for (const SongPtr& s : lib->lists().allSongList)
            if (s->path == path) return s;
        return nullptr;
    }
    std::int64_t rows() {
        std::int64_t n = -1;
        EXPECT_TRUE(test::runTask([](LibraryDatabase& d, std::int64_t& out) -> QCoro::Task<> {
            auto c = d.countTracks();
            out = co_await std::move(c);
        }(*db, n)));
        return n;
    }
    int starts(const QString& changedOnly) const {
        return int(lines.filter(QStringLiteral("createLibrary start changedOnly=") + changedOnly).size());
    }

    static inline channel::MessengerPair* pair = nullptr;
    static inline PluginRegistry* registry = nullptr;
    std::unique_ptr<test::TempXdgHome> xdg;
    QByteArray oldHome;
    std::shared_ptr<ScriptedReader> reader;
    std::unique_ptr<test::FakeHost> host;
    std::unique_ptr<LibraryDatabase> db;
    std::unique_ptr<LibraryProvider> lib;
    QString music;
    QStringList lines;
};

TEST_F(LibraryProviderTest, BuildsSongsAlbumsArtistsAndRowsFromTheFolders) {
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("Alpha"), {QStringLiteral("A"), QStringLiteral("B")},
                                                   QStringLiteral("One"), 1000, QStringLiteral("(13)")));
    reader->script(QStringLiteral("b.FLAC"), tagsOf(QStringLiteral("Beta"), {QStringLiteral("C")}, QString()));
    reader->script(QStringLiteral("c.Mp3"), tagsOf(QString(), {}, QStringLiteral("Two")));
    file(QStringLiteral("x/a.mp3"));
    file(QStringLiteral("Live/b.FLAC"));
    file(QStringLiteral("c.Mp3"));
    file(QStringLiteral("d.mp4"));
    file(QStringLiteral("empty.mp3"), {});
    start();
    auto artwork = std::make_shared<RecordingArtwork>();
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
    albums.sort();
    EXPECT_EQ(albums, (QStringList{QStringLiteral("Live/C"), QStringLiteral("One/A"), QStringLiteral("Two/<unknown>")}));
    // The player has a current song from the shown list, and the watches are up.
    EXPECT_TRUE(PlayerProvider::i()->currentSong);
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
    for (const Case& c : {Case{false, false, "false"}, Case{true, false, "true"}, Case{false, true, "true"}}) {
        lines.clear();
        auto running = lib->createLibrary(false);
        EXPECT_TRUE(lib->isScanning());
        ASSERT_TRUE(test::runTask(lib->createLibrary(c.first)));   // recorded only: completes at once
        ASSERT_TRUE(test::runTask(lib->createLibrary(c.second)));
        ASSERT_TRUE(test::runTask(std::move(running)));
        waitIdle();
        EXPECT_EQ(starts(QStringLiteral("false")) + starts(QStringLiteral("true")), 2) << lines.join('\n').toStdString();
        EXPECT_EQ(starts(QString::fromLatin1(c.expected)), c.expected == std::string("false") ? 2 : 1);
        EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
    }
}

TEST_F(LibraryProviderTest, AnEmptyWalkKeepsSongsAndCacheButEmptiesTheTable) {
    file(QStringLiteral("a.mp3"));
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L")));
    start();
    addMusicFolder();
    build();
    ASSERT_EQ(rows(), 1);
    QFile::remove(music + QStringLiteral("/a.mp3"));
    build(true);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(lib->metadataCache().size(), 1);
    EXPECT_EQ(rows(), 0);
}

TEST_F(LibraryProviderTest, CurrentSongIsReplacedWhenItsFileGoesAndShowFoldersDialogOnlyOnTheFirstEmptyBuild) {
    start();
    addMusicFolder();
    build();  // nothing there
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
    player->currentSong = song(a);
    host->calls.clear();
    lib->_stopFolderWatchers();  // the build below is the only one
    QFile::remove(a);
    build(true);
    ASSERT_TRUE(player->currentSong);
    EXPECT_EQ(player->currentSong->trackName, QStringLiteral("B"));
    EXPECT_EQ(player->currentSong, lib->lists().allSongList.front());
    EXPECT_EQ(host->count(QStringLiteral("setSource")), 1);
}

TEST_F(LibraryProviderTest, ChangedOnlyReadsOnlyWhatChangedAndForceMetadataReadsEverything) {
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L")));
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B"), {QStringLiteral("X")}, QStringLiteral("L")));
    file(QStringLiteral("a.mp3"));
    const QString b = file(QStringLiteral("b.mp3"));
    std::vector<std::string> statements;
    std::mutex m;
    db->setHooks({[&](const QString& sql, int) {
                      std::lock_guard lock(m);
                      statements.push_back(sql.toStdString());
                  },
                  {}});
    start();
    addMusicFolder();
    build();
    const SongPtr before = song(music + QStringLiteral("/a.mp3"));
    {
        std::lock_guard lock(m);
        statements.clear();
    }

    reader->clearReads();
    build(true);
    EXPECT_TRUE(reader->reads().isEmpty());
    EXPECT_EQ(song(music + QStringLiteral("/a.mp3")), before);
    {
        std::lock_guard lock(m);
        for (const auto& s : statements) EXPECT_EQ(s.find("INSERT"), std::string::npos) << s;
    }

    // A touched file is read again and its song replaced in both lists.
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B2"), {QStringLiteral("Y")}, QStringLiteral("L")));
    QFile f(b);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    build(true);
    EXPECT_EQ(reader->reads(), QStringList{QStringLiteral("b.mp3")});
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B2")}));
    bool shown = false;
    for (const SongPtr& s : *LibraryProvider::filteredSongList()) shown |= s->trackName == QLatin1String("B2");
    EXPECT_TRUE(shown);

    reader->clearReads();
    build(true, true);
    QStringList reads = reader->reads();
    reads.sort();
    EXPECT_EQ(reads, (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
}

TEST_F(LibraryProviderTest, AHangingTagReadGivesTheFileNameAndUnknown) {
    file(QStringLiteral("Songs/hang me.mp3"));
    start();
    addMusicFolder();
    build();
    reader->release = true;
    ASSERT_EQ(lib->lists().allSongList.size(), 1u);
    const SongPtr s = lib->lists().allSongList.front();
    EXPECT_EQ(s->trackName, QStringLiteral("hang me"));
    EXPECT_EQ(s->artistNames, QStringLiteral("<unknown>"));
    EXPECT_EQ(s->albumName, QStringLiteral("<unknown>"));
}

TEST_F(LibraryProviderTest, DurationIsProbedOverTheChannelWhenTheTagHasNone) {
    struct Case {
        std::optional<qint64> tag;
        QVariant reply;  // invalid: the host does not know the method
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 12.3456, 12346}, {0, 2.0, 2000}, {0, QVariant(), 0}, {0, QStringLiteral("x"), 0}, {5000, 9.0, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toString().toStdString());
        TearDown();
        SetUp();
        reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L"), c.tag));
        file(QStringLiteral("a.mp3"));
        if (c.reply.isValid()) host->replies.insert(QStringLiteral("audioDuration"), c.reply);
        start();
        addMusicFolder();
        build();
        ASSERT_EQ(lib->lists().allSongList.size(), 1u);
        EXPECT_EQ(lib->lists().allSongList.front()->trackDuration, c.expected);
        EXPECT_EQ(host->count(QStringLiteral("audioDuration")), c.tag && *c.tag > 0 ? 0 : 1);
    }
}

TEST_F(LibraryProviderTest, EmbeddedPictureIsRegisteredWithTheAlbumArtist) {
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
    const QString good = file(QStringLiteral("good.mp3"), {});
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-metadata"),
                                        QStringLiteral("title=Real"), good});
    ASSERT_TRUE(ff.waitForFinished(60000));
    ASSERT_EQ(ff.exitCode(), 0);
    QByteArray noise(4096, '\0');
    for (char& ch : noise) ch = char(QRandomGenerator::global()->bounded(256));
    file(QStringLiteral("noise.flac"), noise);
    file(QStringLiteral("text.ogg"), "not audio at all");
    file(QStringLiteral("zero.wav"), {});
    QByteArray cut = test::readFileBytes(good).left(300);
    file(QStringLiteral("cut.mp3"), cut);
    start();
    addMusicFolder();
    build();
    EXPECT_TRUE(titles().contains(QStringLiteral("Real")));
    EXPECT_TRUE(titles().contains(QStringLiteral("noise")));
    EXPECT_EQ(lib->foundFiles(), 4);  // the empty file is not one
    EXPECT_TRUE(lib->libraryReady());
    EXPECT_TRUE(lines.filter(QStringLiteral("ERROR (createLibrary)")).isEmpty());
}

TEST_F(LibraryProviderTest, AFolderRemovedWhileScanningIsSkipped) {
    for (int k = 0; k < 8; ++k) file(QStringLiteral("Gone/t%1.mp3").arg(k));
    file(QStringLiteral("stay.mp3"));
    reader->script(QStringLiteral("stay.mp3"), tagsOf(QStringLiteral("Stay"), {QStringLiteral("X")}, QStringLiteral("L")));
    for (int k = 0; k < 8; ++k)
        reader->script(QStringLiteral("t%1.mp3").arg(k), tagsOf(QStringLiteral("T"), {QStringLiteral("X")}, QStringLiteral("L")));
    const QString gone = music + QStringLiteral("/Gone");
    std::atomic<bool> removed{false};
    reader->onRead = [&](const QString&) {
        if (!removed.exchange(true)) QDir(gone).removeRecursively();
    };
    start();
    addMusicFolder();
    build();
    EXPECT_TRUE(lib->libraryReady());
    EXPECT_TRUE(lines.filter(QStringLiteral("ERROR (createLibrary)")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("createLibrary skipped ")).isEmpty());
    for (const SongPtr& s : lib->lists().allSongList)
        if (s->path.startsWith(gone)) {
            EXPECT_NE(reader->reads().indexOf(QFileInfo(s->path).fileName()), -1);
        }
    EXPECT_LT(lib->lists().allSongList.size(), 9u);
}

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
    test::writeFileBytes(supportDirectory() + QStringLiteral("/localLibrary.json"), QByteArray::fromStdString(snap.dump()));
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

TEST_F(LibraryProviderTest, ModelsFollowTheListsWithRowSignals) {
    reader->script(QStringLiteral("a.mp3"), tagsOf(QStringLiteral("A"), {QStringLiteral("X")}, QStringLiteral("L1"), 1000, QStringLiteral("Rock")));
    reader->script(QStringLiteral("b.mp3"), tagsOf(QStringLiteral("B"), {QStringLiteral("Y")}, QStringLiteral("L2"), 2000, QStringLiteral("Jazz")));
    file(QStringLiteral("a.mp3"));
    file(QStringLiteral("b.mp3"));
    start();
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
    QObject::connect(lib->songsModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(lib->songsModel(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    ASSERT_TRUE(test::runTask(lib->filterByGenre(QStringLiteral("Jazz"))));
    EXPECT_EQ(lib->songsModel()->rowCount(), 1);
    EXPECT_EQ(songTitle(0), QStringLiteral("B"));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(lib->albumsModel()->rowCount(), 1);
    ASSERT_TRUE(test::runTask(lib->filterByGenre(QStringLiteral("All"))));
    EXPECT_EQ(lib->songsModel()->rowCount(), 2);
    lib->sortTrackNameDescending();
    EXPECT_EQ(songTitle(0), QStringLiteral("B"));

    lib->showAlbumSongsAt(0);
    EXPECT_TRUE(lib->showingAlbumSongs());
    ASSERT_TRUE(PlayerProvider::i()->albumPlaylist);
    EXPECT_EQ(PlayerProvider::i()->albumPlaylist->songList->size(), 1u);
    lib->showArtistSongsAt(1);
    ASSERT_TRUE(test::processEventsUntil([&] { return lib->showingArtistSongs(); }));
    ASSERT_TRUE(PlayerProvider::i()->artistPlaylist);
    EXPECT_EQ(PlayerProvider::i()->artistPlaylist->type, PlaylistType::artist);
}

}  // namespace

TEST(GenreMenuModel, ShowsEachGenreOnceWhileTheListStillHoldsRepeats) {
    QStringList genres{"Jazz", "Jazz", "Rock", "Jazz", "Rock"};
    app::GenreListModel model(&genres);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row) names.append(model.data(model.index(row), Qt::DisplayRole).toString());
        return names;
    };
    EXPECT_EQ(shown(), (QStringList{"Jazz", "Rock"}));
    genres = {"Ambient", "Jazz", "Jazz"};
    model.sync();
    EXPECT_EQ(shown(), (QStringList{"Ambient", "Jazz"}));
}
