// The artwork service against a fake host end of the player channel, on a temporary support
// folder and a clock the tests move.
#include "app_test_support.h"
#include "fake_host.h"
#include "services/artwork_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

using namespace harmora;
using namespace harmora::app;
using test::FakeHost;

namespace {

// kUrl.arg("n") puts n in the place of %1, so a test can give its pictures distinct addresses and
// tell from an assertion which one was delivered.
const QString kUrl = QStringLiteral("https://cdn.example/images/cover/%1/480x480-000000-80-0-0.jpg");

// Tests steer the host by changing the fields at the bottom between calls; the script set in
// SetUp() reads them through `this` at the moment a call arrives, so a change takes effect without
// a new script. The service reads `now` in the same way.
class ArtworkServiceTest : public ::testing::Test {
protected:
    // The pair is made once and kept until the process ends, because the static channel in
    // appEnd() is built on it. The null check matters when the suite is run repeatedly in one
    // process: a second pair would leave that channel on the first one.
    static void SetUpTestSuite() {
        test::ensureCoreApplication();
        if (!pair) pair = new channel::MessengerPair;
    }

    // The host has to be in place before fresh(), which starts a service on the other end of the
    // pair and then clears the host's list of calls.
    void SetUp() override {
        host = std::make_unique<FakeHost>(pair->host());
        // The checks run in a fixed order: authorization, held, failing, unreachable, found, and
        // otherwise a null for no match. Authorization is therefore answered at once even while
        // look-ups are held, and a name in `failing` is held rather than refused as long as
        // holdLookUps is set.
        host->script = [this](const FakeHost::Call& call, const channel::MethodResult& result) {
            if (call.method == QLatin1String("requestMusicAuthorization")) return result.success(authorize);
            // An album is recognised by its album name and an artist by the artist name, and both
            // go through the same `failing`, `unreachable` and `found`. An album and an artist of
            // the same name would get the same answer.
            const QString name =
                call.args
                    .value(call.method == QLatin1String("fetchAlbumArtwork") ? QStringLiteral("albumName")
                                                                             : QStringLiteral("artistName"))
                    .toString();
            if (holdLookUps) return held.push_back(result);
            // Code and message are the same as in the unreachable case below; the details map
            // alone tells the two apart. The tests expect a plain failure to cool down and an
            // unreachable catalogue not to.
            if (failing.contains(name))
                return result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Failed to fetch album artwork"));
            // as the host answers when there is no way to the catalogue
            if (unreachable.contains(name))
                return result.error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Failed to fetch album artwork"),
                                    QVariantMap{{QStringLiteral("cause"), QStringLiteral("unreachable")},
                                                {QStringLiteral("reason"), QStringLiteral("Connection refused")}});
            if (found.contains(name)) return result.success(found.value(name));
            result.success(QVariant());  // no match
        };
        support = std::make_unique<QTemporaryDir>();
        fresh();
    }

    // The service goes first, while the host, the folder and `now` still exist. `now` is declared
    // after `service`, so without this reset it would be destroyed before the service whose clock
    // reads it.
    void TearDown() override {
        service.reset();
        host.reset();
    }

    // A service as after a restart: nothing in memory, the files as they are.
    void fresh() {
        // make_unique builds the new object before the assignment destroys the old one, so without
        // this reset two services would exist over the same folder for a moment.
        service.reset();
        service = std::make_unique<ArtworkService>(appEnd(), support->path(), [this] { return now; });
        ASSERT_TRUE(test::runTask(service->init()));
        // Cleared after init(), so that the counts and call lists in a test start from zero with
        // each new service.
        host->calls.clear();
    }

    // Built at the first call and shared by all tests, so `pair` must be set by then. The channel
    // name has to equal the one FakeHost registers, or the calls would not reach its handler.
    static const channel::MethodChannel& appEnd() {
        static channel::MethodChannel ch(pair->app(), QStringLiteral("org.harmora.player"));
        return ch;
    }

    QString cacheFile(const char* name) const {
        return support->filePath(QStringLiteral("artwork_cache/") + QLatin1String(name));
    }

    // The last two fields are left empty, so the albums start without artwork and a walk has
    // something to do for them.
    static std::shared_ptr<AlbumList> albums(std::initializer_list<std::pair<const char*, const char*>> list) {
        auto out = std::make_shared<AlbumList>();
        for (const auto& [name, artist] : list)
            out->push_back(std::make_shared<Album>(Album{QString::fromUtf8(name), QString::fromUtf8(artist), {}, {}}));
        return out;
    }

