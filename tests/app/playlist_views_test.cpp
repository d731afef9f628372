// The playlist views inside the running app, against a fake host end of the player channel that
// answers every call: creating playlists, opening one, playing, reordering and removing its songs.
#include "app_test_support.h"
#include "qml_screen_test.h"
#include "qml_test_helpers.h"
#include "main_window.h"
#include "models/song.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider.h"
#include "providers/playlist_provider.h"
#include "services/player_channel.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace harmora;
using test::accessibleName;
using test::accessiblePress;
using test::findItem;

namespace {

// Starts the app once for the suite, and the tests share its store, player, library and window, so
// what one test leaves behind reaches the next. SetUp puts the playlists and the view form back,
// while library songs are cleared by the test that adds them. The tests act through the screen
// with presses, keys and drags, then compare the items shown, the store in memory and the saved
// playlists.json.
class PlaylistViews : public test::QmlScreenTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startOnce("app_playlist_views_test", QSize(900, 700), [] { answerPlayerCalls(); }));
        // The tests add and remove playlists straight away, so the store's own loading has to be
        // over first.
        ASSERT_TRUE(test::processEventsUntil([] { return !store().isLoading(); }));
        // The tapping test replaces the library's song list, so the library has to be ready before
        // that too.
        ASSERT_TRUE(test::processEventsUntil([] { return app::LibraryProvider::i()->libraryReady(); }));
    }

    void SetUp() override {
        QmlScreenTest::SetUp();
        // Drops the calls recorded so far, so that a test looks just at the ones it causes.
        calls.clear();
        // only the favourites, nothing open, grid form
        for (const app::PlaylistPtr& p : std::vector<app::PlaylistPtr>(store().playlists()))
            if (p->name != app::PlaylistProvider::kFavoritesName) store().removePlaylist(p);
        // A test may end with a playlist open, as the tapping test does with "Mix". The next view
        // would then start on that playlist's songs instead of the overview.
        store().hidePlaylist();
        // The preference outlives a test: the list form test switches it on, and the grid checks
        // need it off.
        app::Preferences::setIsListView(false);
    }

    static app::PlaylistProvider& store() { return app::PlaylistProvider::i(); }
    static app::PlayerProviderLinux* player() { return app::PlayerProvider::i(); }

    // Builds the view at a fixed size that fits the 900 by 700 window. What it shows first comes
    // from the state set before the call: an open playlist gives its songs, otherwise the overview
    // appears in the form chosen in the preferences.
    QQuickItem* makeView() {
        return build(
            "import QtQuick\nimport QtQuick.Controls\nimport Harmora.App\n"
            "Pane { width: 900; height: 640; padding: 0; PlaylistListView { anchors.fill: parent } }");
    }

    // Looks once, without waiting and without a visibility check of its own, so it suits items
    // that are already on screen. The search starts at the window's content item because dialogs
    // and menus have to be found as well as the view.
    static QQuickItem* find(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    // Runs the event loop until the item exists and is visible, as dialogs and pages need a few
    // events to appear. After a timeout the caller gets the result of the last lookup, which may
    // be null, so it has to be checked before use.
    static QQuickItem* waitFor(const char* name) {
        QQuickItem* item = nullptr;
        test::processEventsUntil([&] { return (item = find(name)) && item->isVisible(); });
        return item;
    }

    // The visible item under the content whose `property` is `value` (a row of a list).
    static QQuickItem* itemWith(const char* property, const QString& value, const char* objectName) {
        QQuickItem* found = nullptr;
        // A std::function, because the lambda has to call itself for the children.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            // The walk tests a parent before its children and keeps the first match; the check of
            // `found` stops later matches from replacing it.
            if (!found && item->objectName() == QLatin1String(objectName) && item->isVisible() &&
                item->property(property).toString() == value)
                found = item;
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(window->contentItem());
        return found;
    }
    // Finds a row by its title, not its position, so the lookup still works after a reorder. It
    // waits for the row to be visible and returns null on a timeout.
    static QQuickItem* songRow(const QString& title) {
        QQuickItem* row = nullptr;
        test::processEventsUntil([&] { return (row = itemWith("trackName", title, "playlistSongRow")) != nullptr; });
        return row;
    }

    // Makes a song with a path derived from its title, so "Alpha" becomes /music/Alpha.flac. The
    // default platform is this one; std::nullopt stands for a record that names no platform.
    static app::SongPtr song(const QString& title, std::optional<QString> platform = QStringLiteral("linux")) {
        auto s = std::make_shared<app::Song>();
        s->trackName = title;
        s->artistNames = QStringLiteral("Band");
        s->trackDuration = 125000;
        s->path = QStringLiteral("/music/%1.flac").arg(title);
        s->platform = std::move(platform);
        return s;
    }
    // A playlist of `songs`, open in the store.
    static app::PlaylistPtr openPlaylist(const QString& name, const app::SongList& songs) {
        // The new playlist is appended to the store's list, which is why back() on the next line
        // is the one just made.
        EXPECT_TRUE(store().newPlaylist(name));
        // The songs are put straight into the playlist's list, before it is shown. The list shares
        // the caller's Song objects, so a test can later compare songs by pointer.
        app::PlaylistPtr playlist = store().playlists().back();
        *playlist->songList = songs;
        store().showPlaylist(playlist);
        return playlist;
    }
    // The order held in memory, which changes before the file does; stored() gives the saved side
    // of the same check.
    static QStringList titles(const app::PlaylistPtr& p) {
        QStringList out;
        for (const app::SongPtr& s : *p->songList) out << s->trackName;
        return out;
    }
    // playlists.json once every save so far has landed: name -> song titles
    static QMap<QString, QStringList> stored() {
        // Waits for pending saves, since reading the file earlier could give the state before the
        // last edit.
        store().flush();
        // QMap sorts by name, so keys() comes out in alphabetical order and not in the order of
        // the file. Playlists of the same name would share one entry.
        QMap<QString, QStringList> out;
        const QJsonArray all = QJsonDocument::fromJson(test::readFileBytes(store().getPlaylistsPath())).array();
        for (const QJsonValue& p : all) {
            QStringList songs;
            for (const QJsonValue& s : p[QStringLiteral("songList")].toArray())
                songs << s[QStringLiteral("trackName")].toString();
            out.insert(p[QStringLiteral("name")].toString(), songs);
        }
        return out;
    }

    // how far a row is swiped to the left (0 at rest)
    static double swipePosition(QQuickItem* row) { return row->parentItem() ? row->parentItem()->x() : 99; }
};

