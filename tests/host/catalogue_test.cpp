// The catalogue methods of the player channel, end to end through the real host window, against a
// stub of the catalogue's search API on 127.0.0.1.
#include "catalogue/deezer_catalogue.h"
#include "catalogue/host_rate_limiter.h"
#include "host_fixture.h"
#include "services/artwork_service.h"
#include "support/stub_http_server.h"

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QScopeGuard>

#include <cstring>

using namespace harmora;
using channel::MethodReply;
using test::StubHttpServer;

namespace {

// Each pair differs in the size part alone: the catalogue gives the 1000x1000 address, and the
// host is expected to answer with 480x480 and leave the rest of the address as it was.
const QString kCover = QStringLiteral("https://cdn.example/images/cover/0f1e2d/1000x1000-000000-80-0-0.jpg");
const QString kCover480 = QStringLiteral("https://cdn.example/images/cover/0f1e2d/480x480-000000-80-0-0.jpg");
const QString kPicture = QStringLiteral("https://cdn.example/images/artist/9a8b7c/1000x1000-000000-80-0-0.jpg");
const QString kPicture480 = QStringLiteral("https://cdn.example/images/artist/9a8b7c/480x480-000000-80-0-0.jpg");

// Gives each test a new catalogue, a new stub server and a settings file pointing at it. The
// application and the temporary configuration directory are set up once for the suite. Tests that
// need other settings overwrite the file and then make their calls.
class CatalogueTest : public test::HostFixture {
protected:
    static void SetUpTestSuite() {
        config = new QTemporaryDir;
        // Set before the application starts, so that the settings are looked for in the temporary
        // directory and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
        startApp("manual");
    }
    // Deleting the QTemporaryDir also removes the directory and the settings file in it.
    static void TearDownTestSuite() { delete config; }

    void SetUp() override {
        HostFixture::SetUp();
        // a fresh catalogue: no back-off left over from an earlier test
        window->setCatalogue(std::make_unique<host::catalogue::DeezerCatalogue>());
        // Started before the settings are written, because its address goes into them.
        stub = std::make_unique<StubHttpServer>();
        // A thousand requests a second brings the spacing down to about 1 ms, so the tests hardly
        // wait for the limiter. The 400 ms time limit is what the slow answer runs into, and it
        // appears in that row's expected console line.
        writeSettings({{QStringLiteral("catalogueBaseUrl"), stub->baseUrl()},
                       {QStringLiteral("catalogueRequestsPerSecond"), 1000},
                       {QStringLiteral("catalogueTimeoutMs"), 400}});
    }