    // Runs the walk to its end and returns how often it reported progress. EXPECT_TRUE is used
    // since the ASSERT macros return without a value and do not compile in a function that returns
    // int.
    int walkAlbums(const std::shared_ptr<AlbumList>& list) {
        int progress = 0;
        EXPECT_TRUE(test::runTask(service->fetchAlbumsArtwork(list, [&] { ++progress; })));
        return progress;
    }

    // Returns as soon as the walk first has to wait. A QCoro coroutine starts at once and runs on
    // after its Task is dropped, so `finished`, which is held by reference, must stay alive until
    // the walk has ended.
    void launchWalk(const std::shared_ptr<AlbumList>& list, int& finished) {
        [[maybe_unused]] auto running = walkAndCount(service.get(), list, finished);
    }
    // The list is taken by value so that the coroutine's own frame keeps it alive across the wait;
    // a reference could outlive the caller's pointer.
    static QCoro::Task<> walkAndCount(ArtworkService* s, std::shared_ptr<AlbumList> list, int& finished) {
        co_await s->fetchAlbumsArtwork(list, {});
        ++finished;
    }

    // Carries the path out through `out`, as the callers take nothing but success or failure from
    // runTask(). Album, artist and bytes are copied into the frame, so temporaries may be passed.
    static QCoro::Task<> registerInto(ArtworkService* s, QString album, QString artist, QByteArray bytes,
                                      std::optional<QString>& out) {
        QCoro::Task<std::optional<QString>> registering = s->registerEmbeddedAlbumArt(album, artist, bytes);
        out = co_await std::move(registering);
    }

    std::optional<QString> runRegister(const QString& album, const QString& artist, const QByteArray& bytes) {
        std::optional<QString> out;
        EXPECT_TRUE(test::runTask(registerInto(service.get(), album, artist, bytes, out)));
        return out;
    }

    // Counts album and artist look-ups since the calls were last cleared. Authorization requests
    // are left out.
    int lookUps() const {
        return host->count(QStringLiteral("fetchAlbumArtwork")) + host->count(QStringLiteral("fetchArtistImages"));
    }

    // The settings the service reads (the catalogue's address) are the test's own.
    void writeCatalogueBase(const QString& base) {
        QDir().mkpath(xdg.path() + QStringLiteral("/config/Harmora"));
        test::writeFileBytes(xdg.path() + QStringLiteral("/config/Harmora/settings.json"),
                             "{\"catalogueBaseUrl\": \"" + base.toUtf8() + "\"}");
    }

    static std::shared_ptr<ArtistList> artists(const QStringList& names) {
        auto out = std::make_shared<ArtistList>();
        for (const QString& name : names) out->push_back(std::make_shared<Artist>(Artist{name, {}, {}}));
        return out;
    }

    // The names asked for with `method`, in order.
    QStringList asked(const char* method, const char* key) const {
        QStringList out;
        for (const FakeHost::Call& call : host->calls)
            if (call.method == QLatin1String(method)) out << call.args.value(QLatin1String(key)).toString();
        return out;
    }

    // Declared first, so it is set up before the other members and removed after them.
    test::TempXdgHome xdg;
    static inline channel::MessengerPair* pair = nullptr;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<QTemporaryDir> support;
    std::unique_ptr<ArtworkService> service;
    // A fixed start; time passes for the service when a test assigns a later value, so cooling
    // down needs no real waiting.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    bool authorize = true;
    bool holdLookUps = false;
    QList<channel::MethodResult> held;
    QStringList failing, unreachable;
    QHash<QString, QString> found;
};

// The files show the two key forms: "album-artist" for albums and the bare name for artists.
// fresh() is needed because the service from SetUp() has already started on an empty folder.
TEST_F(ArtworkServiceTest, StoredArtworkIsUsedWithoutAskingTheHost) {
    test::writeFileBytes(cacheFile("artworks.json"), ("{\"Night-Lake\":\"" + kUrl.arg("n") + "\"}").toUtf8());
    test::writeFileBytes(cacheFile("artistImages.json"), ("{\"Lake\":\"" + kUrl.arg("l") + "\"}").toUtf8());
    fresh();
    auto list = albums({{"Night", "Lake"}, {"Day", "Lake"}});
    (*list)[1]->albumArt = QStringLiteral("/music/day.jpg");  // set already: passed over
    EXPECT_EQ(walkAlbums(list), 1) << "only albums without artwork count";
    EXPECT_EQ((*list)[0]->albumArt, kUrl.arg("n"));
    EXPECT_EQ((*list)[1]->albumArt, QStringLiteral("/music/day.jpg"));

    auto artists =
        std::make_shared<ArtistList>(ArtistList{std::make_shared<Artist>(Artist{QStringLiteral("Lake"), {}, {}})});
    ASSERT_TRUE(test::runTask(service->fetchArtistImages(artists, {})));
    EXPECT_EQ(artists->front()->imageUrl, kUrl.arg("l"));
    // The list must be quite empty: with everything answered from the files, not even the
    // authorization is asked for.
    EXPECT_TRUE(host->calls.isEmpty()) << host->methods().join(u',').toStdString();
}

