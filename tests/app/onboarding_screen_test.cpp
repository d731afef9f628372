// The onboarding screen on a first run of the app in the real host window: the steps over the real
// library holder, with chosen folders that are fine, empty, unreadable, gone, a link, or large.
#include "app_test_support.h"
#include "qml_screen_test.h"
#include "qml_test_helpers.h"
#include "main_window.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "integration/onboarding_coordinator.h"
#include "settings/routes.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace harmora;
using test::accessibleName;
using test::accessiblePress;
using test::findShown;
using test::textOf;

namespace {

// Takes the place of the folder dialog: each request is answered at once with the value a test has
// stored, so no window needs to be driven.
class FixedPicker final : public app::FolderPicker {
public:
    // Set this before pressing the button. An empty optional means that the person cancelled the
    // dialog.
    std::optional<QString> answer;
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return answer; }
};

// Every test drives the same running app, window and library, so folders, saved flags and errors
// carry over from one test to the next unless forgetEverything clears them.
class OnboardingScreen : public test::QmlScreenTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startOnce("app_onboarding_screen_test", QSize(900, 760), [] {
            // no catalogue look-ups leave the machine
            QDir().mkpath(home->filePath(QStringLiteral("config/Harmora")));
            test::writeFileBytes(home->filePath(QStringLiteral("config/Harmora/settings.json")),
                                 "{\"catalogueBaseUrl\": \"\"}");
        }));
        // The tests press buttons that act on the library, so its own loading has to be over
        // first.
        ASSERT_TRUE(test::processEventsUntil([] { return library()->libraryReady(); }));
        // The guard keeps one picker for the whole process. If the suite is set up again, as with
        // --gtest_repeat, the library still holds the same object whose answer the tests change.
        if (!picker) {
            picker = std::make_shared<FixedPicker>();
            library()->setFolderPicker(picker);
        }
    }

    static app::LibraryProvider* library() { return app::LibraryProvider::i(); }
    static app::OnboardingCoordinator* onboarding() { return app::OnboardingCoordinator::i(); }
    // Null when no shown item has this name. The tests use that to wait for a screen to appear and
    // to check that something is absent.
    static QQuickItem* find(const char* name) { return findShown(window->contentItem(), QString::fromLatin1(name)); }

    // Reads a step's state as assistive tools would hear it: "libraryScan" looks up
    // "libraryScanStatusIcon" and returns its accessible name, such as "Pending". A missing icon
    // gives a text that matches no state, so a failed check prints it instead of using a null
    // pointer.
    static QString status(const char* step) {
        QQuickItem* icon = find((QByteArray(step) + "StatusIcon").constData());
        return icon ? accessibleName(icon) : QStringLiteral("<missing>");
    }
    // A missing item counts as disabled, so false alone does not prove that the button is there.
    // The first-run test reads each button's label before it relies on this.
    static bool enabled(const char* name) {
        QQuickItem* item = find(name);
        return item && item->isEnabled();
    }

    // A folder of `songs` short audio files.
    static QString musicFolder(const QString& name, int songs) {
        const QString path = home->filePath(name);
        QDir().mkpath(path);
        // Each file is a one-second tone with its own name and title: two songs give tone0.flac
        // and tone1.flac, titled "Tone 0" and "Tone 1".
        for (int i = 0; i < songs; ++i) {
            QProcess ff;
            ff.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"),
                      QStringLiteral("-metadata"), QStringLiteral("title=Tone %1").arg(i),
                      path + QStringLiteral("/tone%1.flac").arg(i)});
            // False when ffmpeg cannot be started or takes more than a minute. EXPECT is used
            // because the ASSERT macros return without a value and so do not compile in a function
            // that returns a string.
            EXPECT_TRUE(ff.waitForFinished(60000));
        }
        return path;
    }

    // Back to a first run: no folders, no onboarding keys, the library settled.
    static void forgetEverything() {
        // Work still running could write its result after the reset below, so it has to end first.
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(test::processEventsUntil([] { return library()->idle(); }));
        // The loop runs over its own copy, because removeFolder changes the library's list.
        const QStringList folders = library()->folderPaths();
        for (const QString& folder : folders) library()->removeFolder(folder);
        // The saved keys and the error are cleared before refreshFromState, since that call sets
        // the steps from what is stored. In the other order the old outcome would stay on the
        // screen.
        app::Preferences::setOnboardingLibraryScanCompleted(false);
        app::Preferences::setOnboardingArtworkSyncSkipped(false);
        onboarding()->_clearError();
        onboarding()->refreshFromState();
        // Removing folders can give the library new work; the next press should meet it idle.
        ASSERT_TRUE(test::processEventsUntil([] { return library()->idle(); }));
    }

    // Shared by all tests, so an answer lasts until it is replaced; every test sets or resets it
    // before its first press.
    static inline std::shared_ptr<FixedPicker> picker;
};