    // Replaces the whole file, so a key left out of the argument is gone and falls back to the
    // host's default. The QFile closes at the end of this function, which puts the text on disk
    // before the next call is made.
    static void writeSettings(const QJsonObject& settings) {
        QDir().mkpath(config->filePath(QStringLiteral("Harmora")));
        QFile f(config->filePath(QStringLiteral("Harmora/settings.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(settings).toJson());
    }

    // The reply and the console lines printed while waiting for it.
    std::pair<MethodReply, std::string> callCapturing(const QString& method, const QVariant& args = {}) {
        // Capturing takes over the standard output of the whole process, and the host's lines show
        // up because it runs in this process too. Captures cannot be nested, so a test that
        // already captures has to use call() directly.
        testing::internal::CaptureStdout();
        MethodReply r = call(method, args);
        return {r, testing::internal::GetCapturedStdout()};
    }
    static QVariantMap album(const QString& name, const QString& artist) {
        return {{QStringLiteral("albumName"), name}, {QStringLiteral("artistName"), artist}};
    }
    static QVariantMap artist(const QString& name) { return {{QStringLiteral("artistName"), name}}; }

    // A pointer, so that the directory is created in SetUpTestSuite and removed in
    // TearDownTestSuite instead of at static initialisation and exit.
    static inline QTemporaryDir* config = nullptr;
    std::unique_ptr<StubHttpServer> stub;
};

// The reply is a plain bool in every row; the reason for a refusal goes to the console line alone.
// A missing catalogueEnabled counts as enabled, as the first row shows.
TEST_F(CatalogueTest, AuthorizationFollowsTheSettings) {
    struct Case {
        QJsonValue baseUrl;  // undefined: the stub's address
        QJsonValue enabled;
        bool reply;
        const char* line;
    } cases[] = {
        {QJsonValue::Undefined, QJsonValue::Undefined, true, "Authorized\n"},
        {QJsonValue::Undefined, true, true, "Authorized\n"},
        {QJsonValue::Undefined, false, false, "Not authorized\n"},
        {QString(), true, false, "Missing catalogue base address in settings\n"},
        {QStringLiteral("ftp://127.0.0.1/"), true, false,
         "Invalid catalogue base address in settings: ftp://127.0.0.1/\n"},
    };
    // The file is rewritten for each row while the same application runs, so the host has to pick
    // up a change of settings without a restart.
    for (const Case& c : cases) {
        QJsonObject s{
            {QStringLiteral("catalogueBaseUrl"), c.baseUrl.isUndefined() ? QJsonValue(stub->baseUrl()) : c.baseUrl}};
        // Leaves the key out for an undefined value, so that the default is tested and not an
        // explicit setting.
        if (!c.enabled.isUndefined()) s.insert(QStringLiteral("catalogueEnabled"), c.enabled);
        writeSettings(s);
        const auto [r, out] = callCapturing(QStringLiteral("requestMusicAuthorization"));
        ASSERT_TRUE(r.isSuccess());
        EXPECT_EQ(r.value.typeId(), QMetaType::Bool);
        EXPECT_EQ(r.value.toBool(), c.reply) << c.line;
        EXPECT_EQ(out, c.line);
    }
    EXPECT_TRUE(stub->requests.isEmpty()) << "asking for permission sends nothing to the catalogue";
}

TEST_F(CatalogueTest, MissingArgumentsAreRejectedWithoutARequest) {
    const QString albumMessage = QStringLiteral("Missing albumName or artistName");
    // A value of the wrong type counts as missing: the number 3 is not turned into the text "3",
    // and a list is not read as positional arguments. The artist rows cover a wrong key and a null
    // value in the same way.
    struct Case {
        const char* method;
        QVariant args;
        QString message;
    } cases[] = {
        {"fetchAlbumArtwork", QVariant(), albumMessage},
        {"fetchAlbumArtwork", QVariantMap{{QStringLiteral("albumName"), QStringLiteral("Night")}}, albumMessage},
        {"fetchAlbumArtwork", QVariantMap{{QStringLiteral("artistName"), QStringLiteral("Lake")}}, albumMessage},
        {"fetchAlbumArtwork",
         QVariantMap{{QStringLiteral("albumName"), 3}, {QStringLiteral("artistName"), QStringLiteral("Lake")}},
         albumMessage},
        {"fetchAlbumArtwork", QVariantList{QStringLiteral("Night"), QStringLiteral("Lake")}, albumMessage},
        {"fetchArtistImages", QVariant(), QStringLiteral("Missing artistName")},
        {"fetchArtistImages", QVariantMap{{QStringLiteral("name"), QStringLiteral("Lake")}},
         QStringLiteral("Missing artistName")},
        {"fetchArtistImages", QVariantMap{{QStringLiteral("artistName"), QVariant()}},
         QStringLiteral("Missing artistName")},
    };
    for (const Case& c : cases) {
        const auto [r, out] = callCapturing(QString::fromLatin1(c.method), c.args);
        ASSERT_TRUE(r.isError()) << c.method;
        EXPECT_EQ(r.code, QStringLiteral("INVALID_ARGUMENTS"));
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.details.isValid());
        EXPECT_EQ(out, "") << "nothing is printed for missing arguments";
    }
    // Checked once after all rows, as no row may have reached the network.
    EXPECT_TRUE(stub->requests.isEmpty());
}

TEST_F(CatalogueTest, AlbumLookUpAsksForTheTermAndGivesThe480Address) {
    stub->setRoute([](const StubHttpServer::Request&) { return StubHttpServer::albumHit(kCover); });
    const auto [r, out] =
        callCapturing(QStringLiteral("fetchAlbumArtwork"), album(QStringLiteral("Night"), QStringLiteral("Lake")));
    ASSERT_TRUE(r.isSuccess()) << r.message.toStdString();
    EXPECT_EQ(r.value.toString(), kCover480);
    // Must stop the test on failure, because first() needs a non-empty list.
    ASSERT_EQ(stub->requests.size(), 1);
    const StubHttpServer::Request& req = stub->requests.first();
    EXPECT_EQ(req.url.path(), QStringLiteral("/search/album"));
    EXPECT_EQ(req.query(QStringLiteral("q")), QStringLiteral("Night Lake"));
    EXPECT_EQ(req.query(QStringLiteral("limit")), QStringLiteral("1"));
    EXPECT_TRUE(req.headers.value("user-agent").startsWith("Harmora/")) << req.headers.value("user-agent").constData();
    EXPECT_EQ(out, "");
}

// The search term is album, one space, artist, with nothing trimmed. An empty album therefore
// gives " Lake" with the leading space, and is not treated as a missing argument.
TEST_F(CatalogueTest, NamesStayOneSearchTermWhateverTheyHoldAndAnEmptyAlbumIsAName) {
    stub->setRoute([](const StubHttpServer::Request&) { return StubHttpServer::noHit(); });
    struct Case {
        QString albumName, artistName, term;
    } cases[] = {
        {QString(), QStringLiteral("Lake"), QStringLiteral(" Lake")},
        {QStringLiteral("AC/DC & Friends + #1 ?x=y"), QStringLiteral("Sigur Rós"),
         QStringLiteral("AC/DC & Friends + #1 ?x=y Sigur Rós")},
        {QStringLiteral("../../etc"), QStringLiteral("%41 100%"), QStringLiteral("../../etc %41 100%")},
    };
    for (const Case& c : cases) {
        // The stub collects requests for the whole test, so they are cleared to let the count of
        // one below apply to this row.
        stub->requests.clear();
        const MethodReply r = call(QStringLiteral("fetchAlbumArtwork"), album(c.albumName, c.artistName));
        ASSERT_TRUE(r.isSuccess()) << r.message.toStdString();
        // A search without a hit is a success with a null value, not an error.
        EXPECT_FALSE(r.value.isValid());
        ASSERT_EQ(stub->requests.size(), 1);
        const StubHttpServer::Request& req = stub->requests.first();
        EXPECT_EQ(req.url.path(), QStringLiteral("/search/album"));
        // This compares the decoded term, so the encoding on the way must be complete: a bare &
        // would start a new parameter, a bare # would end the query, and %41 sent as it stands
        // would come back as "A".
        EXPECT_EQ(req.query(QStringLiteral("q")), c.term);
        EXPECT_EQ(req.query(QStringLiteral("limit")), QStringLiteral("1"));
        // Counted in the encoded form, where an & inside the names is written as %26; the single
        // one left separates the two parameters.
        EXPECT_EQ(req.url.query(QUrl::FullyEncoded).count(QLatin1Char('&')), 1) << "only q and limit";
    }
}

TEST_F(CatalogueTest, EachKindOfAnswerGivesItsReply) {
    // Starts from a full hit and sets only the cover to null, so that the missing picture is the
    // one difference from the first row. Qt's JSON objects and arrays are values, so the edited
    // copy has to be put back into data.
    QJsonObject coverless = QJsonDocument::fromJson(StubHttpServer::albumHit(kCover).body).object();
    QJsonObject first = coverless[QStringLiteral("data")].toArray().first().toObject();
    first[QStringLiteral("cover_xl")] = QJsonValue::Null;
    coverless[QStringLiteral("data")] = QJsonArray{first};
    // 2 << 20 is 2097152, so the address alone is 2 MiB. The JSON is well formed, and the error
    // expected for it can only be due to its size.
    const QByteArray huge = "{\"data\":[{\"cover_xl\":\"" + QByteArray(2 << 20, 'x') + "\"}]}";
    // Separates three outcomes: a picture, a success without one, and an error. A missing or
    // unusable picture address gives a null success, while a failed or unreadable answer gives
    // UNAVAILABLE with a console line.
    struct Case {
        const char* name;
        StubHttpServer::Response answer;
        QVariant value;         // a success reply's value (null: QVariant())
        const char* errorLine;  // the console line of an error reply, else nullptr
    } cases[] = {
        {"hit", StubHttpServer::albumHit(kCover), kCover480, nullptr},
        {"no hit", StubHttpServer::noHit(), QVariant(), nullptr},
        {"hit without a picture", {200, QJsonDocument(coverless).toJson()}, QVariant(), nullptr},
        {"picture that is no web address", StubHttpServer::albumHit(QStringLiteral("file:///etc/passwd")), QVariant(),
         nullptr},
        {"HTTP 500", {500, "{\"error\":\"boom\"}"}, QVariant(), "Failed to fetch album artwork: HTTP 500 Error\n"},
        {"malformed JSON", {200, "{\"data\":[{\"cover_xl\":"}, QVariant(), nullptr},
        {"JSON that is no object",
         {200, "[1,2]"},
         QVariant(),
         "Failed to fetch album artwork: malformed reply: not an object\n"},
        {"huge JSON", {200, huge}, QVariant(), nullptr},
        {"slow answer",
         {200, StubHttpServer::albumHit(kCover).body, "application/json", 2000},
         QVariant(),
         "Failed to fetch album artwork: no answer within 400 ms\n"},
        // last: the catalogue's rate-limit answer holds further requests back for a while
        {"rate limit", StubHttpServer::quotaExceeded(), QVariant(),
         "Failed to fetch album artwork: catalogue error 4: Quota limit exceeded\n"},
    };
    for (Case& c : cases) {
        stub->setRoute([&c](const StubHttpServer::Request&) { return c.answer; });
        // These two rows are errors as well, but have no errorLine because their exact wording is
        // not fixed here. They are recognised by name, so renaming a row means changing this line
        // too.
        const bool expectError = c.errorLine || !strcmp(c.name, "malformed JSON") || !strcmp(c.name, "huge JSON");
        const auto [r, out] =
            callCapturing(QStringLiteral("fetchAlbumArtwork"), album(QStringLiteral("Night"), QStringLiteral("Lake")));
        if (!expectError) {
            ASSERT_TRUE(r.isSuccess()) << c.name << ": " << r.message.toStdString();
            EXPECT_EQ(r.value, c.value) << c.name;
            EXPECT_EQ(out, "") << c.name;
            continue;
        }
        ASSERT_TRUE(r.isError()) << c.name;
        EXPECT_EQ(r.code, QStringLiteral("UNAVAILABLE")) << c.name;
        // The caller gets the same general message whatever went wrong; the particular cause is
        // found only in the console line.
        EXPECT_EQ(r.message, QStringLiteral("Failed to fetch album artwork")) << c.name;
        EXPECT_FALSE(r.details.isValid());
        if (c.errorLine) {
            EXPECT_EQ(out, c.errorLine) << c.name;
        } else EXPECT_EQ(out.rfind("Failed to fetch album artwork: ", 0), 0u) << c.name << ": " << out;
    }
}

TEST_F(CatalogueTest, ArtistLookUpAnswersInItsOwnWords) {
    // A hit, no hit, and an address with nothing between "artist/" and the size. The last looks
    // like a normal picture address, yet must give null and not a 480x480 version of itself.
    struct Case {
        StubHttpServer::Response answer;
        QVariant value;
    } hits[] = {
        {StubHttpServer::artistHit(kPicture), kPicture480},
        {StubHttpServer::noHit(), QVariant()},
        // an artist without a picture comes with an empty image id
        {StubHttpServer::artistHit(QStringLiteral("https://cdn.example/images/artist//1000x1000-000000-80-0-0.jpg")),
         QVariant()}};
    for (const Case& c : hits) {
        stub->setRoute([&c](const StubHttpServer::Request&) { return c.answer; });
        stub->requests.clear();
        const MethodReply r = call(QStringLiteral("fetchArtistImages"), artist(QStringLiteral("Sigur Rós")));
        ASSERT_TRUE(r.isSuccess()) << r.message.toStdString();
        EXPECT_EQ(r.value, c.value);
        ASSERT_EQ(stub->requests.size(), 1);
        EXPECT_EQ(stub->requests.first().url.path(), QStringLiteral("/search/artist"));
        EXPECT_EQ(stub->requests.first().query(QStringLiteral("q")), QStringLiteral("Sigur Rós"));
    }
    // The body is not JSON, but the expected line names the HTTP status, so the status has to be
    // judged before the body is parsed.
    stub->setRoute([](const StubHttpServer::Request&) { return StubHttpServer::Response{503, "busy"}; });
    const auto [r, out] = callCapturing(QStringLiteral("fetchArtistImages"), artist(QStringLiteral("Lake")));
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.code, QStringLiteral("UNAVAILABLE"));
    EXPECT_EQ(r.message, QStringLiteral("Failed to fetch artist artwork"));
    // The console line says "image" where the reply says "artwork"; both wordings are checked and
    // must be kept as they are.
    EXPECT_EQ(out, "Failed to fetch artist image: HTTP 503 Error\n");
}

TEST_F(CatalogueTest, LookUpsFailCleanlyWhenTurnedOffOrUnreachable) {
    // With the catalogue turned off, the look-up is refused before any request is sent, even
    // though the stub is there to answer.
    writeSettings({{QStringLiteral("catalogueBaseUrl"), stub->baseUrl()}, {QStringLiteral("catalogueEnabled"), false}});
    MethodReply r = call(QStringLiteral("fetchAlbumArtwork"), album(QStringLiteral("Night"), QStringLiteral("Lake")));
    EXPECT_EQ(r.code, QStringLiteral("UNAVAILABLE"));
    EXPECT_TRUE(stub->requests.isEmpty());

    // The address is copied first, because the stub that knows it is destroyed on the next line.
    const QString closedPort = stub->baseUrl();
    stub.reset();  // nothing listens there any more
    // Leaving out catalogueEnabled turns the catalogue on again, so this second failure comes from
    // the closed port and not from the setting above.
    writeSettings({{QStringLiteral("catalogueBaseUrl"), closedPort}, {QStringLiteral("catalogueTimeoutMs"), 2000}});
    r = call(QStringLiteral("fetchArtistImages"), artist(QStringLiteral("Lake")));
    EXPECT_EQ(r.code, QStringLiteral("UNAVAILABLE"));
}

TEST_F(CatalogueTest, LookUpsWithNoWayToTheCatalogueSayWhyAndPrintNothing) {
    const QString closedPort = stub->baseUrl();
    stub.reset();  // nothing listens there any more
    // The time limit is raised to 2 s so that the refused connection, which is reported at once on
    // the local machine, decides the outcome and not a timeout.
    writeSettings({{QStringLiteral("catalogueBaseUrl"), closedPort}, {QStringLiteral("catalogueTimeoutMs"), 2000}});
    struct Case {
        const char* method;
        QVariantMap args;
        QString message;
    } cases[] = {
        {"fetchAlbumArtwork", album(QStringLiteral("Night"), QStringLiteral("Lake")),
         QStringLiteral("Failed to fetch album artwork")},
        {"fetchArtistImages", artist(QStringLiteral("Lake")), QStringLiteral("Failed to fetch artist artwork")},
    };
    for (const Case& c : cases) {
        const auto [r, out] = callCapturing(QString::fromLatin1(c.method), c.args);
        ASSERT_TRUE(r.isError()) << c.method;
        EXPECT_EQ(r.code, QStringLiteral("UNAVAILABLE")) << c.method;
        EXPECT_EQ(r.message, c.message) << c.method;
        // The whole map is compared, so an extra key would fail as well. Here the cause travels in
        // the reply's details, unlike the HTTP errors above, which print a line and leave the
        // details empty.
        EXPECT_EQ(r.details, QVariant(QVariantMap{{QStringLiteral("cause"), QStringLiteral("unreachable")},
                                                  {QStringLiteral("reason"), QStringLiteral("Connection refused")}}))
            << c.method;
        EXPECT_EQ(out, "") << c.method << ": the app tells of it once per walk";
    }
}

// Sends the requests for catalogue.example to the stub, as a proxy: the catalogue then lives on
// the web as far as the host can tell.
class StubAsProxy : public QNetworkProxyFactory {
public:
    explicit StubAsProxy(quint16 port) : port_(port) {}
    // Qt asks this for each connection it is about to make. Other hosts are reached directly, so
    // the stub's own address and the rest of the application are unaffected.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        if (query.peerHostName() == QLatin1String("catalogue.example"))
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    quint16 port_;
};

// The list is taken by value, so the coroutine keeps its share of it while suspended. The service
// and the flag are references and must outlive the walk, which is why callers wait for done before
// leaving their scope.
QCoro::Task<> walkAndMark(app::ArtworkService& service, std::shared_ptr<app::AlbumList> albums, bool& done) {
    auto walking = service.fetchAlbumsArtwork(std::move(albums), {});
    co_await std::move(walking);
    // Set only once the walk has finished, so that a plain waitFor can poll for it.
    done = true;
}

TEST_F(CatalogueTest, AnAnswerPointingIntoTheLocalNetworkIsNeitherAnsweredNorStored) {
    // Qt takes ownership of the factory and uses it for the whole application.
    QNetworkProxyFactory::setApplicationProxyFactory(new StubAsProxy(quint16(QUrl(stub->baseUrl()).port())));
    // Installing null deletes the factory and restores direct connections. The guard does this
    // also when an ASSERT leaves the test early, so later tests do not inherit the proxy.
    const auto noProxy = qScopeGuard([] { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); });
    // A plain http address lets the proxy receive the full request, including the original host
    // name that is checked further down.
    writeSettings({{QStringLiteral("catalogueBaseUrl"), QStringLiteral("http://catalogue.example")},
                   {QStringLiteral("catalogueRequestsPerSecond"), 1000},
                   {QStringLiteral("catalogueTimeoutMs"), 2000}});
    // the app's end, storing what the host answers
    QTemporaryDir support;
    app::ArtworkService service(*app, support.path());
    bool ready = false;
    // The coroutine reaches service and ready through the lambda's captures, so the lambda has to
    // live until it ends. That is why it has a name and is not called as a temporary.
    auto initialise = [&]() -> QCoro::Task<> {
        auto initialising = service.init();
        co_await std::move(initialising);
        ready = true;
    };
    [[maybe_unused]] auto initialising = initialise();
    // The walks below need the service initialised, so the test stops here if that does not
    // finish.
    ASSERT_TRUE(waitFor([&] { return ready; }));