TEST_F(ArtworkServiceTest, FoundArtworkIsStoredAndSavedOnceAfterTheBurst) {
    found = {{QStringLiteral("Night"), kUrl.arg("n")},
             {QStringLiteral("Day"), kUrl.arg("d")},
             {QStringLiteral("Lake"), kUrl.arg("l")}};
    auto list = albums({{"Night", "Lake"}, {"Nothing", "Lake"}, {"", "Lake"}, {"Day", "Sun"}});
    // All four albums lack artwork and count as progress, including the one without a name,
    // although just three of them lead to a look-up.
    EXPECT_EQ(walkAlbums(list), 4);
    EXPECT_EQ(host->count(QStringLiteral("requestMusicAuthorization")), 1);
    EXPECT_EQ(host->count(QStringLiteral("fetchAlbumArtwork")), 3) << "an album without a name is not asked for";
    // Index 1, because call 0 is the authorization request that precedes the first look-up.
    EXPECT_EQ(host->calls.at(1).args, (QVariantMap{{QStringLiteral("albumName"), QStringLiteral("Night")},
                                                   {QStringLiteral("artistName"), QStringLiteral("Lake")}}));
    EXPECT_EQ((*list)[0]->albumArt, kUrl.arg("n"));
    EXPECT_FALSE((*list)[1]->albumArt.has_value());
    auto artists =
        std::make_shared<ArtistList>(ArtistList{std::make_shared<Artist>(Artist{QStringLiteral("Lake"), {}, {}})});
    ASSERT_TRUE(test::runTask(service->fetchArtistImages(artists, {})));
    EXPECT_EQ(artists->front()->imageUrl, kUrl.arg("l"));

    // Written by the delayed saves, not at once.
    EXPECT_FALSE(QFile::exists(cacheFile("artworks.json")));
    // Waiting without a flush shows that the delayed saves happen by themselves. The flush that
    // follows comes before the bytes are compared, so that no save is still outstanding.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return QFile::exists(cacheFile("artworks.json")) && QFile::exists(cacheFile("artistImages.json")); }));
    service->flush();
    // Night-Lake stands before Day-Sun: the file keeps the order in which entries were stored, not
    // the alphabetical one. The exact comparison would fail if the index were written with sorted
    // keys.
    EXPECT_EQ(test::readFileBytes(cacheFile("artworks.json")),
              ("{\"Night-Lake\":\"" + kUrl.arg("n") + "\",\"Day-Sun\":\"" + kUrl.arg("d") + "\"}").toUtf8());
    EXPECT_EQ(test::readFileBytes(cacheFile("artistImages.json")), ("{\"Lake\":\"" + kUrl.arg("l") + "\"}").toUtf8());
    EXPECT_FALSE(QFile::exists(cacheFile("artworks.json.tmp")));

    // The new service has its memory from the files alone, so zero look-ups for Day-Sun shows that
    // the saved index is read back.
    fresh();
    auto again = albums({{"Day", "Sun"}});
    walkAlbums(again);
    EXPECT_EQ((*again)[0]->albumArt, kUrl.arg("d")) << "the index is read back at the next start";
    EXPECT_EQ(lookUps(), 0);
}

TEST_F(ArtworkServiceTest, AFailureCoolsDownFor600SecondsAndAMissIsAskedAgain) {
    failing = {QStringLiteral("Night")};
    testing::internal::CaptureStdout();
    walkAlbums(albums({{"Night", "Lake"}, {"Nothing", "Lake"}}));
    // The whole output is compared, so it also shows that the miss for "Nothing" prints no line.
    // The closing null stands for the details, which this error reply does not carry.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Error fetching album artwork (Linux): PlatformException(UNAVAILABLE, Failed to fetch album artwork, null)\n");
    EXPECT_EQ(lookUps(), 2);

    // At 599 seconds Night still waits and Nothing is asked again, which makes 2 + 1 = 3 look-ups.
    // Two seconds later, at 601, the 600 have passed and Night is asked: 4.
    now = now.addSecs(599);
    walkAlbums(albums({{"Night", "Lake"}, {"Nothing", "Lake"}}));
    EXPECT_EQ(lookUps(), 3) << "the failed album waits; the miss is asked again";

    now = now.addSecs(2);
    failing.clear();
    found = {{QStringLiteral("Night"), kUrl.arg("n")}};
    auto list = albums({{"Night", "Lake"}});
    walkAlbums(list);
    EXPECT_EQ(lookUps(), 4);
    EXPECT_EQ((*list)[0]->albumArt, kUrl.arg("n"));
}

