// The "Sync Artwork" step's walk through the real host's catalogue: what the step shows and what
// the console gets when the catalogue answers, and when nothing listens at its address.
#include "app_test_support.h"
#include "host_window.h"
#include "integration/onboarding_coordinator.h"
#include "preferences/preferences.h"
#include "services/artwork_service.h"
#include "support/stub_http_server.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harmora;
using namespace harmora::app;
using test::StubHttpServer;

namespace {

// The library's steps, but over the test's albums and artwork service.
class WalkSteps final : public OnboardingSteps {
public:
    WalkSteps(ArtworkService& service, std::shared_ptr<AlbumList> albums)
        : service_(service), albums_(std::move(albums)) {}
    QCoro::Task<> pickFolder() override { co_return; }
    QStringList folderPaths() const override { return {}; }
    QCoro::Task<> createLibrary() override { co_return; }
    // Whatever the walk throws leaves through this co_await to the caller of the step, which is
    // how its reason can end up in the coordinator's error text.
    QCoro::Task<> fetchAlbumsArtwork(std::function<void()> onProgress) override {
        auto walking = syncAlbumsArtwork(service_, albums_, std::move(onProgress));
        co_await std::move(walking);
    }

private:
    ArtworkService& service_;
    std::shared_ptr<AlbumList> albums_;
};

class OnboardingArtworkSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One host serves the whole suite, and the guard keeps it when gtest repeats the suite in
        // the same process.
        if (!host.window) host = test::startHostWindow("app_onboarding_artwork_test");
    }

    // The store path must point into the temporary directory before load, so that load reads a
    // fresh store. The scan is marked done because syncArtwork does nothing while the library scan
    // is pending.
    void SetUp() override {
        Preferences::setStorePath(home.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(test::runTask(Preferences::load()));
        Preferences::setOnboardingLibraryScanCompleted(true);
    }
    // Flushes while home still exists: the directory is removed only when the fixture is
    // destroyed, after TearDown.
    void TearDown() override { Preferences::flush(); }

    // The base goes into the JSON unescaped, so it must hold no quote or backslash. At 1000
    // requests a second, pacing adds only about 14 ms to a walk of 14 look-ups.
    static void writeCatalogueBase(const QString& base) {
        const QString dir = host.home->filePath(QStringLiteral("config/Harmora"));
        QDir().mkpath(dir);
        test::writeFileBytes(dir + QStringLiteral("/settings.json"),
                             "{\"catalogueBaseUrl\": \"" + base.toUtf8() +
                                 "\", \"catalogueRequestsPerSecond\": 1000, \"catalogueTimeoutMs\": 5000}");
    }

    static std::shared_ptr<AlbumList> albums(int count) {
        auto list = std::make_shared<AlbumList>();
        // Numbering gives each album its own title and artist, so no two look-ups are alike.
        for (int n = 1; n <= count; ++n)
            list->push_back(std::make_shared<Album>(
                Album{QStringLiteral("Album %1").arg(n), QStringLiteral("Artist %1").arg(n), {}, {}}));
        return list;
    }

    static inline test::HostWindow host;
    QTemporaryDir home;
};

TEST_F(OnboardingArtworkSyncTest, TheStepFailsWithItsReasonWhenNoLookUpReachesTheCatalogueAndSaysSoOnce) {
    // The stub answers without a hit, so success here means that the catalogue replied, not that
    // artwork was found.
    StubHttpServer answering([](const StubHttpServer::Request&) { return StubHttpServer::noHit(); });
    const QString closedPort = StubHttpServer::closedAddress();
    struct Case {
        const char* what;
        QString catalogueBase;
        OnboardingStepStatus status;
        QString lastError;
        std::string output;  // the console lines of the walk
    } cases[] = {
        {"nothing listening at the catalogue's address", closedPort, OnboardingStepStatus::failed,
         QStringLiteral("Artwork sync failed: no connection to the catalogue (Connection refused)"),
         "Authorized\n"
         "Error fetching album artwork: no connection to the catalogue for 14 of 14 look-ups (Connection refused)\n"},
        {"a catalogue that answers", answering.baseUrl(), OnboardingStepStatus::success, QString(), "Authorized\n"},
    };
    // Both cases share one preference store, as SetUp runs once for the test. The failing case
    // goes first, so its check for a missing completion flag meets a store without one. The second
    // case then starts with the first one's error stored and has to clear it.
    for (const Case& c : cases) {
        writeCatalogueBase(c.catalogueBase);
        QTemporaryDir support;
        channel::MethodChannel appEnd(host.messengers->app(), QStringLiteral("org.harmora.player"));
        ArtworkService service(appEnd, support.path());
        ASSERT_TRUE(test::runTask(service.init()));
        // The steps keep a reference to the service, so the service is declared before the
        // coordinator and outlives it.
        OnboardingCoordinator onboarding(std::make_shared<WalkSteps>(service, albums(14)));
        // Cleared after init, so that the count below covers the walk alone.
        answering.requests.clear();

        testing::internal::CaptureStdout();
        ASSERT_TRUE(test::runTask(onboarding.syncArtwork())) << c.what;
        // The capture ends before the checks, or gtest's own failure messages would be swallowed
        // by it.
        const std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(onboarding.status(OnboardingStep::artworkSync), c.status) << c.what;
        EXPECT_EQ(onboarding.lastErrorText(), c.lastError) << c.what;
        EXPECT_EQ(Preferences::onboardingArtworkSyncCompleted(), c.status == OnboardingStepStatus::success) << c.what;
        EXPECT_EQ(output, c.output) << c.what;
        // Requests are counted only here, because the other case's address never leads to the
        // stub.
        if (c.status == OnboardingStepStatus::success) {
            EXPECT_EQ(answering.requests.size(), 14) << c.what << ": each album asked once";
        }
    }
}

}  // namespace