// The one test that does not call forgetEverything, as it checks the state of a real first start.
// It has to run before the tests that add folders, which holds while it is written first and the
// tests are not shuffled.
TEST_F(OnboardingScreen, AFirstRunShowsBothStepsPendingAndOnlyChooseFolderEnabled) {
    ASSERT_TRUE(test::processEventsUntil([] { return find("OnboardingFlowScreen") != nullptr; }));
    EXPECT_EQ(textOf(find("onboardingWelcome")), QStringLiteral("Welcome to Harmora"));
    EXPECT_EQ(textOf(find("onboardingSubtitle")), QStringLiteral("Let's get your music library set up."));
    EXPECT_EQ(textOf(find("libraryScanTitle")), QStringLiteral("1) Add Music Folder (Required)"));
    EXPECT_EQ(textOf(find("libraryScanText")),
              QStringLiteral("Select a folder containing your music files. We'll scan it and build your library."));
    EXPECT_EQ(textOf(find("artworkSyncTitle")), QStringLiteral("2) Sync Artwork (Optional)"));
    EXPECT_EQ(textOf(find("artworkSyncText")),
              QStringLiteral("Fetch album and artist artwork. You can skip and do this later from Settings."));
    EXPECT_EQ(status("libraryScan"), QStringLiteral("Pending"));
    EXPECT_EQ(status("artworkSync"), QStringLiteral("Pending"));
    EXPECT_EQ(textOf(find("libraryScanPrimaryButton")), QStringLiteral("Choose Folder"));
    EXPECT_EQ(textOf(find("artworkSyncPrimaryButton")), QStringLiteral("Sync Artwork"));
    EXPECT_EQ(textOf(find("artworkSyncSecondaryButton")), QStringLiteral("Skip"));
    EXPECT_EQ(textOf(find("continueButton")), QStringLiteral("Continue to App"));
    EXPECT_TRUE(enabled("libraryScanPrimaryButton"));
    EXPECT_FALSE(enabled("artworkSyncPrimaryButton"));
    EXPECT_FALSE(enabled("artworkSyncSecondaryButton"));
    EXPECT_FALSE(enabled("continueButton"));
    // Null here means not shown: the required step offers no second button, while the optional one
    // has "Skip".
    EXPECT_FALSE(find("libraryScanSecondaryButton"));
    EXPECT_FALSE(find("onboardingError"));
    saveScreenshot("onboarding_first_run.png");

    // the cancelled picker on a first run starts nothing
    picker->answer.reset();
    ASSERT_TRUE(accessiblePress(find("libraryScanPrimaryButton")));
    // A cancelled choice causes no change to wait for, so the test lets the library come to rest
    // and then checks that the step and the folder list are as they were.
    ASSERT_TRUE(test::processEventsUntil([] { return library()->idle(); }));
    EXPECT_EQ(status("libraryScan"), QStringLiteral("Pending"));
    EXPECT_TRUE(library()->folderPaths().isEmpty());
}