TEST_F(ArtworkServiceTest, WithoutAuthorizationNothingIsLookedUpAndItIsAskedOncePerRun) {
    authorize = false;
    walkAlbums(albums({{"Night", "Lake"}}));
    walkAlbums(albums({{"Day", "Lake"}}));
    // Comparing the full list of methods shows both things at once: no look-up went out, and the
    // second walk relied on the refusal the first one received.
    EXPECT_EQ(host->methods(), QStringList{QStringLiteral("requestMusicAuthorization")});
}

TEST_F(ArtworkServiceTest, TheOldestEntryMakesRoomForThe2001st) {
    QByteArray index = "{";
    // arg(n) replaces both %1 markers, so n = 5 gives the entry "A5-X" with the value "u5". The
    // index is written from A0-X up to A1999-X, which makes A0-X the oldest.
    for (int n = 0; n < 2000; ++n) index += (n ? "," : "") + QStringLiteral("\"A%1-X\":\"u%1\"").arg(n).toUtf8();
    test::writeFileBytes(cacheFile("artworks.json"), index + "}");
    fresh();
    ASSERT_EQ(service->artworks().size(), 2000u);
    found = {{QStringLiteral("New"), kUrl.arg("new")}};
    walkAlbums(albums({{"New", "X"}}));
    // The size stays at 2000: New-X goes in at the back and A0-X drops out at the front, so A1-X
    // is now the oldest. The order of entries() is what decides who leaves.
    EXPECT_EQ(service->artworks().size(), 2000u);
    EXPECT_FALSE(service->artworks().contains(QStringLiteral("A0-X")));
    EXPECT_EQ(service->artworks().entries().front().first, QStringLiteral("A1-X"));
    EXPECT_EQ(service->artworks().entries().back().first, QStringLiteral("New-X"));
    service->flush();
    EXPECT_TRUE(test::readFileBytes(cacheFile("artworks.json")).startsWith("{\"A1-X\":\"u1\","));
}

TEST_F(ArtworkServiceTest, FourWalksRunThreeLookUpsAndQueueTheFourth) {
    // This has to finish before holdLookUps is set, as its own look-up would otherwise be held and
    // the walk would not end.
    walkAlbums(albums({{"Warm-up", "Lake"}}));  // the authorization, asked once
    host->calls.clear();
    holdLookUps = true;
    std::vector<std::shared_ptr<AlbumList>> lists;
    int finished = 0;
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        lists.push_back(albums({{name, "Lake"}}));
        found.insert(QString::fromUtf8(name), kUrl.arg(QString::fromUtf8(name)));
        launchWalk(lists.back(), finished);
    }
    // Three answers are held and the fourth walk has not reached the host, so the limit applies
    // across walks and not within a single one.
    ASSERT_TRUE(test::processEventsUntil([&] { return held.size() == 3; }));
    EXPECT_EQ(service->activeFetches(), 3);
    EXPECT_EQ(service->pendingFetches(), 1);
    EXPECT_EQ(lookUps(), 3);

    // Answering One frees a place and Four moves from the queue to the host. Its answer is held as
    // well, which leaves Two, Three and Four in `held`, in that order, for the loop below.
    held.takeFirst().success(kUrl.arg("One"));
    ASSERT_TRUE(test::processEventsUntil([&] { return lookUps() == 4; }));
    EXPECT_EQ(host->calls.last().args.value(QStringLiteral("albumName")), QStringLiteral("Four"));
    EXPECT_EQ(service->pendingFetches(), 0);
    for (const QString& name : {QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four")})
        held.takeFirst().success(kUrl.arg(name));
    ASSERT_TRUE(test::processEventsUntil([&] { return finished == 4; }));
    EXPECT_EQ(service->activeFetches(), 0);
    // Compares each album with the address made from its own name, so an answer delivered to the
    // wrong walk would show here.
    for (const auto& list : lists) EXPECT_EQ(list->front()->albumArt, kUrl.arg(list->front()->albumName));
}

TEST_F(ArtworkServiceTest, AListThatChangesLengthEndsTheWalk) {
    auto list = albums({{"One", "Lake"}, {"Two", "Lake"}, {"Three", "Lake"}});
    testing::internal::CaptureStdout();
    // The first progress call shortens the list from three to two. The walk must notice this,
    // print its line and end normally, with One as the only album asked for.
    ASSERT_TRUE(test::runTask(service->fetchAlbumsArtwork(list, [&] { list->pop_back(); })));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error fetching album artwork: the album list changed during the walk\n");
    EXPECT_EQ(host->count(QStringLiteral("fetchAlbumArtwork")), 1);
}

TEST_F(ArtworkServiceTest, EmbeddedArtIsStoredOncePerFileAndStaysInTheArtworkFolder) {
    const QByteArray picture = "\x89PNG first picture";
    // 30 two-byte characters: the same first 60 UTF-8 bytes, so the same 80 base64 characters
    const QString shared = QString(30, QChar(0xE9));
    const auto first = runRegister(shared + QStringLiteral(" one"), QStringLiteral("Lake"), picture);
    const auto second = runRegister(shared + QStringLiteral(" two"), QStringLiteral("Lake"), "another picture");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "two keys never share a picture";
    // The name has a fixed length of 68 characters. The first key has 60 + 4 + 5 = 69 bytes, which
    // would take 92 characters in base64, so the name cannot be the encoded key itself.
    EXPECT_EQ(QFileInfo(*first).fileName().size(), 64 + 4);
    EXPECT_EQ(test::readFileBytes(*first), picture);
    EXPECT_EQ(test::readFileBytes(*second), "another picture");
    EXPECT_EQ(*service->artworks().find(shared + QStringLiteral(" two-Lake")), *second);
    // the same key again keeps its file
    EXPECT_EQ(runRegister(shared + QStringLiteral(" one"), QStringLiteral("Lake"), "later"), first);
    // The bytes "later" were ignored: for a key that already has its file, the first picture
    // stays.
    EXPECT_EQ(test::readFileBytes(*first), picture);

    // Slashes and dots in the names must not steer the path. The file has to lie directly in
    // embeddedDir(), neither above it nor in a subfolder, and be a regular file, which a path
    // ending in ".." would not be.
    for (const auto& [album, artist] : {std::pair{QStringLiteral("../../../etc/passwd"), QStringLiteral("/")},
                                        std::pair{QStringLiteral(".."), QStringLiteral("..")}}) {
        const auto path = runRegister(album, artist, picture);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(service->embeddedDir()).absolutePath());
        EXPECT_TRUE(QFileInfo(*path).isFile());
    }
    // An album or an artist that is missing gives no path at all.
    EXPECT_FALSE(runRegister(QString(), QStringLiteral("Lake"), picture).has_value());
    EXPECT_FALSE(runRegister(QStringLiteral("Night"), QString(), picture).has_value());
}

