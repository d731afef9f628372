// The onboarding state machine against scripted steps: what each outcome shows and stores, and
// what a restart reads back, including a restart in the middle of a step.
#include "app_test_support.h"
#include "preferences/preferences.h"
#include "integration/onboarding_coordinator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace harmora;
using namespace harmora::app;
using namespace std::chrono_literals;

namespace {

using Status = OnboardingStepStatus;

class ScriptedSteps final : public OnboardingSteps {
public:
    std::optional<QString> pickAnswer;  // the folder the picker adds; nothing: cancelled
    // A set value makes the matching step throw it as a runtime_error. The coordinator puts its
    // own prefix in front: "disk gone" from a scan is shown as "Library scan failed: disk gone".
    std::optional<QString> pickError, scanError, artworkError;
    // While a flag is true its step stays suspended, which lets a test look at the state in the
    // middle of a step.
    bool holdScan = false, holdArtwork = false;
    QStringList folders;
    // Raised on entry, before a step can throw, so failed calls count too.
    int picks = 0, scans = 0, walks = 0;

    // An error wins over an answer. A folder already in the list is not added twice, and a
    // cancelled pick leaves the list as it was, so folders from earlier remain.
    QCoro::Task<> pickFolder() override {
        ++picks;
        if (pickError) throw std::runtime_error(pickError->toStdString());
        if (pickAnswer && !folders.contains(*pickAnswer)) folders << *pickAnswer;
        co_return;
    }
    QStringList folderPaths() const override { return folders; }
    QCoro::Task<> createLibrary() override {
        ++scans;
        // Each sleep suspends the coroutine and hands control back, so the caller of a held scan
        // goes on at once. The flag is read again about every 5 ms, and only while the event loop
        // runs. The error is looked at after the hold, so it can still be set during it.
        while (holdScan) {
            auto wait = QCoro::sleepFor(5ms);
            co_await std::move(wait);
        }
        if (scanError) throw std::runtime_error(scanError->toStdString());
    }
    QCoro::Task<> fetchAlbumsArtwork(std::function<void()> onProgress) override {
        ++walks;
        // Progress is reported once, before the hold and before a possible error, so a held walk
        // has already given its one notice.
        onProgress();
        while (holdArtwork) {
            auto wait = QCoro::sleepFor(5ms);
            co_await std::move(wait);
        }
        if (artworkError) throw std::runtime_error(artworkError->toStdString());
    }
};

class OnboardingCoordinatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureCoreApplication(); }

    // Tests that loop over cases call SetUp and TearDown themselves for each case, on top of
    // gtest's own calls. Each call therefore builds everything anew: a new home, a store path
    // inside it, and steps with empty scripts and counters at zero.
    void SetUp() override {
        xdg = std::make_unique<test::TempXdgHome>();
        storePath = xdg->path() + QStringLiteral("/config/Harmora/preferences.json");
        Preferences::setStorePath(storePath);
        ASSERT_TRUE(test::runTask(Preferences::load()));
        steps = std::make_shared<ScriptedSteps>();
    }

    // Must bear being run twice in a row, since gtest calls it again after the last case of a
    // loop. That works because steps is kept and resetting an empty coordinator does nothing.
    // Releasing the holds lets a step that still waits leave its loop.
    void TearDown() override {
        steps->holdScan = steps->holdArtwork = false;
        coordinator.reset();
        Preferences::flush();
    }

    // A coordinator as at a start of the app.
    OnboardingCoordinator& start() {
        // Replaces and destroys the coordinator before it, so a reference from an earlier start()
        // or restart() must not be used after this.
        coordinator = std::make_unique<OnboardingCoordinator>(steps);
        return *coordinator;
    }

    // What a next start of the app reads: the store from disk, a new coordinator.
    OnboardingCoordinator& restart() {
        // The flush has to come before the load, so that what the load reads from disk includes
        // the latest changes.
        Preferences::flush();
        Preferences::setStorePath(storePath);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and this method
        // returns a reference.
        EXPECT_TRUE(test::runTask(Preferences::load()));
        return start();
    }

    // Reads the file itself, not the Preferences getters, so a test sees which keys really exist.
    // A missing or unparsable file gives an empty object, the same as a store without keys.
    QJsonObject stored() {
        Preferences::flush();
        QFile f(storePath);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // The library scan comes first and the artwork sync second, matching the order of the expected
    // pairs in the tests.
    static std::pair<Status, Status> statuses(const OnboardingCoordinator& c) {
        return {c.status(OnboardingStep::libraryScan), c.status(OnboardingStep::artworkSync)};
    }

    std::unique_ptr<test::TempXdgHome> xdg;
    QString storePath;
    std::shared_ptr<ScriptedSteps> steps;
    std::unique_ptr<OnboardingCoordinator> coordinator;
};