TEST_F(OnboardingScreen, AChosenFolderThatCannotBeUsedIsNotAddedAndTheErrorIsShown) {
    struct Case {
        const char* what;
        QString folder;
        QString error;
    };
    const QString locked = home->filePath(QStringLiteral("Locked"));
    QDir().mkpath(locked);
    // An empty permission set takes away even the owner's rights, so listing the folder fails for
    // an ordinary user.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Never created, nor are its parent folders, as with a drive that is no longer mounted.
    const QString gone = home->filePath(QStringLiteral("media/usb/Music"));
    const QString file = home->filePath(QStringLiteral("notes.txt"));
    test::writeFileBytes(file, "x");
    std::vector<Case> cases = {
        {"a removed drive", gone, QStringLiteral("Library scan failed: folder not found: ") + gone},
        {"a file, not a folder", file, QStringLiteral("Library scan failed: not a folder: ") + file},
    };
    // root reads any folder
    if (geteuid() != 0)
        cases.push_back(
            {"an unreadable folder", locked, QStringLiteral("Library scan failed: folder not readable: ") + locked});
    // The reset in each pass also removes the last error. Without it the wait for
    // "onboardingError" would end at once on the message of the case before.
    for (const Case& c : cases) {
        forgetEverything();
        picker->answer = c.folder;
        ASSERT_TRUE(accessiblePress(find("libraryScanPrimaryButton"))) << c.what;
        ASSERT_TRUE(test::processEventsUntil([] { return find("onboardingError") != nullptr; })) << c.what;
        EXPECT_EQ(textOf(find("onboardingError")), QStringLiteral("Error: ") + c.error) << c.what;
        EXPECT_EQ(status("libraryScan"), QStringLiteral("Failed")) << c.what;
        // The list in memory and the saved one are checked separately, since a refused folder must
        // enter neither.
        EXPECT_TRUE(library()->folderPaths().isEmpty()) << c.what;
        EXPECT_TRUE(app::Preferences::folderPaths().isEmpty()) << c.what;
        EXPECT_FALSE(enabled("continueButton")) << c.what;
        EXPECT_TRUE(enabled("libraryScanPrimaryButton")) << c.what << ": the person may choose again";
    }
    saveScreenshot("onboarding_error.png");
    // The owner's rights come back so that the folder can be listed and deleted again.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(OnboardingScreen, AFolderThatIsEmptyALinkOrLargeBuildsTheLibrary) {
    const QString music = musicFolder(QStringLiteral("Tones"), 2);
    const QString link = home->filePath(QStringLiteral("ToneLink"));
    ASSERT_TRUE(QFile::link(music, link));
    const QString empty = home->filePath(QStringLiteral("Empty"));
    QDir().mkpath(empty);
    const QString large = musicFolder(QStringLiteral("Large"), 1);
    // Only tone0.flac in this folder is a song, so the expected count of 1 also shows that the
    // 50,000 text files are passed over.
    for (int i = 0; i < 50000; ++i) test::writeFileBytes(large + QStringLiteral("/note%1.txt").arg(i), "x");
    struct Case {
        const char* what;
        QString folder;
        int songs;
    };
    const Case cases[] = {
        {"an empty folder", empty, 0},
        {"a link to a music folder", link, 2},
        {"a folder of 50,000 files", large, 1},
    };
    for (const Case& c : cases) {
        forgetEverything();
        picker->answer = c.folder;
        ASSERT_TRUE(accessiblePress(find("libraryScanPrimaryButton"))) << c.what;
        // Just after the press the status may still be "pending", so both early states are waited
        // out. Any outcome ends the wait, and a failed scan is then reported below with its error
        // text rather than as a timeout.
        ASSERT_TRUE(test::processEventsUntil([] {
            return onboarding()->libraryScanStatus() != QLatin1String("inProgress") &&
                   onboarding()->libraryScanStatus() != QLatin1String("pending");
        })) << c.what;
        EXPECT_EQ(status("libraryScan"), QStringLiteral("Done"))
            << c.what << ": " << onboarding()->lastErrorText().toStdString();
        EXPECT_EQ(library()->songCount(), c.songs) << c.what;
        // The folder is kept under the path that was chosen: for the link that is ToneLink, not
        // Tones. A list of exactly one also shows that the previous case's folder is gone.
        EXPECT_EQ(library()->folderPaths(), QStringList{c.folder}) << c.what;
        EXPECT_TRUE(enabled("continueButton")) << c.what;
    }
}

TEST_F(OnboardingScreen, AScannedFolderThenSkipThenContinueOpensTheLibrary) {
    forgetEverything();
    picker->answer = musicFolder(QStringLiteral("Music"), 3);
    ASSERT_TRUE(accessiblePress(find("libraryScanPrimaryButton")));
    // The running state is awaited before the finished one because the spinner belongs to it:
    // shown here, gone once the step says "Done".
    ASSERT_TRUE(test::processEventsUntil([] { return status("libraryScan") == QLatin1String("In progress"); }));
    EXPECT_TRUE(find("libraryScanSpinner"));
    EXPECT_TRUE(enabled("libraryScanPrimaryButton")) << "stays pressable while it runs";
    ASSERT_TRUE(test::processEventsUntil([] { return status("libraryScan") == QLatin1String("Done"); }));
    EXPECT_FALSE(find("libraryScanSpinner"));
    EXPECT_EQ(library()->songCount(), 3);
    EXPECT_TRUE(enabled("artworkSyncPrimaryButton"));
    EXPECT_TRUE(enabled("artworkSyncSecondaryButton"));
    EXPECT_TRUE(enabled("continueButton"));
    saveScreenshot("onboarding_after_scan.png");
    // Light mode is only for this picture. The window is shared, so dark mode is set again for the
    // screenshots that follow.
    setDarkMode(false);
    saveScreenshot("onboarding_after_scan_light.png");
    setDarkMode(true);

    ASSERT_TRUE(accessiblePress(find("artworkSyncSecondaryButton")));
    EXPECT_EQ(status("artworkSync"), QStringLiteral("Skipped"));
    // a restart before continuing: both outcomes read back
    onboarding()->refreshFromState();
    EXPECT_EQ(status("libraryScan"), QStringLiteral("Done"));
    EXPECT_EQ(status("artworkSync"), QStringLiteral("Skipped"));
    saveScreenshot("onboarding_skipped.png");

    ASSERT_TRUE(accessiblePress(find("continueButton")));
    ASSERT_TRUE(test::processEventsUntil([] { return find("LibraryScreen") != nullptr; }));
    EXPECT_EQ(app::Routes::router()->location(), QStringLiteral("/"));
    // This saved flag decides where "/" leads: while it is false, the route ends at the onboarding
    // screen.
    EXPECT_TRUE(app::Preferences::onboardingCompleted());
    app::Routes::router()->go(QStringLiteral("/"));
    EXPECT_TRUE(find("LibraryScreen")) << "the rule no longer redirects";
}

}  // namespace
