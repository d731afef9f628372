// Files and folders opened from outside the window, in the running app: dropped on the window or
// handed over as addresses. A fake host end answers the player channel and records its calls.
#include "app_test_support.h"
#include "player_controls_fixture.h"
#include "integration/file_opener.h"
#include "platform/file_names.h"
#include "preferences/preferences.h"
#include "settings/routes.h"
#include "providers/library_provider.h"
#include "services/my_show_dialog.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace harmora;
using app::PlayerProviderLinux;

// The fixture class leaves the value of this static member to each test program. The definition
// stands outside the unnamed namespace because a member can only be defined in a namespace that
// encloses its class.
const char* const harmora::test::PlayerControls::kProgram = "app_open_files_test";

namespace {

// The app, the generated files and the three-song library are made once and shared by all tests;
// SetUp only returns to the library screen and forgets recorded calls and messages.
class OpenFilesTest : public test::PlayerControls {
protected:
    static void SetUpTestSuite() {
        PlayerControls::SetUpTestSuite();
        ASSERT_TRUE(folder.isValid());
        // The empty title leaves second.flac without a title tag, so the player has to name it
        // after the file: "second".
        const struct {
            const char* name;
            double hz;
            const char* title;
        } files[] = {{"in library.flac", 440, "Inside"}, {"outside.ogg", 550, "Far Away"}, {"second.flac", 660, ""}};
        for (const auto& f : files) {
            QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=%1:duration=1").arg(f.hz)};
            // Tests the first character, so an empty title adds no tag at all.
            if (*f.title) args << QStringLiteral("-metadata") << QStringLiteral("title=") + QString::fromUtf8(f.title);
            args << QStringLiteral("-metadata") << QStringLiteral("artist=Visitor") << pathOf(f.name);
            ASSERT_TRUE(test::runFfmpeg(args));
        }
        app::LibraryProvider* library = app::LibraryProvider::i();
        // The lists are replaced only after the library has loaded, so that loading does not
        // interfere with them.
        ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryReady(); }));
        // The library: one of the files among songs that are not on this disk.
        app::SongList songs;
        // The record for "Inside" names "Library Band" as its artist, while the file itself is
        // tagged "Visitor". The artist shown by the player therefore tells whether it used the
        // library's record or read the file.
        for (const auto& [title, path] : {std::pair{"Alpha", QStringLiteral("/music/a.flac")},
                                          std::pair{"Inside", pathOf("in library.flac")},
                                          std::pair{"Zulu", QStringLiteral("/music/z.flac")}}) {
            auto s = std::make_shared<app::Song>();
            s->trackName = QString::fromUtf8(title);
            s->artistNames = QStringLiteral("Library Band");
            s->path = path;
            s->platform = QStringLiteral("linux");
            songs.push_back(s);
        }
        // Other lists are built from allSongList, so they are rebuilt in the same edit and never
        // seen out of step with it.
        library->editLists([&](app::LibraryLists& edited) {
            edited.allSongList = songs;
            edited.rebuildDerivedLists();
        });
    }

    // Calls and messages are cleared last, so that whatever the base set-up and the change of
    // screen caused is not counted as the test's own.
    void SetUp() override {
        PlayerControls::SetUp();
        showLibraryScreen(true);
        calls.clear();
        app::DialogHost::instance()->takeShown();
    }

    // The library screen once the first-run screens are done; them, while they are not.
    static void showLibraryScreen(bool onboardingDone) {
        // The flag is set before the navigation because the rule for "/" depends on it: with false
        // the router ends at "/onboarding", with true at the library.
        app::Preferences::setOnboardingCompleted(onboardingDone);
        app::Routes::router()->go(QStringLiteral("/"));
    }

    static QString pathOf(const char* name) { return folder.filePath(QString::fromUtf8(name)); }
    // The encoded form in which another program hands a file over: "in library.flac" ends in
    // "in%20library.flac".
    static QString addressOf(const char* name) {
        return platform::fileUrl(pathOf(name)).toString(QUrl::FullyEncoded);
    }

    // The paths the player asked the host to start, in order.
    static QStringList started() {
        QStringList paths;
        // Calls add up until a test clears them, so the result covers everything started since the
        // last calls.clear().
        for (const channel::MethodCall& c : callsOf("playWithLocalPath")) paths << c.arguments.toMap().value(QStringLiteral("path")).toString();
        return paths;
    }

    // A drag from another program that enters the window, moves and drops `data` there.
    static bool dropOnWindow(QMimeData* data) {
        // sendEvent delivers each event before it returns, so the events can live on the stack.
        // They do not own the data: the caller keeps it alive during the call and frees it
        // afterwards. Enter and move come first, as in a real drag, so that the window has met the
        // drag before the drop.
        const QPoint at(window->width() / 2, window->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }

    static inline QTemporaryDir folder;
};

TEST_F(OpenFilesTest, WhatIsOpenedOnTheFirstRunScreensWaitsForTheLibraryScreen) {
    showLibraryScreen(false);
    ASSERT_EQ(app::Routes::router()->location(), QStringLiteral("/onboarding"));
    app::FileOpener::i()->open({addressOf("outside.ogg")});
    QElapsedTimer clock;
    clock.start();
    // The condition looks only at the clock: events run for about 300 ms, time enough for a wrong
    // early start to show up in the check below.
    test::processEventsUntil([&] { return clock.elapsed() > 300; });
    EXPECT_EQ(started(), QStringList());
    // Nothing is opened a second time; reaching the library screen is what lets the waiting file
    // play.
    showLibraryScreen(true);
    EXPECT_TRUE(test::processEventsUntil([&] { return started() == QStringList{pathOf("outside.ogg")}; }));
}