    // The refused rows cover the loopback address, the name localhost, a link-local address, IPv6
    // loopback and a private range. Each has the usual size part in its path, so only the host can
    // be the reason for the null answer.
    struct Case {
        QString cover;
        QVariant answer;
    } cases[] = {
        {stub->baseUrl() + QStringLiteral("/images/cover/1/1000x1000-000000-80-0-0.jpg"), QVariant()},
        {QStringLiteral("http://localhost/images/cover/1/1000x1000-000000-80-0-0.jpg"), QVariant()},
        {QStringLiteral("http://169.254.169.254/latest/meta-data/1000x1000-0.jpg"), QVariant()},
        {QStringLiteral("http://[::1]:631/printers/1000x1000-0.jpg"), QVariant()},
        {QStringLiteral("http://10.0.0.1/admin/1000x1000-0.jpg"), QVariant()},
        {kCover, kCover480},  // the way through the proxy works
    };
    int n = 0;
    for (const Case& c : cases) {
        stub->setRoute([&c](const StubHttpServer::Request&) { return StubHttpServer::albumHit(c.cover); });
        stub->requests.clear();
        // First half of each row: the channel is called directly. A refused address is answered as
        // a success with null, just like a hit without a picture.
        const MethodReply r =
            call(QStringLiteral("fetchAlbumArtwork"), album(QStringLiteral("Night"), QStringLiteral("Lake")));
        ASSERT_TRUE(r.isSuccess()) << c.cover.toStdString() << ": " << r.message.toStdString();
        EXPECT_EQ(r.value, c.answer) << c.cover.toStdString();
        ASSERT_EQ(stub->requests.size(), 1) << c.cover.toStdString();
        // Shows that the request came through the proxy under the catalogue's name, not straight
        // to the stub's own address.
        EXPECT_EQ(stub->requests.first().url.host(), QStringLiteral("catalogue.example"));

        // Second half: the same answer is taken through the app's artwork service. A new name for
        // each row, "Walk 1", "Walk 2" and so on, keeps an earlier result from being found in the
        // store.
        const QString name = QStringLiteral("Walk %1").arg(++n);
        auto albums = std::make_shared<app::AlbumList>(
            app::AlbumList{std::make_shared<app::Album>(app::Album{name, QStringLiteral("Lake"), {}, {}})});
        bool done = false;
        [[maybe_unused]] auto walking = walkAndMark(service, albums, done);
        ASSERT_TRUE(waitFor([&] { return done; })) << c.cover.toStdString();
        // One request from the direct call and one from the walk. Without this count, a walk that
        // never asked would also leave the album without artwork and pass the checks below.
        EXPECT_EQ(stub->requests.size(), 2) << c.cover.toStdString();
        EXPECT_EQ(albums->front()->albumArt.has_value(), c.answer.isValid()) << c.cover.toStdString();
        // Stored artwork is keyed by album and artist, so the first row looks for "Walk 1-Lake".
        EXPECT_EQ(service.artworks().contains(name + QStringLiteral("-Lake")), c.answer.isValid())
            << c.cover.toStdString();
    }
}

TEST_F(CatalogueTest, TheWindowKeepsAnsweringWhileALookUpWaits) {
    // The 300 ms delay leaves time for another call to finish first, and stays below the 400 ms
    // limit from SetUp so that the look-up still succeeds.
    stub->setRoute([](const StubHttpServer::Request&) {
        return StubHttpServer::Response{200, StubHttpServer::albumHit(kCover).body, "application/json", 300};
    });
    std::optional<MethodReply> lookUp;
    // Sent without waiting; the callback fills the optional once the event loop runs it.
    app->invokeMethod(QStringLiteral("fetchAlbumArtwork"), album(QStringLiteral("Night"), QStringLiteral("Lake")),
                      [&](const MethodReply& r) { lookUp = r; });
    ASSERT_TRUE(call(QStringLiteral("pause")).isSuccess());
    EXPECT_FALSE(lookUp.has_value()) << "the look-up answers after calls made later";
    ASSERT_TRUE(waitFor([&] { return lookUp.has_value(); }));
    EXPECT_EQ(lookUp->value.toString(), kCover480);
}

TEST_F(CatalogueTest, ALookUpCutShortByANewCatalogueIsStillAnswered) {
    // The stub answers after 10 s and the time limit is 20 s, while the test waits only 3 s. An
    // answer within that time can come only from the catalogue being replaced.
    writeSettings(
        {{QStringLiteral("catalogueBaseUrl"), stub->baseUrl()}, {QStringLiteral("catalogueTimeoutMs"), 20000}});
    stub->setRoute([](const StubHttpServer::Request&) {
        return StubHttpServer::Response(200, StubHttpServer::noHit().body, "application/json", 10000);
    });
    std::optional<MethodReply> lookUp;
    app->invokeMethod(QStringLiteral("fetchArtistImages"), artist(QStringLiteral("Lake")),
                      [&](const MethodReply& r) { lookUp = r; });
    // Waits until the stub has the request, so that the look-up is in flight when the catalogue is
    // replaced.
    ASSERT_TRUE(waitFor([&] { return !stub->requests.isEmpty(); }));
    testing::internal::CaptureStdout();
    window->setCatalogue(std::make_unique<host::catalogue::DeezerCatalogue>());
    const bool answered = waitFor([&] { return lookUp.has_value(); }, 3000);
    // The capture is ended before the assertion, since leaving the test early would keep the
    // output captured for the tests after it.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered) << "a look-up in flight must not be left unanswered";
    EXPECT_EQ(out, "Failed to fetch artist image: the catalogue was closed\n");
    EXPECT_EQ(lookUp->code, QStringLiteral("UNAVAILABLE"));
}

// Ten requests a second means 100 ms apart. The first request for a host need not wait, and the
// second waits about 100 ms less the time already passed, so 90 allows for a slow run.
TEST(HostRateLimiter, SpacesRequestsPerHostAndBacksOff) {
    host::catalogue::HostRateLimiter limiter;
    EXPECT_EQ(limiter.reserve(QStringLiteral("a"), 10).count(), 0);
    EXPECT_GE(limiter.reserve(QStringLiteral("a"), 10).count(), 90);
    EXPECT_EQ(limiter.reserve(QStringLiteral("b"), 10).count(), 0) << "hosts are spaced separately";
    limiter.backOff(QStringLiteral("b"), std::chrono::seconds(5));
    // The spacing alone would give host b about 100 ms, so a wait near 5000 ms can come only from
    // the back-off. The bound of 4900 leaves 100 ms for the time between the two calls.
    EXPECT_GE(limiter.reserve(QStringLiteral("b"), 10).count(), 4900);
}

}  // namespace