// Opens the dialog twice for each case, once confirming with the button and once with Enter, and
// expects the same outcome from both. A name is trimmed before it is compared and stored, so "
// Road " collides with "Road" while "road" does not.
TEST_F(PlaylistViews, NewPlaylistTrimsTheNameAndATakenNameAsksForAnother) {
    ASSERT_TRUE(makeView());
    QQuickItem* plus = waitFor("newPlaylistButton");
    ASSERT_TRUE(plus);
    EXPECT_EQ(accessibleName(plus), QStringLiteral("New playlist"));
    // only the favourites: one card, and the end of the list
    ASSERT_TRUE(waitFor("playlistsEndOfList"));
    EXPECT_EQ(find("playlistsEndOfList")->property("text").toString(), QStringLiteral("End Of List"));
    // SetUp has removed the other playlists, so the favourites are the one card left.
    EXPECT_EQ(find("playlistGrid")->property("count").toInt(), 1);

    // `nothing` means the name cannot be submitted, `saved` that a playlist is made, and `taken`
    // that an alert appears and the dialog stays open.
    enum Outcome { nothing, saved, taken };
    struct Case {
        const char* typed;
        // Whether a playlist named "Road" is made through the store before the dialog opens.
        bool roadExists;
        Outcome outcome;
        const char* storedAs;
    } cases[] = {
        {"", false, nothing, nullptr},
        {"   ", false, nothing, nullptr},  // blanks alone would be a nameless
                                           // playlist
        {"  Road  ", false, saved, "Road"},
        {"Road", true, taken, nullptr},
        {" Road ", true, taken, nullptr},
        {"road", true, saved, "road"},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        for (bool viaEnter : {false, true}) {
            const QString typed = QString::fromLatin1(c.typed);
            const std::string label = std::string("\"") + c.typed + (viaEnter ? "\" + Enter" : "\" + Save");
            // Loops over a copy, because removePlaylist changes the list that playlists() gives.
            // Clearing here makes each round independent: without it, the "Road" saved with the
            // button would be taken in the Enter round.
            for (const app::PlaylistPtr& p : std::vector<app::PlaylistPtr>(store().playlists()))
                if (p->name != app::PlaylistProvider::kFavoritesName) store().removePlaylist(p);
            if (c.roadExists) {
                ASSERT_TRUE(store().newPlaylist(QStringLiteral("Road")));
            }
            // Counted after the preparation: 1 with just the favourites, 2 when "Road" exists.
            const size_t before = store().playlists().size();

            ASSERT_TRUE(accessiblePress(plus));
            QQuickItem* field = waitFor("playlistNameField");
            ASSERT_TRUE(field) << label;
            // Key presses go to the item with the focus, so typing before the field has it would
            // lose characters.
            ASSERT_TRUE(test::processEventsUntil([&] { return field->hasActiveFocus(); }))
                << "the field takes the keyboard";
            // Earlier rounds leave typed text behind when they cancel; it must not come back in
            // the next dialog.
            EXPECT_EQ(field->property("text").toString(), QString()) << "a fresh dialog starts empty";
            typeText(typed);
            // The field keeps the blanks as typed. Trimming shows up later, in the button state
            // and the stored name.
            ASSERT_EQ(field->property("text").toString(), typed);
            QQuickItem* save = find("saveButton");
            // The button is off for an empty or blank name, but on for a taken one: a clash is
            // reported after the attempt, through the alert.
            EXPECT_EQ(save->isEnabled(), c.outcome != nothing) << label;
            // True in just one round, "  Road  " confirmed with the button, so the picture is
            // taken once.
            if (c.outcome == saved && !viaEnter && !c.roadExists)
                saveScreenshotsInBothThemes(QStringLiteral("new-playlist-dialog"));
            // For a blank name both ways are still tried, and the checks below make sure that
            // neither Enter nor the disabled button creates a playlist.
            if (viaEnter) QTest::keyClick(window, Qt::Key_Return);
            else accessiblePress(save);

            if (c.outcome == saved) {
                // Success closes the dialog by itself, so this branch skips the cancelling at the
                // end of the loop.
                EXPECT_TRUE(test::processEventsUntil([&] { return !field->isVisible(); })) << label;
                ASSERT_EQ(store().playlists().size(), before + 1) << label;
                EXPECT_EQ(store().playlists().back()->name, QString::fromLatin1(c.storedAs)) << label;
                EXPECT_TRUE(stored().contains(QString::fromLatin1(c.storedAs))) << label;
                continue;
            }
            if (c.outcome == taken) {
                QQuickItem* ok = waitFor("okButton");
                ASSERT_TRUE(ok) << label << ": no alert";
                // A Qt Quick dialog is a QObject and not an item, so the item search cannot return
                // it; its title is read through the object tree instead.
                QObject* alert = created->findChild<QObject*>(QStringLiteral("playlistNameTakenDialog"));
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Try another name"));
                if (!viaEnter) {
                    saveScreenshotsInBothThemes(QStringLiteral("playlist-name-taken"));
                }
                ASSERT_TRUE(accessiblePress(ok));
                // The alert has to be gone before the name dialog behind it is checked and
                // cancelled.
                ASSERT_TRUE(test::processEventsUntil([&] { return !ok->isVisible(); }));
            }
            // nothing made; the dialog stays with the typed name
            EXPECT_EQ(store().playlists().size(), before) << label;
            EXPECT_TRUE(field->isVisible()) << label;
            EXPECT_EQ(field->property("text").toString(), typed) << label;
            // Closes the dialog so that the next round opens a fresh one, and shows that
            // cancelling makes nothing either.
            ASSERT_TRUE(accessiblePress(find("cancelButton")));
            ASSERT_TRUE(test::processEventsUntil([&] { return !field->isVisible(); }));
            EXPECT_EQ(store().playlists().size(), before) << label;
        }
    }
    // The last round started with the favourites and "Road" and added "road", which makes 3 cards.
    EXPECT_TRUE(test::processEventsUntil([] { return find("playlistGrid")->property("count").toInt() == 3; }));
    saveScreenshotsInBothThemes(QStringLiteral("playlist-grid"));
}