// A picture an older version stored under a name cut from its key (possibly shared with another
// album) is written again under the key's own name when it is registered next.
TEST_F(ArtworkServiceTest, EmbeddedArtUnderAnOldSharedNameMovesToItsOwnName) {
    QTemporaryDir dir;
    const QString embedded = dir.path() + QStringLiteral("/artwork_cache/embedded");
    ASSERT_TRUE(QDir().mkpath(embedded));
    const QString old = embedded + QStringLiteral("/TmlnaHQtTGFrZQ.art");
    test::writeFileBytes(old, "the other album's picture");
    // The index refers to the old file by its full path, so it has to be written after the
    // temporary folder is known and before init() reads it.
    test::writeFileBytes(dir.path() + QStringLiteral("/artwork_cache/artworks.json"),
                         QStringLiteral(R"({"Night-Lake":"%1"})").arg(old).toUtf8());
    // A second service beside the one from SetUp(); the two share the channel but work in
    // different folders.
    ArtworkService older(appEnd(), dir.path(), [this] { return now; });
    ASSERT_TRUE(test::runTask(older.init()));
    // Loading keeps the old path as it stands. The move happens in the registration below, not at
    // the start.
    ASSERT_EQ(*older.artworks().find(QStringLiteral("Night-Lake")), old);

    std::optional<QString> path;
    ASSERT_TRUE(test::runTask(registerInto(&older, QStringLiteral("Night"), QStringLiteral("Lake"), "its own", path)));
    ASSERT_TRUE(path.has_value());
    // Elsewhere a local path already held is given back unchanged; here the recorded file does not
    // carry the key's own name, so the new bytes are written to another file and the index entry
    // is pointed at it.
    EXPECT_NE(*path, old);
    EXPECT_EQ(test::readFileBytes(*path), "its own");
    EXPECT_EQ(*older.artworks().find(QStringLiteral("Night-Lake")), *path);
    EXPECT_EQ(test::readFileBytes(old), "the other album's picture") << "left for the album that shares it";
}

