// The settings panel, the sleep timer dialog, the folder and scan-estimate dialogs and the folder
// picker, inside the running app in the real host window.
#include "app_test_support.h"
#include "qml_screen_test.h"
#include "qml_test_helpers.h"
#include "main_window.h"
#include "preferences/preferences.h"
#include "providers/folder_dialog_picker.h"
#include "providers/library_folders_qml.h"
#include "providers/library_provider.h"
#include "providers/scan_estimate.h"
#include "providers/settings_info.h"
#include "providers/timer_provider.h"
#include "support/stub_http_server.h"

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace harmora;
using test::accessibleName;
using test::accessiblePress;
using test::accessibleText;
using test::findItem;
using test::findShown;
using test::textOf;

namespace {

// Runs the settings screens inside one live app and judges them by what a user meets: shown items,
// key strokes, presses and the state of the app's providers. Each test builds a small QML snippet,
// looks up items by object name in the host window, acts on them, then spins the event loop until
// the expected state appears. The derived fixtures add a way to open their own dialog or panel.
// Timer, library and preferences are process-wide, so whatever a test leaves in them is seen by
// the next one unless it is put back.
class SettingsPanel : public test::QmlScreenTest {
protected:
    // Googletest runs this for every fixture class derived from here, so it is entered several
    // times in one process. The library must be ready first because tests replace its lists and
    // check its folder paths, which a load still under way could disturb.
    static void SetUpTestSuite() {
        ASSERT_TRUE(startOnce("app_settings_panel_test", QSize(900, 700)));
        ASSERT_TRUE(test::processEventsUntil([] { return app::LibraryProvider::i()->libraryReady(); }));
    }

    // The countdown belongs to a process-wide provider and outlives the dialog: the 999 minutes
    // started by the first timer test would otherwise still run in the tests after it.
    void TearDown() override {
        deleteBuilt();
        app::TimerProvider::i()->stopTimer();
        QmlScreenTest::TearDown();
    }

    // Gives null for an item that exists but is not shown, so tests use a null result as proof
    // that something is hidden. Use anyFind for items whose popup may not be showing yet.
    static QQuickItem* find(const char* name) { return findShown(window->contentItem(), QString::fromLatin1(name)); }
    static QQuickItem* anyFind(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }

    // A popup's opened property turns true only once its enter transition has ended, while visible
    // is already true during it. Waiting for opened keeps presses and geometry checks off a moving
    // dialog; closed waits for visible to drop, which happens after the exit transition.
    static bool opened(QObject* popup) {
        return test::processEventsUntil([&] { return popup->property("opened").toBool(); });
    }
    static bool closed(QObject* popup) {
        return test::processEventsUntil([&] { return !popup->property("visible").toBool(); });
    }
};

// ---------- the sleep timer dialog ----------

class TimerDialogTest : public SettingsPanel {
protected:
    // A popup is not an Item, so the dialog is wrapped in one for build to return, and is then
    // found as a QObject child. Null means the snippet or the dialog was not created, so callers
    // assert on the result before using it.
    QObject* openDialog() {
        QQuickItem* holder = build("import QtQuick\nimport Harmora.App\nItem { TimerDialog {} }");
        QObject* dialog = holder ? holder->findChild<QObject*>(QStringLiteral("timerDialog")) : nullptr;
        if (!dialog) return nullptr;
        QMetaObject::invokeMethod(dialog, "open");
        EXPECT_TRUE(opened(dialog));
        return dialog;
    }
    // Sends real key clicks to the window, so the characters reach whichever item has focus and
    // pass through its input rules. The field must therefore hold the focus before this is called.
    static void typeMinutes(const char* keys) {
        for (const char* k = keys; *k; ++k) QTest::keyClick(window, *k);
    }
};

TEST_F(TimerDialogTest, TakesAtMostThreeDigitsAndStartsOnEnterOnlyAboveZero) {
    QObject* dialog = openDialog();
    ASSERT_TRUE(dialog);
    QQuickItem* field = find("minutesField");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Minutes"));
    saveScreenshot("timer_dialog.png");

    // The letters and the minus sign are refused and the fourth digit no longer fits: of a1x2-34
    // the digits 1, 2 and 3 stay, and 4 is dropped.
    typeMinutes("a1x2-34");
    EXPECT_EQ(textOf(field), QStringLiteral("123"));
    EXPECT_EQ(dialog->property("minutes").toInt(), 123);

    field->setProperty("text", QStringLiteral("0"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(dialog->property("visible").toBool()) << "Enter with 0 keeps the dialog open";
    EXPECT_FALSE(app::TimerProvider::i()->isRunning());

    // The field is emptied first because the 0 left from the step above would take up one of the
    // three digits.
    field->setProperty("text", QString());
    typeMinutes("999");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(closed(dialog));
    EXPECT_TRUE(app::TimerProvider::i()->isRunning());
    // Minutes are not carried over into hours, so the largest entry reads 999:00.
    EXPECT_EQ(app::TimerProvider::i()->timeLeftText(), QStringLiteral("999:00"));
}

// The Start button with an empty field closes the dialog without a countdown, unlike Enter on 0,
// which keeps it open. Both buttons begin with five minutes running, to show that neither of them
// brings the old countdown back.
TEST_F(TimerDialogTest, StartWithoutMinutesOrCancelCloseAndLeaveNoCountdown) {
    for (const char* button : {"timerStartButton", "timerCancelButton"}) {
        app::TimerProvider::i()->startTimer(5);
        QObject* dialog = openDialog();
        ASSERT_TRUE(dialog) << button;
        EXPECT_FALSE(app::TimerProvider::i()->isRunning()) << "opening ends the countdown at its next tick";
        ASSERT_TRUE(accessiblePress(find(button))) << button;
        EXPECT_TRUE(closed(dialog)) << button;
        // isRunning is false as soon as the dialog opens, but ticking stays true until the pending
        // tick has been handled. Waiting for it here keeps that tick out of the next round, which
        // starts a new countdown.
        EXPECT_TRUE(test::processEventsUntil([] { return !app::TimerProvider::i()->ticking(); })) << button;
        EXPECT_FALSE(app::TimerProvider::i()->isRunning()) << button;
        // The second round builds another dialog with the same object names before TearDown runs,
        // so the first has to go now for the lookups to be unambiguous.
        deleteBuilt();
    }
}

// ---------- the settings panel ----------

class SettingsDrawerTest : public SettingsPanel {
protected:
    QQuickItem* panel() {
        return build("import QtQuick\nimport Harmora.App\nSettingsDrawer { width: 340; height: 600 }");
    }
};

// Expects the preferences to be untouched by earlier tests. The list view switch is worked twice,
// once by mouse and once through accessibility, which covers both routes and also leaves the
// preference off again.
TEST_F(SettingsDrawerTest, FirstStartShowsDarkModeOnListViewOffAndTheVersion) {
    QQuickItem* p = panel();
    ASSERT_TRUE(p);
    EXPECT_TRUE(find("darkModeSwitch")->property("checked").toBool());
    EXPECT_FALSE(find("listViewSwitch")->property("checked").toBool());
    EXPECT_EQ(textOf(find("versionText")), app::SettingsInfo::versionText());
    EXPECT_TRUE(app::SettingsInfo::versionText().startsWith(QLatin1String("v0.1.0")));
    EXPECT_EQ(app::SettingsInfo::versionText(QStringLiteral("1.2.3"), QString()), QStringLiteral("v1.2.3"));
    EXPECT_EQ(app::SettingsInfo::versionText(QStringLiteral("1.2.3"), QStringLiteral("45")),
              QStringLiteral("v1.2.3 (45)"));
    // no addresses configured: the links are there but disabled
    for (const char* link : {"supportLink", "termsLink", "privacyLink"}) {
        EXPECT_FALSE(find(link)->isEnabled()) << link;
        // drawn as written ("Support"), not in the style's capitals
        EXPECT_EQ(find(link)->property("font").value<QFont>().capitalization(), QFont::MixedCase) << link;
    }

    click(find("listViewSwitch"));
    EXPECT_TRUE(app::Preferences::isListView());
    EXPECT_TRUE(find("listViewSwitch")->property("checked").toBool());
    ASSERT_TRUE(accessiblePress(find("listViewSwitch")));
    EXPECT_FALSE(app::Preferences::isListView());
    EXPECT_FALSE(find("listViewSwitch")->property("checked").toBool());
}

TEST_F(SettingsDrawerTest, TheTimerEntryShowsTheTimeLeftWhileRunningAndCancelsIt) {
    ASSERT_TRUE(panel());
    EXPECT_FALSE(find("timeLeft"));
    app::TimerProvider::i()->startTimer(1);
    // The entry is created or shown only after the provider's change has reached the panel, hence
    // the wait before its text is read. The argument of startTimer is in minutes, so 1 reads 1:00.
    ASSERT_TRUE(test::processEventsUntil([] { return find("timeLeftText") != nullptr; }));
    EXPECT_EQ(textOf(find("timeLeftText")), QStringLiteral("1:00"));
    ASSERT_TRUE(accessiblePress(find("cancelTimerButton")));
    EXPECT_FALSE(app::TimerProvider::i()->isRunning());
    EXPECT_TRUE(test::processEventsUntil([] { return find("timeLeft") == nullptr; }));
}

TEST_F(SettingsDrawerTest, SyncArtworkRunsTheWalkInPlaceAndShowsItsProgressAndOutcome) {
    const QString cover = QStringLiteral("https://cdn.example/images/cover/0f1e2d/1000x1000-000000-80-0-0.jpg");
    // The handler captures cover by reference, so cover has to be declared before the server and
    // outlive it.
    test::StubHttpServer catalogue(
        [&](const test::StubHttpServer::Request&) { return test::StubHttpServer::albumHit(cover); });
    const QString closedPort = test::StubHttpServer::closedAddress();
    struct Case {
        const char* what;
        QString catalogueBase;
        QString outcome;
        bool found;
    } cases[] = {
        {"nothing listening at the catalogue's address", closedPort,
         QStringLiteral("Failed: no connection to the catalogue (Connection refused)"), false},
        {"a catalogue that answers", catalogue.baseUrl(), QStringLiteral("Done: 14 albums checked"), true},
    };
    // A single panel serves both cases, so the second also shows that a failed walk can be
    // followed by a new one from the same entry. The spy spans the whole loop for the same reason.
    QQuickItem* p = panel();
    ASSERT_TRUE(p);
    QSignalSpy closeRequests(p, SIGNAL(closeRequested()));
    QQuickItem* entry = find("syncArtworkEntry");
    ASSERT_TRUE(entry);
    EXPECT_EQ(accessibleName(entry), QStringLiteral("Sync artwork"));
    EXPECT_EQ(entry->property("subtitle").toString(), QStringLiteral("Fetch missing album artwork"));
    for (const Case& c : cases) {
        QDir().mkpath(home->filePath(QStringLiteral("config/Harmora")));
        // The file must be written before the entry is pressed. The app is not restarted between
        // the cases, so the second one reaches its address only because the settings are read
        // again. The high request rate keeps fourteen lookups from being slowed down.
        test::writeFileBytes(
            home->filePath(QStringLiteral("config/Harmora/settings.json")),
            "{\"catalogueBaseUrl\": \"" + c.catalogueBase.toUtf8() + "\", \"catalogueRequestsPerSecond\": 1000}");
        // New records are made for each case so that nothing the first walk left on them affects
        // the second. The library gets copies of the shared pointers, not of the albums, which is
        // why artwork set by the walk can be checked through this vector afterwards.
        std::vector<app::AlbumPtr> albums;
        for (int n = 1; n <= 14; ++n)
            albums.push_back(std::make_shared<app::Album>(
                app::Album{QStringLiteral("Drawer album %1").arg(n), QStringLiteral("Artist %1").arg(n), {}, {}}));
        app::LibraryProvider::i()->editLists([&](app::LibraryLists& lists) { lists.albums = albums; });
        catalogue.requests.clear();

        ASSERT_TRUE(accessiblePress(entry)) << c.what;
        // the walk's progress, then its outcome, in the entry
        const QString progress = entry->property("subtitle").toString();
        EXPECT_TRUE(progress.startsWith(QLatin1String("Checked ")) && progress.endsWith(QLatin1String(" of 14 albums")))
            << c.what << ": " << progress.toStdString();
        // While the walk runs the subtitle starts with "Checked "; both outcomes start with
        // another word, Failed or Done, so losing that prefix marks the end without naming the
        // result.
        ASSERT_TRUE(test::processEventsUntil([&] {
            return !entry->property("subtitle").toString().startsWith(QLatin1String("Checked "));
        })) << c.what;
        EXPECT_EQ(entry->property("subtitle").toString(), c.outcome) << c.what;
        EXPECT_EQ(accessibleText(entry, QAccessible::Description), c.outcome) << c.what;
        if (c.found) {
            EXPECT_EQ(catalogue.requests.size(), 14) << c.what << ": each album asked once";
            for (const app::AlbumPtr& album : albums) EXPECT_TRUE(album->albumArt.has_value()) << c.what;
        }
    }
    EXPECT_EQ(closeRequests.count(), 0) << "the panel stays open to show the walk";
    saveScreenshot("settings_sync_artwork.png");
    // The library is shared with the later tests, which should not find these fourteen albums in
    // it.
    app::LibraryProvider::i()->editLists([](app::LibraryLists& lists) { lists.albums.clear(); });
}

TEST_F(SettingsDrawerTest, RefreshMetadataWithoutFoldersOnlyClosesThePanel) {
    ASSERT_TRUE(app::LibraryProvider::i()->folderPaths().isEmpty());
    QQuickItem* p = panel();
    ASSERT_TRUE(p);
    QSignalSpy closeRequests(p, SIGNAL(closeRequested()));
    ASSERT_TRUE(accessiblePress(find("refreshMetadataEntry")));
    EXPECT_EQ(closeRequests.count(), 1);
    // The dialog is looked up as a child object because it exists even when it was never opened;
    // the check is that it stayed hidden, not that it is missing.
    QObject* refresh = p->findChild<QObject*>(QStringLiteral("scanEstimateDialog"));
    ASSERT_TRUE(refresh);
    EXPECT_FALSE(refresh->property("visible").toBool());
}

}  // namespace

namespace {

// ---------- the scan-estimate and folders dialogs ----------

class FolderDialogsTest : public SettingsPanel {
protected:
    // A folder of `files` supported files (one byte each) and one picture.
    QString musicFolder(const QString& name, int files) {
        // The supported files lie one level down, so they are counted only if the walk descends,
        // while the picture on top adds to the total alone. With three files the dialog shows 4 in
        // total, 3 supported and 1 folder, so just one of the two directories is counted.
        const QString path = home->filePath(name);
        QDir().mkpath(path + QStringLiteral("/sub"));
        for (int i = 0; i < files; ++i) test::writeFileBytes(path + QStringLiteral("/sub/%1.mp3").arg(i), "x");
        test::writeFileBytes(path + QStringLiteral("/cover.jpg"), "j");
        return path;
    }

    // The QML wrapper supplies the callback that openFor expects, since a script function is
    // awkward to pass from C++. Each answer is appended to results, so comparing with a list of
    // one value proves both the answer and that the callback ran exactly once.
    QObject* estimateDialog() {
        QQuickItem* holder = build(
            "import QtQuick\nimport Harmora.App\nItem { property var results: []\n"
            "  function openFor(paths, title, label) {\n"
            "    dialog.openFor(paths, title, label, r => results = results.concat([r])) }\n"
            "  ScanEstimateDialog { id: dialog } }");
        return holder ? holder->findChild<QObject*>(QStringLiteral("scanEstimateDialog")) : nullptr;
    }
    QVariantList results() const { return created->property("results").toList(); }
};

TEST_F(FolderDialogsTest, TheEstimateDialogCountsAndConfirmsWithTheCounts) {
    const QString folder = musicFolder(QStringLiteral("estimate"), 3);
    QObject* dialog = estimateDialog();
    ASSERT_TRUE(dialog);
    QMetaObject::invokeMethod(created, "openFor", Q_ARG(QVariant, QStringList{folder}), Q_ARG(QVariant, QString()),
                              Q_ARG(QVariant, QStringLiteral("Add to library")));
    ASSERT_TRUE(opened(dialog));
    EXPECT_EQ(textOf(find("scanEstimateTitle")), QStringLiteral("Scan Summary"));
    EXPECT_EQ(textOf(find("scanEstimateConfirm")), QStringLiteral("Add to library"));
    // Waits for the final total, three supported files and the picture, so that the values read
    // below are those of the finished walk.
    ASSERT_TRUE(test::processEventsUntil([] { return textOf(find("totalFilesValue")) == QLatin1String("4"); }));
    EXPECT_EQ(textOf(find("foldersValue")), QStringLiteral("1"));
    EXPECT_EQ(textOf(find("supportedFilesValue")), QStringLiteral("3"));
    EXPECT_FALSE(find("scanEstimateProgress")) << "the walk has ended";
    EXPECT_EQ(textOf(find("scanEstimateText")),
              QStringLiteral("Estimated build time: under 10 seconds. (initial estimate)"));
    // Everything inside the dialog's box; the values end where the content ends.
    QQuickItem* box = dialog->property("background").value<QQuickItem*>();
    ASSERT_TRUE(box);
    // The compared items have different parents, so their rectangles are mapped to scene
    // coordinates before they are set against the dialog's box and each other.
    const QRectF inside = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const QRectF text = sceneRect(find("scanEstimateText"));
    EXPECT_NEAR(text.width(), 360, 1);
    for (const char* name : {"foldersValue", "totalFilesValue", "supportedFilesValue", "scanEstimateText"}) {
        const QRectF r = sceneRect(find(name));
        EXPECT_TRUE(inside.contains(r)) << name << " at x " << r.x() << ".." << r.right() << ", the box " << inside.x()
                                        << ".." << inside.right();
        if (std::string_view(name) != "scanEstimateText") {
            EXPECT_NEAR(r.right(), text.right(), 1) << name;
        }
    }
    saveScreenshot("scan_estimate_dialog.png");

    ASSERT_TRUE(accessiblePress(find("scanEstimateConfirm")));
    EXPECT_TRUE(closed(dialog));
    EXPECT_EQ(results(), QVariantList{true});
    // Confirming hands the library the number of supported files, 3, and not the total of 4.
    EXPECT_EQ(app::LibraryProvider::i()->expectedFiles(), std::optional<int>(3));
}

TEST_F(FolderDialogsTest, TheStoredSummaryShowsAtOnceAndCancelAnswersFalse) {
    const QString folder = musicFolder(QStringLiteral("summary"), 2);
    // The folder really holds two supported files and a picture, so a shown 40 can only come from
    // this stored summary. The summary has a single file count, which fills both the total and the
    // supported line.
    app::ScanEstimator::storeLastScanSummary(40, 5, {folder});
    QObject* dialog = estimateDialog();
    ASSERT_TRUE(dialog);
    QMetaObject::invokeMethod(created, "openFor", Q_ARG(QVariant, QStringList{folder}),
                              Q_ARG(QVariant, QStringLiteral("Rescan Library")),
                              Q_ARG(QVariant, QStringLiteral("Rescan")));
    // no event loop turn: the stored summary needs no walk
    EXPECT_EQ(textOf(anyFind("scanEstimateTitle")), QStringLiteral("Rescan Library"));
    EXPECT_EQ(textOf(anyFind("totalFilesValue")), QStringLiteral("40"));
    EXPECT_EQ(textOf(anyFind("supportedFilesValue")), QStringLiteral("40"));
    EXPECT_EQ(textOf(anyFind("foldersValue")), QStringLiteral("5"));
    ASSERT_TRUE(opened(dialog));
    ASSERT_TRUE(accessiblePress(find("scanEstimateCancel")));
    EXPECT_TRUE(closed(dialog));
    EXPECT_EQ(results(), QVariantList{false});
}

TEST_F(FolderDialogsTest, ConfirmingDuringTheWalkAnnouncesTheCountsSoFarAndDropsLaterReports) {
    const QString folder = musicFolder(QStringLiteral("large"), 400);
    QObject* dialog = estimateDialog();
    ASSERT_TRUE(dialog);
    // An earlier confirm may have left a number in the shared library; clearing it makes the later
    // has_value check speak for this test alone.
    app::LibraryProvider::i()->setExpectedFiles(std::nullopt);
    QMetaObject::invokeMethod(created, "openFor", Q_ARG(QVariant, QStringList{folder}), Q_ARG(QVariant, QString()),
                              Q_ARG(QVariant, QStringLiteral("Add to library")));
    auto* session = qobject_cast<app::ScanEstimateSession*>(dialog->property("session").value<QObject*>());
    ASSERT_TRUE(session);
    // The walk waits for each report, so confirming inside the first one confirms mid-walk.
    QString scanning, supportedSoFar;
    // The guard lets only the first report with progress through. The text is stored in scanning
    // before the press, so further change signals, including those the press itself sets off,
    // return at once and the dialog is confirmed a single time.
    QMetaObject::Connection onReport = QObject::connect(session, &app::ScanEstimateSession::changed, [&] {
        if (!scanning.isEmpty() || !session->property("hasProgress").toBool()) return;
        scanning = textOf(anyFind("scanEstimateScanning"));
        supportedSoFar = textOf(anyFind("supportedFilesValue"));
        accessiblePress(anyFind("scanEstimateConfirm"));
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return !scanning.isEmpty(); }));
    // The handler refers to local variables of this test, while the session can go on emitting
    // until the built items are deleted.
    QObject::disconnect(onReport);
    EXPECT_EQ(scanning, QStringLiteral("Scanning... 50 files, 1 folders"));
    EXPECT_TRUE(closed(dialog));
    EXPECT_EQ(results(), QVariantList{true});
    ASSERT_TRUE(app::LibraryProvider::i()->expectedFiles().has_value());
    // Compared with the text on screen rather than a fixed number, because the 50 files of the
    // first report may or may not include the picture, depending on the order of the walk.
    EXPECT_EQ(QString::number(*app::LibraryProvider::i()->expectedFiles()), supportedSoFar);
    EXPECT_LT(*app::LibraryProvider::i()->expectedFiles(), 400);
    // the stopped walk's end reaches no dialog
    EXPECT_TRUE(test::processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    // The dialog is closed by now, so the search starts at its own content item instead of the
    // window's. The dots show that the stopped walk did not fill in a total afterwards.
    QQuickItem* content = dialog->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(textOf(findItem(content, QStringLiteral("totalFilesValue"))), QStringLiteral("..."));
    EXPECT_EQ(results(), QVariantList{true});
}

TEST_F(FolderDialogsTest, WithoutFoldersTheFoldersDialogOffersOnlyAdding) {
    ASSERT_TRUE(app::LibraryProvider::i()->folderPaths().isEmpty());
    QQuickItem* holder = build("import QtQuick\nimport Harmora.App\nItem { EditLibraryDialog {} }");
    QObject* dialog = holder->findChild<QObject*>(QStringLiteral("editLibraryDialog"));
    ASSERT_TRUE(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(opened(dialog));
    EXPECT_TRUE(find("noFoldersText"));
    EXPECT_FALSE(find("rescanChangedButton")->isEnabled());
    EXPECT_TRUE(find("addFolderButton")->isEnabled());
    EXPECT_EQ(textOf(find("foldersSubtitle")), QStringLiteral("0 songs"));
    EXPECT_FALSE(find("buildOverlay"));
}

// ---------- the folder picker over Qt's own dialog ----------

class FolderPickerTest : public SettingsPanel {
protected:
    // Opens the picker in `start`, lets `act` work the dialog, and returns the answer.
    std::optional<QString> pick(const QString& start, const std::function<void(QObject* dialog)>& act) {
        app::FolderDialogPicker picker(window->engine(), window, start);
        // The outer optional tells whether the pick has ended, the inner one whether a folder was
        // chosen. A cancelled pick is thus a set outer value holding an empty inner one.
        std::optional<std::optional<QString>> answer;
        // The coroutine reaches its captures through the lambda object, so run must be a named
        // variable that lives until the answer has arrived; calling a temporary lambda would leave
        // them dangling after the first suspension.
        auto run = [&]() -> QCoro::Task<> {
            auto picking = picker.pickFolder();
            answer = co_await std::move(picking);
        };
        auto task = run();
        QObject* dialog = nullptr;
        EXPECT_TRUE(test::processEventsUntil([&] {
            dialog = window->contentItem()->findChild<QObject*>(QStringLiteral("folderPickerDialog"));
            return dialog && find("folderDialogListView") != nullptr;
        }));
        if (dialog) act(dialog);
        EXPECT_TRUE(test::processEventsUntil([&] { return answer.has_value(); }));
        // A pick that never ended and a cancelled one both come back empty here; only the
        // expectation above tells them apart.
        return answer.value_or(std::nullopt);
    }

    // Searches depth first by the visible label, skipping hidden branches whole, and stops at the
    // first match. Gives null when no such button is shown. A std::function is used because the
    // walk calls itself.
    static QQuickItem* button(const char* text) {
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (found || !item->isVisible()) return;
            if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == QLatin1String(text))
                found = item;
            for (QQuickItem* c : item->childItems()) walk(c);
        };
        walk(window->contentItem());
        return found;
    }

    static bool listFilled(int rows) {
        return test::processEventsUntil(
            [&] { return find("folderDialogListView")->property("count").toInt() == rows; });
    }
};

TEST_F(FolderPickerTest, AcceptingAnswersTheShownFolderUnlessASubFolderWasClicked) {
    const QString music = home->filePath(QStringLiteral("Music"));
    QDir().mkpath(music + QStringLiteral("/Albums"));
    QDir().mkpath(music + QStringLiteral("/Singles"));
    QDir().mkpath(home->filePath(QStringLiteral("Leaf")));

    struct Case {
        const char* what;
        QString start;
        int rows;
        int clickRow;  // -1: none
        QString expected;
    };
    // Rows count from 0 in name order, so row 1 of Albums and Singles is Singles. Clicking a row
    // selects that sub-folder as the answer without entering it.
    const Case cases[] = {
        {"open at once in a folder with sub-folders", music, 2, -1, music},
        {"a clicked sub-folder", music, 2, 1, music + QStringLiteral("/Singles")},
        {"a folder without sub-folders", home->filePath(QStringLiteral("Leaf")), 0, -1,
         home->filePath(QStringLiteral("Leaf"))},
    };
    for (const Case& c : cases) {
        const std::optional<QString> answer = pick(c.start, [&](QObject*) {
            ASSERT_TRUE(listFilled(c.rows)) << c.what;
            QQuickItem* list = find("folderDialogListView");
            EXPECT_EQ(list->property("currentIndex").toInt(), -1) << c.what << ": nothing highlighted on entering";
            if (c.clickRow >= 0) {
                const QByteArray row = "folderDialogDelegate" + QByteArray::number(c.clickRow);
                // A list view creates its delegates as needed, so the row's item may appear later
                // than the count that listFilled waited for.
                ASSERT_TRUE(test::processEventsUntil([&] { return find(row.constData()) != nullptr; }));
                click(find(row.constData()));
            }
            if (c.rows == 2 && c.clickRow < 0) saveScreenshot("folder_picker.png");
            QQuickItem* accept = button("Use this folder");
            ASSERT_TRUE(accept) << c.what;
            EXPECT_TRUE(accept->isEnabled()) << c.what;
            click(accept);
        });
        EXPECT_EQ(answer, std::optional<QString>(c.expected)) << c.what;
    }
}

// A path typed after Ctrl+L is the folder shown, highlighted nowhere, and the one answered.
TEST_F(FolderPickerTest, ATypedPathIsTheAnswer) {
    const QString music = home->filePath(QStringLiteral("Typed/Music"));
    QDir().mkpath(music + QStringLiteral("/Albums"));
    const QString start = home->filePath(QStringLiteral("Start"));
    // The start folder has two sub-folders and the typed one has a single one, so the row count
    // going from 2 to 1 shows that the typed path was really loaded.
    for (const char* sub : {"/One", "/Two"}) QDir().mkpath(start + QLatin1String(sub));
    const std::optional<QString> answer = pick(start, [&](QObject*) {
        ASSERT_TRUE(listFilled(2));
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        for (const QChar ch : music) QTest::keyClick(window, ch.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(test::processEventsUntil([&] {
            // The button is looked up afresh on every turn and may be absent for a while, so it is
            // tested for null before its state is read.
            return find("folderDialogListView")->property("count").toInt() == 1 && button("Use this folder") &&
                   button("Use this folder")->isEnabled();
        }));
        EXPECT_EQ(find("folderDialogListView")->property("currentIndex").toInt(), -1);
        click(button("Use this folder"));
    });
    EXPECT_EQ(answer, std::optional<QString>(music));
}

TEST_F(FolderPickerTest, CancellingAnswersNothing) {
    const std::optional<QString> answer = pick(home->path(), [](QObject*) { click(button("Cancel")); });
    EXPECT_FALSE(answer.has_value());
}

}  // namespace

// A folder fixed by the environment (for scripted runs) is the answer to every pick of a run.
TEST(FixedFolderPicker, AnswersTheSameFolderEveryTime) {
    // The variable is set only while the picker is made, so the three picks below show that the
    // folder is kept from creation on. The path is tidied as well: music and the following ..
    // cancel out, leaving /srv/Music.
    qputenv("HARMORA_PICK_FOLDER", "/srv/music/../Music");
    const std::shared_ptr<app::FolderPicker> picker = app::makeFolderPicker(nullptr, nullptr);
    qunsetenv("HARMORA_PICK_FOLDER");
    for (int pick = 0; pick < 3; ++pick) {
        std::optional<QString> answer;
        // The lambda captures nothing and takes the picker by value, so the coroutine holds its
        // own reference to it across suspensions. The answer is passed by reference and is
        // declared anew for each pick, so an earlier result cannot pass for a later one.
        ASSERT_TRUE(
            test::runTask([](std::shared_ptr<app::FolderPicker> p, std::optional<QString>& out) -> QCoro::Task<> {
                auto picking = p->pickFolder();
                out = co_await std::move(picking);
            }(picker, answer)));
        EXPECT_EQ(answer.value_or(QStringLiteral("<none>")), QStringLiteral("/srv/Music")) << "pick " << pick;
    }
}