// Taps four songs in turn and checks which platform mark each one ends up with and whether a
// notice appears. The notice does not hold playback back: the call to the player is expected for
// every song.
TEST_F(PlaylistViews, TappingASongPlaysThePlaylistAndNoticesSongsOfOtherDevices) {
    // the library holds Alpha; the playlist holds records of its own, as read from the file
    app::LibraryProvider* library = app::LibraryProvider::i();
    // A separate object from the playlist's own "Alpha" with the same title and path, so
    // recognising the song cannot depend on both lists sharing one object.
    const app::SongPtr inLibrary = song(QStringLiteral("Alpha"));
    // The derived lists are rebuilt inside the same edit, so they agree with the new song list
    // when the edit ends.
    library->editLists([&](app::LibraryLists& edited) {
        edited.allSongList = {inLibrary};
        edited.rebuildDerivedLists();
    });

    struct Case {
        const char* title;
        // The platform before the tap; `platformAfter` is what the record holds once it has been
        // played. Only "Alpha" changes, from none to "linux".
        std::optional<QString> platform;
        bool notice;
        std::optional<QString> platformAfter;
    } cases[] = {
        {"Alpha", std::nullopt, false, QStringLiteral("linux")},  // in the library: marked as ours
        {"Beta", std::nullopt, true, std::nullopt},               // nowhere here
        {"Gamma", QStringLiteral("macos"), true, QStringLiteral("macos")},
        {"Delta", QStringLiteral("linux"), false, QStringLiteral("linux")},
    };
    // Built in the order of the cases, so the index k picks the case, the song and the expected
    // position in the playlist.
    app::SongList songs;
    for (const Case& c : cases) songs.push_back(song(QString::fromLatin1(c.title), c.platform));
    const app::PlaylistPtr mix = openPlaylist(QStringLiteral("Mix"), songs);
    ASSERT_TRUE(makeView());
    ASSERT_TRUE(waitFor("playlistSongsView"));
    EXPECT_EQ(find("playlistTitle")->property("text").toString(), QStringLiteral("Mix"));

    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const QString title = QString::fromLatin1(c.title);
        QQuickItem* row = songRow(title);
        // An empty optional is unequal to "linux", so the check below expects red for "Alpha" too:
        // it is in the library, but its record is not marked until it is tapped.
        ASSERT_TRUE(row) << c.title;
        // songs of another device, or of none, are written in red
        EXPECT_EQ(row->property("normalTextColor").value<QColor>() == QColor(QStringLiteral("#E53935")),
                  c.platform != QStringLiteral("linux"))
            << c.title;
        // Makes calls.front() the first call caused by this tap and not one left from the previous
        // song.
        calls.clear();
        // pressed from the accessibility tree, or clicked with the mouse
        if (k % 2 == 0) {
            ASSERT_TRUE(accessiblePress(row));
        } else {
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(row));
        }
        // Compares pointers: the player must hold the playlist's own record, which for "Alpha" is
        // not the library's object.
        ASSERT_TRUE(test::processEventsUntil([&] { return player()->currentSong == songs[k]; })) << c.title;
        EXPECT_EQ(player()->currentPlaylist, mix) << c.title;
        EXPECT_EQ(player()->currentSongIndex(), int(k));
        ASSERT_TRUE(test::processEventsUntil([] { return !calls.empty(); })) << c.title;
        EXPECT_EQ(calls.front().method, QStringLiteral("playWithLocalPath")) << c.title;
        EXPECT_EQ(songs[k]->platform, c.platformAfter) << c.title;
        // Null is a valid result when no notice has been shown yet, so the check below tests the
        // pointer before the visibility.
        QQuickItem* close = find("closeButton");
        EXPECT_EQ(close && close->isVisible(), c.notice) << c.title;
        if (c.notice) {
            saveScreenshotsInBothThemes(QStringLiteral("playlist-not-platform-notice"));
            // The notice must be closed before the next round, or its button would still be
            // visible when a song without a notice is checked.
            ASSERT_TRUE(accessiblePress(close));
            ASSERT_TRUE(test::processEventsUntil([&] { return !close->isVisible(); }));
        }
        EXPECT_TRUE(test::processEventsUntil([&] { return row->property("selected").toBool(); })) << c.title;
    }
    // the mark is saved, and the row is no longer red
    store().flush();
    // Parsed by hand because stored() keeps just the titles, and the mark is in each song's
    // platform.
    const QJsonArray file = QJsonDocument::fromJson(test::readFileBytes(store().getPlaylistsPath())).array();
    // Stays false if "Mix" is missing from the file. Index 0 below is "Alpha", the first case.
    bool marked = false;
    for (const QJsonValue& p : file)
        if (p[QStringLiteral("name")] == QStringLiteral("Mix"))
            marked = p[QStringLiteral("songList")][0][QStringLiteral("platform")] == QStringLiteral("linux");
    EXPECT_TRUE(marked);
    EXPECT_NE(songRow(QStringLiteral("Alpha"))->property("normalTextColor").value<QColor>(),
              QColor(QStringLiteral("#E53935")));

    // SetUp does not touch the library, so the songs are cleared here for the tests that follow.
    library->editLists([&](app::LibraryLists& edited) { edited.clearSongs(); });
}