TEST_F(OnboardingCoordinatorTest, EachOutcomeShowsAndStoresItsState) {
    enum class Act { scan, artwork, skip };
    // An empty error lets the step succeed. The expected keys tell a false value from an absent
    // one: a finished sync writes the skip key as false, while a failed sync writes neither the
    // skip nor the completion key.
    struct Case {
        const char* what;
        bool scannedBefore;
        Act act;
        std::optional<QString> error;
        Status library, artwork;
        QString lastError;
        QJsonObject keys;  // the onboarding keys stored afterwards, exactly
    };
    const QJsonObject scanned{{"onboardingLibraryScanCompleted_harmora", true}};
    const Case cases[] = {
        {"a scan that succeeds", false, Act::scan, {}, Status::success, Status::pending, {}, scanned},
        {"a scan that fails",
         false,
         Act::scan,
         QStringLiteral("disk gone"),
         Status::failed,
         Status::pending,
         QStringLiteral("Library scan failed: disk gone"),
         {{"lastOnboardingError_harmora", "Library scan failed: disk gone"},
          {"lastOnboardingFailedStep_harmora", "libraryScan"}}},
        {"artwork before a scan does nothing", false, Act::artwork, {}, Status::pending, Status::pending, {}, {}},
        {"artwork that succeeds",
         true,
         Act::artwork,
         {},
         Status::success,
         Status::success,
         {},
         {{"onboardingLibraryScanCompleted_harmora", true},
          {"onboardingArtworkSyncCompleted_harmora", true},
          {"onboardingArtworkSyncSkipped_harmora", false}}},
        {"artwork that fails",
         true,
         Act::artwork,
         QStringLiteral("no network"),
         Status::success,
         Status::failed,
         QStringLiteral("Artwork sync failed: no network"),
         {{"onboardingLibraryScanCompleted_harmora", true},
          {"lastOnboardingError_harmora", "Artwork sync failed: no network"},
          {"lastOnboardingFailedStep_harmora", "artworkSync"}}},
        {"skip",
         true,
         Act::skip,
         {},
         Status::success,
         Status::skipped,
         {},
         {{"onboardingLibraryScanCompleted_harmora", true}, {"onboardingArtworkSyncSkipped_harmora", true}}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Stored before the coordinator is built, because it takes its first statuses from the
        // preferences.
        if (c.scannedBefore) Preferences::setOnboardingLibraryScanCompleted(true);
        OnboardingCoordinator& o = start();
        // Both errors can be set at once, since each case runs at most one step and the other
        // error is not read.
        steps->scanError = steps->artworkError = c.error;
        if (c.act == Act::scan) {
            // The task has to end well for the failing scan too: the coordinator keeps the step's
            // exception to itself and reports it through the status and the error text.
            ASSERT_TRUE(test::runTask(o.scanLibrary())) << c.what;
        }
        if (c.act == Act::artwork) {
            ASSERT_TRUE(test::runTask(o.syncArtwork())) << c.what;
        }
        if (c.act == Act::skip) o.skipArtwork();

        EXPECT_EQ(statuses(o), std::make_pair(c.library, c.artwork)) << c.what;
        EXPECT_EQ(o.lastErrorText(), c.lastError) << c.what;
        EXPECT_EQ(o.canSyncArtwork(), c.library == Status::success) << c.what;
        // The conditional covers the whole comparison: one walk is expected only for an artwork
        // act after a scan. Before a scan the coordinator must return without calling the steps at
        // all, so the count stays 0.
        EXPECT_EQ(steps->walks, c.act == Act::artwork && c.scannedBefore ? 1 : 0) << c.what;
        QJsonObject keys = stored();
        // Taken out so that the comparison covers the step keys alone; its value is checked
        // through the getter below.
        keys.remove(QStringLiteral("onboardingCompleted_harmora"));
        EXPECT_EQ(keys, c.keys) << c.what << ": " << QJsonDocument(keys).toJson().toStdString();
        EXPECT_FALSE(Preferences::onboardingCompleted()) << c.what;
        TearDown();
    }
}

TEST_F(OnboardingCoordinatorTest, ARestartShowsWhatWasStored) {
    struct Case {
        const char* what;
        std::function<void()> store;
        Status library, artwork;
        QString lastError;
    };
    // A failed status is not restored. Only the error text and the step's name are stored, so the
    // step comes back pending and can be run again while the old error still shows. Where both the
    // skip and the completion are stored, completion decides.
    const Case cases[] = {
        {"first run", [] {}, Status::pending, Status::pending, {}},
        {"scanned", [] { Preferences::setOnboardingLibraryScanCompleted(true); }, Status::success, Status::pending, {}},
        {"scanned and skipped",
         [] {
             Preferences::setOnboardingLibraryScanCompleted(true);
             Preferences::setOnboardingArtworkSyncSkipped(true);
         },
         Status::success,
         Status::skipped,
         {}},
        {"a finished sync wins over a skip",
         [] {
             Preferences::setOnboardingLibraryScanCompleted(true);
             Preferences::setOnboardingArtworkSyncSkipped(true);
             Preferences::setOnboardingArtworkSyncCompleted(true);
         },
         Status::success,
         Status::success,
         {}},
        {"a failed scan comes back pending, its error still shown",
         [] {
             Preferences::setLastOnboardingError(QStringLiteral("Library scan failed: x"));
             Preferences::setLastOnboardingFailedStep(QStringLiteral("libraryScan"));
         },
         Status::pending, Status::pending, QStringLiteral("Library scan failed: x")},
        {"a failed sync comes back pending",
         [] {
             Preferences::setOnboardingLibraryScanCompleted(true);
             Preferences::setLastOnboardingError(QStringLiteral("Artwork sync failed: y"));
             Preferences::setLastOnboardingFailedStep(QStringLiteral("artworkSync"));
         },
         Status::success, Status::pending, QStringLiteral("Artwork sync failed: y")},
    };
    for (const Case& c : cases) {
        SetUp();
        c.store();
        // No coordinator has run yet in this case; restart() is used because it puts the values on
        // disk and reads them back before building one.
        OnboardingCoordinator& o = restart();
        EXPECT_EQ(statuses(o), std::make_pair(c.library, c.artwork)) << c.what;
        EXPECT_EQ(o.lastErrorText(), c.lastError) << c.what;
        EXPECT_EQ(o.canSyncArtwork(), c.library == Status::success) << c.what;
        TearDown();
    }
}

TEST_F(OnboardingCoordinatorTest, AStepCutShortByTheEndOfTheAppComesBackPendingWithNothingStored) {
    // the scan
    steps->holdScan = true;
    OnboardingCoordinator& first = start();
    // A QCoro task starts at the call and runs to its first suspension, here the held scan's
    // sleep. The status is therefore already inProgress on return, without the event loop having
    // run.
    auto scanning = first.scanLibrary();
    EXPECT_EQ(first.status(OnboardingStep::libraryScan), Status::inProgress);
    EXPECT_FALSE(first.canSyncArtwork());
    EXPECT_TRUE(stored().isEmpty());
    // Built beside the first coordinator, not through restart(), which would destroy the first
    // while its scan is still suspended. Nothing was stored, so the new one shows both steps as
    // pending.
    auto next = std::make_unique<OnboardingCoordinator>(steps);
    EXPECT_EQ(statuses(*next), std::make_pair(Status::pending, Status::pending));
    steps->holdScan = false;
    ASSERT_TRUE(test::runTask(std::move(scanning)));
    EXPECT_EQ(first.status(OnboardingStep::libraryScan), Status::success);

    // the artwork walk, after a skip: the skip stays
    first.skipArtwork();
    steps->holdArtwork = true;
    auto walking = first.syncArtwork();
    EXPECT_EQ(first.status(OnboardingStep::artworkSync), Status::inProgress);
    // The same flush and reload as in restart(), but the first coordinator stays alive for its
    // running walk.
    Preferences::flush();
    Preferences::setStorePath(storePath);
    ASSERT_TRUE(test::runTask(Preferences::load()));
    next = std::make_unique<OnboardingCoordinator>(steps);
    // Starting the walk must leave the stored skip alone. If it were cleared at the start, an app
    // that ended here would come back with the step pending.
    EXPECT_EQ(statuses(*next), std::make_pair(Status::success, Status::skipped));
    steps->holdArtwork = false;
    ASSERT_TRUE(test::runTask(std::move(walking)));
    // The finished walk now outweighs the earlier skip. From here on the reference first is no
    // longer valid, because restart() replaces its coordinator.
    EXPECT_EQ(restart().status(OnboardingStep::artworkSync), Status::success);
}

TEST_F(OnboardingCoordinatorTest, ChoosingAFolderScansOnlyWhenFoldersAreConfigured) {
    struct Case {
        const char* what;
        QStringList configured;
        std::optional<QString> answer, pickError;
        int scans;
        Status library;
        QString lastError;
    };
    // What decides is whether any folder is configured after the picker closes, not whether one
    // was picked. With "/music" from before, a cancelled pick still leaves one folder and gives 1
    // scan; with none, it gives 0 and the step stays pending. A picker that throws counts as a
    // failed scan, though no scan has run.
    const Case cases[] = {
        {"cancelled on a first run", {}, {}, {}, 0, Status::pending, {}},
        {"cancelled with a folder from before", {QStringLiteral("/music")}, {}, {}, 1, Status::success, {}},
        {"a folder chosen", {}, QStringLiteral("/music"), {}, 1, Status::success, {}},
        {"the same folder again", {QStringLiteral("/music")}, QStringLiteral("/music"), {}, 1, Status::success, {}},
        {"a folder that cannot be read",
         {},
         {},
         QStringLiteral("folder not readable: /locked"),
         0,
         Status::failed,
         QStringLiteral("Library scan failed: folder not readable: /locked")},
    };
    for (const Case& c : cases) {
        SetUp();
        steps->folders = c.configured;
        steps->pickAnswer = c.answer;
        steps->pickError = c.pickError;
        OnboardingCoordinator& o = start();
        ASSERT_TRUE(test::runTask(o._pickFolderAndScan())) << c.what;
        // Holds for the unreadable folder as well, since the pick is counted before the throw.
        EXPECT_EQ(steps->picks, 1) << c.what;
        EXPECT_EQ(steps->scans, c.scans) << c.what;
        EXPECT_EQ(o.status(OnboardingStep::libraryScan), c.library) << c.what;
        EXPECT_EQ(o.lastErrorText(), c.lastError) << c.what;
        EXPECT_EQ(Preferences::onboardingLibraryScanCompleted(), c.library == Status::success) << c.what;
        TearDown();
    }
}

TEST_F(OnboardingCoordinatorTest, AnErrorStaysAcrossRestartsUntilEitherStepSucceeds) {
    steps->scanError = QStringLiteral("boom");
    ASSERT_TRUE(test::runTask(start().scanLibrary()));
    // The text has to come from disk here, as the coordinator that saw the failure is gone.
    EXPECT_EQ(restart().lastErrorText(), QStringLiteral("Library scan failed: boom"));

    // a retry of the failed step: the button stays pressable
    steps->scanError.reset();
    // Goes through the member, which restart() has just pointed at the new coordinator.
    ASSERT_TRUE(test::runTask(coordinator->scanLibrary()));
    EXPECT_EQ(coordinator->lastErrorText(), QString());
    // Success removes both keys from the file instead of leaving them with empty values.
    EXPECT_FALSE(stored().contains(QStringLiteral("lastOnboardingError_harmora")));
    EXPECT_FALSE(stored().contains(QStringLiteral("lastOnboardingFailedStep_harmora")));

    steps->artworkError = QStringLiteral("offline");
    ASSERT_TRUE(test::runTask(coordinator->syncArtwork()));
    // The skip replaces the failed status but leaves the stored error, so the next start shows a
    // skipped step together with the old message.
    coordinator->skipArtwork();
    EXPECT_EQ(coordinator->status(OnboardingStep::artworkSync), Status::skipped);
    EXPECT_EQ(restart().lastErrorText(), QStringLiteral("Artwork sync failed: offline")) << "a skip clears nothing";
    EXPECT_EQ(statuses(*coordinator), std::make_pair(Status::success, Status::skipped));

    steps->artworkError.reset();
    // A skipped step can still be run. Its success clears the error and takes back the skip, so
    // the status no longer depends on which of two flags wins.
    ASSERT_TRUE(test::runTask(coordinator->syncArtwork()));
    EXPECT_EQ(restart().lastErrorText(), QString());
    EXPECT_EQ(statuses(*coordinator), std::make_pair(Status::success, Status::success));
    EXPECT_FALSE(Preferences::onboardingArtworkSyncSkipped());
}

TEST_F(OnboardingCoordinatorTest, TheArtworkWalkRedrawsAfterEachAlbumAndFinishIsStored) {
    Preferences::setOnboardingLibraryScanCompleted(true);
    OnboardingCoordinator& o = start();
    int notices = 0;
    // Connected before the walk starts, because the first notice is sent inside the syncArtwork
    // call itself.
    QObject::connect(&o, &OnboardingCoordinator::changed, [&] { ++notices; });
    // Without the hold the walk would run to its end within the call, and the notices sent at its
    // end would be counted as well.
    steps->holdArtwork = true;
    auto walking = o.syncArtwork();
    const int beforeWalkEnds = notices;  // inProgress, then the album's progress
    EXPECT_EQ(beforeWalkEnds, 2);
    steps->holdArtwork = false;
    ASSERT_TRUE(test::runTask(std::move(walking)));

    // Both steps are done by now, yet onboarding counts as completed only once finish() has run.
    EXPECT_FALSE(o.isOnboardingCompleted());
    ASSERT_TRUE(test::runTask(o.finish()));
    EXPECT_TRUE(o.isOnboardingCompleted());
    // Read from the file, so the check covers what the next start will find and not just the state
    // in memory.
    EXPECT_TRUE(stored().value(QStringLiteral("onboardingCompleted_harmora")).toBool());
}

}  // namespace