// A song of the library plays as a click in the song list; other songs play in a queue of the
// opened files, named by their tags and kept out of the library, a library song in it included.
TEST_F(OpenFilesTest, ASongPlaysInTheLibraryOrInAQueueOfTheOpenedFiles) {
    PlayerProviderLinux* p = player();
    // A reference to the live list, so the size check in the loop would notice an opened file that
    // had been added to the library.
    const app::SongList& library = app::LibraryProvider::i()->lists().allSongList;
    const app::SongPtr inside = library[1];
    const app::SongList& shown = *app::LibraryProvider::libraryPlaylist()->songList;
    // The shown playlist may be sorted differently from allSongList, so the expected index is
    // looked up rather than written down.
    const int insideShownAt = int(std::find(shown.begin(), shown.end(), inside) - shown.begin());
    const struct {
        const char* what;
        QStringList addresses;
        QString playlist;
        QStringList queue;  // the titles of the list that plays, the current one first
        int index;
        QString artist;
    } cases[] = {
        {"a library song", {addressOf("in library.flac")}, QStringLiteral("LibraryPlaylist"),
         {QStringLiteral("Inside"), QStringLiteral("Alpha"), QStringLiteral("Zulu")}, insideShownAt,
         QStringLiteral("Library Band")},
        {"a song outside", {addressOf("outside.ogg")}, PlayerProviderLinux::kOpenedFilesQueue,
         {QStringLiteral("Far Away")}, 0, QStringLiteral("Visitor")},
        {"outside and library songs", {addressOf("second.flac"), addressOf("in library.flac")},
         PlayerProviderLinux::kOpenedFilesQueue, {QStringLiteral("second"), QStringLiteral("Inside")}, 0,
         QStringLiteral("Visitor")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        app::FileOpener::i()->open(c.addresses);
        // The host call alone is not enough: it can arrive while the play request is still
        // finishing, before the player's fields have settled.
        ASSERT_TRUE(test::processEventsUntil([&] { return !started().isEmpty() && !p->playInProgress; }));
        EXPECT_EQ(p->currentPlaylist->name, c.playlist);
        EXPECT_EQ(p->currentSongIndexValue, c.index);
        // Puts the current title first and the rest in list order. With "Inside" playing from
        // Alpha, Inside, Zulu, the result is Inside, Alpha, Zulu.
        QStringList titles{p->currentSong->trackName};
        for (const app::SongPtr& s : *p->currentPlaylist->songList)
            if (s != p->currentSong) titles << s->trackName;
        EXPECT_EQ(titles, c.queue);
        // A list of one: the song was started exactly once, and no other file before it.
        EXPECT_EQ(started(), QStringList{p->currentSong->path});
        EXPECT_EQ(p->currentSongInfo().value(QStringLiteral("artistNames")).toString(), c.artist);
        EXPECT_EQ(library.size(), 3u);
        // Taking the messages also empties the list, so each case answers only for its own.
        EXPECT_EQ(app::DialogHost::instance()->takeShown(), QStringList());
    }
    // A library song in the opened queue is the library's own record.
    EXPECT_EQ(p->currentPlaylist->songList->back(), inside);
}

TEST_F(OpenFilesTest, DroppedFilesPlayAndDroppedFoldersStartTheAddFolderFlow) {
    PlayerProviderLinux* p = player();
    auto files = std::make_unique<QMimeData>();
    files->setUrls({QUrl::fromLocalFile(pathOf("outside.ogg"))});
    EXPECT_TRUE(dropOnWindow(files.get()));
    ASSERT_TRUE(test::processEventsUntil([&] { return !started().isEmpty() && !p->playInProgress; }));
    EXPECT_EQ(started(), QStringList{pathOf("outside.ogg")});
    EXPECT_EQ(p->currentSong->trackName, QStringLiteral("Far Away"));

    // The dialog that asks before a folder is added. It exists while closed, and the check below
    // shows that dropping a file did not open it.
    QObject* estimate = window->rootObject()->findChild<QObject*>(QStringLiteral("openedFolderEstimate"));
    ASSERT_TRUE(estimate);
    EXPECT_FALSE(estimate->property("opened").toBool());
    auto folders = std::make_unique<QMimeData>();
    folders->setUrls({QUrl::fromLocalFile(folder.path())});
    EXPECT_TRUE(dropOnWindow(folders.get()));
    ASSERT_TRUE(test::processEventsUntil([&] { return estimate->property("opened").toBool(); }));
    EXPECT_EQ(estimate->property("confirmLabel").toString(), QStringLiteral("Add to library"));
    QObject* session = estimate->property("session").value<QObject*>();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->property("folderPaths").toStringList().contains(folder.path()));
    // Answers "no" to the dialog. Arguments of functions written in QML are passed as QVariant,
    // hence the wrapped false. The folder must then stay out of the library.
    QMetaObject::invokeMethod(estimate, "closeWith", Q_ARG(QVariant, false));
    EXPECT_TRUE(test::processEventsUntil([&] { return !estimate->property("opened").toBool(); }));
    EXPECT_FALSE(app::LibraryProvider::i()->folderPaths().contains(folder.path()));

    auto text = std::make_unique<QMimeData>();
    // Text without any file address is not accepted, so the drag's source learns that nothing was
    // taken.
    text->setText(QStringLiteral("just words"));
    EXPECT_FALSE(dropOnWindow(text.get()));
}

}  // namespace