// Works on one playlist from start to end: each step begins with the order the previous one left,
// so adding or moving a step changes the expected orders after it.
TEST_F(PlaylistViews, DragMenuAndKeysReorderAndRemovalAsksFirst) {
    const app::PlaylistPtr road = openPlaylist(
        QStringLiteral("Road"),
        {song(QStringLiteral("A")), song(QStringLiteral("B")), song(QStringLiteral("C")), song(QStringLiteral("D"))});
    QQuickItem* view = makeView();
    ASSERT_TRUE(view);
    QQuickItem* songsView = waitFor("playlistSongsView");
    ASSERT_TRUE(songsView);
    // "D" is the last row, so once it is there the list reaches down to its end.
    ASSERT_TRUE(songRow(QStringLiteral("D")));
    saveScreenshotsInBothThemes(QStringLiteral("playlist-songs"));

    // the gap a row's centre is nearest to, within the list
    const struct {
        // Measured from the top of the list, with rows 56 high, so the gap changes at half a row:
        // 27 gives 0 and 28 gives 1. With four songs, 197 / 56 is about 3.5 and gives 4, the end;
        // -40 and 5000 are held to 0 and 4.
        double centre;
        int gap;
    } gaps[] = {{-40, 0}, {27, 0}, {28, 1}, {56 * 2 + 10, 2}, {56 * 3 + 29, 4}, {5000, 4}};
    for (const auto& g : gaps) {
        QVariant gap;
        // A function written in QML without types takes and returns QVariant, so the argument and
        // the result have to be passed as such.
        QMetaObject::invokeMethod(songsView, "gapIndexAt", Q_RETURN_ARG(QVariant, gap), Q_ARG(QVariant, g.centre));
        EXPECT_EQ(gap.toInt(), g.gap) << g.centre;
    }

    // dragging a row by its handle drops it into the gap under its centre
    struct Drag {
        const char* title;
        // Positive is down. The row's centre picks the gap, so the result is not simply the index
        // plus this number. "D" at index 2 has its centre at 140; two rows up that is 28, which is
        // gap 1, so it lands behind "B".
        int rows;  // how far, in rows
        QStringList order;
    } drags[] = {
        {"A", 3, {"B", "C", "D", "A"}},  // the first to the end
        {"D", -2, {"B", "D", "C", "A"}},
        {"C", 0, {"B", "D", "C", "A"}},  // back where it was: no change
    };
    for (const Drag& d : drags) {
        // Looked up again for each drag, since the rows have changed places.
        QQuickItem* handle = findItem(songRow(QString::fromLatin1(d.title)), QStringLiteral("dragHandle"));
        ASSERT_TRUE(handle) << d.title;
        const QPoint from = centreOf(handle);
        drag(from, from + QPoint(0, d.rows * 56));
        EXPECT_TRUE(test::processEventsUntil([&] { return titles(road) == d.order; }))
            << d.title << ": " << titles(road).join(QLatin1Char(',')).toStdString();
        // A drop has to reach the file as well as the list in memory.
        EXPECT_EQ(stored().value(QStringLiteral("Road")), d.order);
    }

    // the same from the options menu and the keyboard
    const auto choose = [&](const char* title, const char* item) {
        // A failed ASSERT in a lambda returns from the lambda alone, so the test goes on and the
        // order check after the call fails too.
        ASSERT_TRUE(
            accessiblePress(findItem(songRow(QString::fromLatin1(title)), QStringLiteral("songOptionsButton"))));
        QQuickItem* entry = waitFor(item);
        ASSERT_TRUE(entry) << item;
        ASSERT_TRUE(accessiblePress(entry));
    };
    // Moves "B" from the first place to the second: B, D, C, A becomes D, B, C, A.
    choose("B", "moveDownItem");
    EXPECT_TRUE(test::processEventsUntil([&] { return titles(road) == QStringList{"D", "B", "C", "A"}; }));
    choose("A", "moveUpItem");
    EXPECT_TRUE(test::processEventsUntil([&] { return titles(road) == QStringList{"D", "B", "A", "C"}; }));
    QQuickItem* d = songRow(QStringLiteral("D"));
    // The shortcut acts on the row that has the focus, so "D" gets it before Ctrl+Down is sent.
    d->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(test::processEventsUntil([&] { return titles(road) == QStringList{"B", "D", "A", "C"}; }));

    // removal: a swipe to the left or "Remove" asks; only "Accept" lets the song go
    struct Removal {
        bool swipe;
        const char* answer;  // the confirmation's button, or nothing for a click outside
        // Runs on from the case before: three refusals leave the order alone, then "B" goes, then
        // "D".
        QStringList after;
    } removals[] = {
        {true, "cancelButton", {"B", "D", "A", "C"}},  {true, nullptr, {"B", "D", "A", "C"}},
        {false, "cancelButton", {"B", "D", "A", "C"}}, {true, "acceptButton", {"D", "A", "C"}},
        {false, "acceptButton", {"A", "C"}},
    };
    for (const Removal& r : removals) {
        // The title is copied before the removal, because the front of the list may be another
        // song afterwards.
        const QString first = titles(road).front();
        QQuickItem* row = songRow(first);
        ASSERT_TRUE(row);
        if (r.swipe) {
            const QPoint c = centreOf(row);
            // Drags left by 70 percent of the row's width, for example 630 for a row 900 wide.
            drag(c, c - QPoint(int(row->width() * 0.7), 0));
        } else {
            choose(first.toLatin1().constData(), "removeSongItem");
        }
        // The cancel button stands for the whole confirmation: it is awaited here and watched
        // below until it disappears, whichever answer is given.
        QQuickItem* cancel = nullptr;
        ASSERT_TRUE(test::processEventsUntil([&] {
            cancel = findItem(window->contentItem(), QStringLiteral("cancelButton"));
            return cancel && cancel->isVisible();
        })) << "no confirmation";
        if (r.swipe && !r.answer) saveScreenshotsInBothThemes(QStringLiteral("playlist-remove-song-confirm"));
        if (r.answer) {
            // Without an answer, the else branch clicks near the window's corner, outside the
            // dialog, which must count as a refusal.
            ASSERT_TRUE(accessiblePress(find(r.answer)));
        } else QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(test::processEventsUntil([&] { return !cancel->isVisible(); }));
        EXPECT_TRUE(test::processEventsUntil([&] { return titles(road) == r.after; }))
            << titles(road).join(QLatin1Char(',')).toStdString();
        // The file is compared after refusals too, so a removal saved too early would be noticed.
        EXPECT_EQ(stored().value(QStringLiteral("Road")), r.after);
        // a kept row slides back into place
        if (titles(road).front() == first) {
            // `row` is used just when its song was kept; after a removal the item may be gone.
            EXPECT_TRUE(test::processEventsUntil([&] { return swipePosition(row) == 0; }));
        }
    }

    // back to the overview
    ASSERT_TRUE(accessiblePress(find("playlistBackButton")));
    // Both sides have to follow: the store closes the playlist and the view shows the grid again.
    EXPECT_TRUE(test::processEventsUntil([] { return !store().showingPlaylist() && find("playlistGrid"); }));
}