TEST_F(ArtworkServiceTest, EmbeddedArtReplacesACatalogueAddressInItsPlace) {
    test::writeFileBytes(cacheFile("artworks.json"),
                         ("{\"Night-Lake\":\"" + kUrl.arg("n") + "\",\"Day-Sun\":\"" + kUrl.arg("d") + "\"}").toUtf8());
    fresh();
    const auto path = runRegister(QStringLiteral("Night"), QStringLiteral("Lake"), "bytes");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*service->artworks().find(QStringLiteral("Night-Lake")), *path);
    // The value is replaced where it stands and Night-Lake stays at the front. Its age in the
    // index is unchanged, which matters because the front entry is the first to make room when the
    // index is full.
    EXPECT_EQ(service->artworks().entries().front().first, QStringLiteral("Night-Lake"));

    // A local path already held is given back and nothing is written again.
    QFile::remove(*path);
    // The file was removed so that a second write would be visible. The path comes back although
    // nothing lies there any more, so a caller cannot take it as proof that the file exists.
    EXPECT_EQ(runRegister(QStringLiteral("Night"), QStringLiteral("Lake"), "other"), path);
    EXPECT_FALSE(QFile::exists(*path));
}

TEST_F(ArtworkServiceTest, SongArtworkGoesByAlbumAndPrimaryArtist) {
    // The entry "Night-" is a trap: a service that built a key from a missing artist would find
    // it, while the case without artist names expects no picture.
    test::writeFileBytes(cacheFile("artworks.json"), "{\"Night-A\":\"night-a\",\"Night-\":\"night-empty\"}");
    test::writeFileBytes(cacheFile("artistImages.json"), "{\"A\":\"artist-a\",\"B\":\"artist-b\"}");
    fresh();
    // The album key is tried first, then the artist's picture. "A, B" with Night gives the key
    // Night-A and so night-a; with Day there is no Day-A, and artist A supplies artist-a. Blanks
    // around names are dropped, and an empty first part is passed over, so " , B" counts as B.
    struct Case {
        std::optional<QString> artistNames, albumName, expected;
    } cases[] = {
        {QStringLiteral("A, B"), QStringLiteral("Night"), QStringLiteral("night-a")},
        {QStringLiteral("A, B"), QStringLiteral("  Night "), QStringLiteral("night-a")},
        {QStringLiteral("A, B"), QStringLiteral("Day"), QStringLiteral("artist-a")},
        {QStringLiteral("A"), std::nullopt, QStringLiteral("artist-a")},
        {QStringLiteral(" , B"), QStringLiteral("Day"), QStringLiteral("artist-b")},
        {std::nullopt, QStringLiteral("Night"), std::nullopt},
        {QStringLiteral("C"), QStringLiteral("Day"), std::nullopt},
    };
    for (const Case& c : cases) {
        Song song;
        song.artistNames = c.artistNames;
        song.albumName = c.albumName;
        EXPECT_EQ(service->getSongArtwork(song), c.expected) << c.artistNames.value_or("<none>").toStdString();
    }
}

TEST_F(ArtworkServiceTest, ADamagedIndexIsSetAsideAndTheServiceStartsWithout) {
    // Two kinds of damage: the first file breaks off in the middle of the JSON, the second is
    // valid JSON with a number where a text belongs. Both must be set aside as a whole.
    test::writeFileBytes(cacheFile("artworks.json"), "{\"Night-Lake\":");
    test::writeFileBytes(cacheFile("artistImages.json"), "{\"Lake\":42}");
    testing::internal::CaptureStdout();
    fresh();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Artwork index " + cacheFile("artworks.json").toStdString() + " is unreadable"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("the value of \"Lake\" is not a text"), std::string::npos) << out;
    EXPECT_EQ(service->artworks().size(), 0u);
    EXPECT_EQ(service->artistImages().size(), 0u);
    const QStringList kept =
        QDir(support->filePath(QStringLiteral("artwork_cache"))).entryList({QStringLiteral("*.damaged-*")});
    ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
    // The copy set aside must hold the damaged bytes unchanged. filter() picks the artworks file
    // out of the two, as their names end in a part the test does not know.
    EXPECT_EQ(test::readFileBytes(support->filePath(QStringLiteral("artwork_cache/")) +
                                  kept.filter(QStringLiteral("artworks")).value(0)),
              "{\"Night-Lake\":");

    // After the damage the service works as with an empty index and writes a good file under the
    // usual name.
    found = {{QStringLiteral("Night"), kUrl.arg("n")}};
    walkAlbums(albums({{"Night", "Lake"}}));
    service->flush();
    EXPECT_EQ(test::readFileBytes(cacheFile("artworks.json")), ("{\"Night-Lake\":\"" + kUrl.arg("n") + "\"}").toUtf8());
}

// What happens to a list while a walk over it is waiting; change() below carries it out.
enum class Meanwhile { nothing, sorted, rebuilt };