// Covers the list form of the overview: a swipe and the options menu lead to the same
// confirmation, and a plain click opens the playlist.
TEST_F(PlaylistViews, TheListFormDeletesAPlaylistOnlyWhenConfirmed) {
    ASSERT_TRUE(store().newPlaylist(QStringLiteral("Road")));
    ASSERT_TRUE(store().newPlaylist(QStringLiteral("Work")));
    app::Preferences::setIsListView(true);
    ASSERT_TRUE(makeView());
    // Finds a row by its accessible name, "Open playlist Road" for "Road", so the text given to
    // screen readers is checked along the way.
    const auto rowOf = [](const char* name) {
        QQuickItem* row = nullptr;
        test::processEventsUntil([&] {
            row = nullptr;
            std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
                if (!row && item->objectName() == QLatin1String("playlistRow") &&
                    accessibleName(item) == QStringLiteral("Open playlist ") + QLatin1String(name))
                    row = item;
                for (QQuickItem* child : item->childItems()) visit(child);
            };
            visit(window->contentItem());
            return row != nullptr;
        });
        return row;
    };
    QQuickItem* road = rowOf("Road");
    ASSERT_TRUE(road);
    ASSERT_TRUE(rowOf("My Favorites"));
    saveScreenshotsInBothThemes(QStringLiteral("playlist-list"));
    const auto names = [] {
        QStringList out;
        for (const app::PlaylistPtr& p : store().playlists()) out << p->name;
        return out;
    };
    // swiped and declined: kept and back in place
    QPoint c = centreOf(road);
    // Starts at the row's centre and goes left by 70 percent of its width, the same gesture as for
    // a song.
    drag(c, c - QPoint(int(road->width() * 0.7), 0));
    ASSERT_TRUE(waitFor("cancelButton"));
    ASSERT_TRUE(accessiblePress(find("cancelButton")));
    // The row must be at rest before the second swipe, which starts from the same point `c`.
    EXPECT_TRUE(test::processEventsUntil([&] { return swipePosition(road) == 0; }));
    // The favourites come first, then the others in the order they were made.
    EXPECT_EQ(names(), (QStringList{"My Favorites", "Road", "Work"}));
    // swiped and accepted
    drag(c, c - QPoint(int(road->width() * 0.7), 0));
    ASSERT_TRUE(waitFor("acceptButton"));
    ASSERT_TRUE(accessiblePress(find("acceptButton")));
    EXPECT_TRUE(test::processEventsUntil([&] { return names() == QStringList{"My Favorites", "Work"}; }));
    // keys() is sorted by name, so this proves which playlists are in the file and not their
    // order.
    EXPECT_EQ(stored().keys(), (QStringList{"My Favorites", "Work"}));
    // from the options menu
    ASSERT_TRUE(accessiblePress(findItem(rowOf("Work"), QStringLiteral("playlistOptionsButton"))));
    ASSERT_TRUE(accessiblePress(waitFor("deletePlaylistItem")));
    ASSERT_TRUE(accessiblePress(waitFor("acceptButton")));
    EXPECT_TRUE(test::processEventsUntil([&] { return names() == QStringList{"My Favorites"}; }));
    // tapping a row opens it
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(rowOf("My Favorites")));
    EXPECT_TRUE(test::processEventsUntil([] { return store().showingPlaylist() && find("playlistSongsView"); }));
    // Compares pointers: the row must open the favourites themselves and not a playlist that
    // merely has the same name.
    EXPECT_EQ(store().selectedPlaylist(), store().favorites());
}

// Goes from a song's menu through the name dialog, first cancelled and then saved, to show that
// the song follows the playlist just when one is made.
TEST_F(PlaylistViews, NewPlaylistFromASongsMenuAddsTheSongOnceMade) {
    const app::SongPtr alpha = song(QStringLiteral("Alpha"));
    player()->currentSong = alpha;
    // The current song was set directly on the field, so the change has to be announced by hand.
    player()->notify();
    // The menu is given a path and no song; it is the path that song() derives for "Alpha".
    ASSERT_TRUE(build("import QtQuick\nimport Harmora.App\nAddToPlaylistMenu { songPath: \"/music/Alpha.flac\" }"));
    // Cancelling comes first, so that anything it left behind would show up in the round that
    // saves.
    for (bool cancel : {true, false}) {
        ASSERT_TRUE(accessiblePress(created));
        QQuickItem* item = waitFor("newPlaylistItem");
        ASSERT_TRUE(item);
        ASSERT_TRUE(accessiblePress(item));
        QQuickItem* field = waitFor("playlistNameField");
        ASSERT_TRUE(field);
        ASSERT_TRUE(test::processEventsUntil([&] { return field->hasActiveFocus(); }));
        typeText(QStringLiteral("Road"));
        ASSERT_TRUE(accessiblePress(find(cancel ? "cancelButton" : "saveButton")));
        ASSERT_TRUE(test::processEventsUntil([&] { return !field->isVisible(); }));
        if (cancel) {
            // The one playlist is the favourites.
            EXPECT_EQ(store().playlists().size(), 1u) << "cancelled: nothing made, nothing added";
            continue;
        }
        ASSERT_EQ(store().playlists().size(), 2u);
        // Exactly one "Alpha": the cancelled round must not have left a second copy waiting to be
        // added.
        EXPECT_EQ(titles(store().playlists().back()), QStringList{"Alpha"});
        EXPECT_EQ(stored().value(QStringLiteral("Road")), QStringList{"Alpha"});
    }
}

}  // namespace