// What the library does to its own list while a walk over it waits: sorts it in place, or builds
// it anew (new entries, in another order).
template <typename T>
void change(std::vector<std::shared_ptr<T>>& list, Meanwhile how) {
    if (how == Meanwhile::nothing) return;
    // With the 14 entries used below, position i goes to 13 - i, so no entry keeps its place and a
    // walk that went on by index alone would repeat some and miss others.
    std::reverse(list.begin(), list.end());
    if (how == Meanwhile::rebuilt)
        for (std::shared_ptr<T>& entry : list) entry = std::make_shared<T>(*entry);
}

TEST_F(ArtworkServiceTest, EveryEntryIsAskedOnceWhateverTheLibraryDoesToItsListsMeanwhile) {
    // As after a build: the artist walk, then the album walk, started in the same turn before the
    // authorization is answered, over the library's own lists.
    struct Case {
        const char* what;
        Meanwhile meanwhile;  // done at the first progress of each walk
    } cases[] = {{"lists left alone", Meanwhile::nothing},
                 {"lists sorted in place", Meanwhile::sorted},
                 {"lists rebuilt in place", Meanwhile::rebuilt}};
    for (const Case& c : cases) {
        // A new service also means cleared calls and an empty memory, and nothing is in `found`,
        // so no case can profit from the one before.
        fresh();  // the authorization is asked anew
        QStringList albumNames, artistNames;
        auto albumList = std::make_shared<AlbumList>();
        for (int n = 1; n <= 14; ++n) {
            albumNames << QStringLiteral("Album %1").arg(n);
            artistNames << QStringLiteral("Artist %1").arg(n);
            albumList->push_back(std::make_shared<Album>(Album{albumNames.last(), artistNames.last(), {}, {}}));
        }
        auto artistList = artists(artistNames);
        bool albumsChanged = false, artistsChanged = false;
        int finished = 0;
        // The captures live in the lambda object and not in the coroutine's frame, so `walk` and
        // `finished` must stay in scope while the walks run. That is why the wait for both comes
        // in this same block.
        auto walk = [&](QCoro::Task<> walking) -> QCoro::Task<> {
            co_await std::move(walking);
            ++finished;
        };
        [[maybe_unused]] auto artistWalk = walk(service->fetchArtistImages(artistList, [&] {
            // exchange() returns the old value, false at the first call and true afterwards, so
            // the list is changed once per walk.
            if (!std::exchange(artistsChanged, true)) change(*artistList, c.meanwhile);
        }));
        [[maybe_unused]] auto albumWalk = walk(service->fetchAlbumsArtwork(albumList, [&] {
            if (!std::exchange(albumsChanged, true)) change(*albumList, c.meanwhile);
        }));
        ASSERT_TRUE(test::processEventsUntil([&] { return finished == 2; })) << c.what;

        QStringList albumsAsked = asked("fetchAlbumArtwork", "albumName");
        QStringList artistsAsked = asked("fetchArtistImages", "artistName");
        // The number alone is not enough: Album 1 asked twice and Album 2 not at all would also
        // give 14. Removing duplicates and comparing the names below catches that.
        EXPECT_EQ(albumsAsked.size(), 14) << c.what << ": " << albumsAsked.join(u',').toStdString();
        EXPECT_EQ(artistsAsked.size(), 14) << c.what << ": " << artistsAsked.join(u',').toStdString();
        albumsAsked.sort();
        albumsAsked.removeDuplicates();
        artistsAsked.sort();
        artistsAsked.removeDuplicates();
        // sort() goes by text, so "Album 10" comes before "Album 2"; the expected names are sorted
        // the same way to match.
        albumNames.sort();
        artistNames.sort();
        EXPECT_EQ(albumsAsked, albumNames) << c.what << ": each album once";
        EXPECT_EQ(artistsAsked, artistNames) << c.what << ": each artist once";
    }
}

TEST_F(ArtworkServiceTest, AWalkWithoutAWayToTheCatalogueSaysSoOnceAndCoolsNothingDown) {
    unreachable = {QStringLiteral("Night"), QStringLiteral("Day"), QStringLiteral("Dusk")};
    found = {{QStringLiteral("Dawn"), kUrl.arg("d")}};
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> albums;
        std::string line;
        // In the second case Dawn was found and stored by the first walk, so the second one asks
        // for Night alone. The clock does not move in between, so a cool-down would make these
        // numbers 0.
        int askedAgain;  // by a second walk at once: the unreached ones, not cooled down
    } cases[] = {
        {{{"Night", "Lake"}, {"Day", "Lake"}, {"Dusk", "Lake"}},
         "Error fetching album artwork: no connection to the catalogue for 3 of 3 look-ups (Connection refused)\n",
         3},
        {{{"Night", "Lake"}, {"Dawn", "Lake"}},
         "Error fetching album artwork: no connection to the catalogue for 1 of 2 look-ups (Connection refused)\n",
         1},
    };
    for (const Case& c : cases) {
        host->calls.clear();
        testing::internal::CaptureStdout();
        walkAlbums(albums(c.albums));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << "one line for the walk, none per album";
        EXPECT_EQ(lookUps(), int(c.albums.size()));
        host->calls.clear();
        // A new list is built because the first walk has filled in the artwork it found; what
        // spares a look-up here is the service's index, not the album.
        walkAlbums(albums(c.albums));
        EXPECT_EQ(lookUps(), c.askedAgain);
    }
}

TEST_F(ArtworkServiceTest, PictureAddressesOnALocalNetworkAreNeitherStoredNorLoaded) {
    const QString local = QStringLiteral("http://127.0.0.1:8000");
    // A web address is stored whatever the settings are, and a local one when the catalogue itself
    // is local. A file address from the host is refused even then.
    struct Case {
        QString address, catalogueBase;
        bool stored;
    } cases[] = {
        {kUrl.arg("web"), QString(), true},
        {QStringLiteral("http://127.0.0.1:9/cover.jpg"), QString(), false},
        {QStringLiteral("http://localhost/cover.jpg"), QStringLiteral("https://api.catalogue.example"), false},
        {QStringLiteral("http://[::1]/cover.jpg"), QString(), false},
        {QStringLiteral("http://192.168.1.1/admin.png"), QString(), false},
        {QStringLiteral("file:///etc/passwd"), QString(), false},
        {QStringLiteral("/home/someone/.ssh/id_rsa"), QString(), false},
        // a catalogue on this machine (a local stub) vouches for local pictures
        {QStringLiteral("http://127.0.0.1:9/cover.jpg"), local, true},
        {QStringLiteral("file:///etc/passwd"), local, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The service is not restarted in this loop, so it has to pick up the changed settings
        // while running.
        writeCatalogueBase(c.catalogueBase);
        // A new name per case keeps an entry stored earlier from answering. The same name then
        // serves as album and as artist, so both kinds of look-up receive the address under test.
        const QString name = QStringLiteral("Album %1").arg(++n);
        found = {{name, c.address}};
        auto list = albums({});
        list->push_back(std::make_shared<Album>(Album{name, QStringLiteral("X"), {}, {}}));
        walkAlbums(list);
        const QString why = c.address + QStringLiteral(" with the catalogue at ") + c.catalogueBase;
        EXPECT_EQ(service->artworks().contains(name + QStringLiteral("-X")), c.stored) << why.toStdString();
        EXPECT_EQ((*list)[0]->albumArt.has_value(), c.stored) << why.toStdString();
        auto artistList = artists({name});
        ASSERT_TRUE(test::runTask(service->fetchArtistImages(artistList, {})));
        EXPECT_EQ(artistList->front()->imageUrl.has_value(), c.stored) << why.toStdString();
    }

    // An index written before: its local-network addresses are not loaded, its files and web
    // addresses are.
    service.reset();  // it writes its own index as it goes
    // D-X spells the host in capitals with a closing dot, which a plain text comparison would
    // miss. C-X is a file path and loads in both passes: unlike an answer from the host, the index
    // may hold local files, as embedded art is recorded that way.
    test::writeFileBytes(cacheFile("artworks.json"),
                         ("{\"A-X\":\"http://10.0.0.5/a.jpg\",\"B-X\":\"" + kUrl.arg("b") +
                          "\",\"C-X\":\"/music/c.jpg\",\"D-X\":\"HTTP://LOCALHOST./d.jpg\"}")
                             .toUtf8());
    test::writeFileBytes(cacheFile("artistImages.json"), "{\"A\":\"http://169.254.169.254/latest/meta-data\"}");
    // The second pass expects A-X again, so the service of the first pass, which left it out of
    // memory, must not have rewritten the files without it.
    for (const QString& base : {QString(), local}) {
        writeCatalogueBase(base);
        fresh();
        const bool all = !base.isEmpty();
        EXPECT_EQ(service->artworks().contains(QStringLiteral("A-X")), all) << base.toStdString();
        EXPECT_TRUE(service->artworks().contains(QStringLiteral("B-X")));
        EXPECT_TRUE(service->artworks().contains(QStringLiteral("C-X")));
        EXPECT_EQ(service->artworks().contains(QStringLiteral("D-X")), all) << base.toStdString();
        EXPECT_EQ(service->artistImages().contains(QStringLiteral("A")), all) << base.toStdString();
    }
}

}  // namespace
