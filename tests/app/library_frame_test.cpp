// The frequency picker and the progress bar inside the running app, against a fake host end of the
// player channel that records the calls and answers from a script.
#include "app_test_support.h"
#include "player_controls_fixture.h"
#include "qml_screen_test.h"
#include "qml_test_helpers.h"
#include "main_window.h"
#include "models/song.h"
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "providers/playlist_provider.h"
#include "providers/menu_provider.h"
#include "providers/library_provider.h"
#include "providers/library_models.h"
#include "providers/song_views.h"
#include "theme/app_theme.h"
#include "services/app_logger.h"
#include "services/player_channel.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace harmora;
using test::accessiblePress;
using test::accessibleText;
using test::findItem;
using test::PlayerControls;
using test::textOf;

// PlayerControls declares this static member, and each program built on that fixture has to define
// it exactly once or linking fails.
const char* const harmora::test::PlayerControls::kProgram = "app_library_frame_test";

// ---------- the library screen's frame: title bar, sections, rating prompt ----------

class LibraryFrameTest : public PlayerControls {
protected:
    // The base fixture goes first. The rating prompt's once-per-run state and the selected section
    // live in process-wide objects, so they are put back here; otherwise a section picked in one
    // test would carry over into the next.
    void SetUp() override {
        PlayerControls::SetUp();
        app::RatePrompt::resetForTesting();
        app::MenuProvider::i()->resetState();
    }
    QQuickItem* makeScreen() {
        return build("import QtQuick\nimport Harmora.App\nLibraryScreen { width: 1100; height: 700 }");
    }
    // Searches by object name through QObject children, which also reaches objects that are not
    // visual items. It gives null while nothing is built, so callers check the result before
    // reading properties from it.
    QObject* rateDialog() const {
        return created ? created->findChild<QObject*>(QStringLiteral("rateDialog")) : nullptr;
    }

    // A title is enough to describe a song: {"Alpha"} becomes a 125000 ms track for "linux". Order
    // matters in the braces, so a platform can be given only after a duration.
    struct Entry {
        const char* title;
        std::int64_t durationMs = 125000;
        const char* platform = "linux";
    };
    // Makes `entries` the library, as a finished build leaves it.
    static app::SongList putSongs(std::initializer_list<Entry> entries) {
        app::LibraryProvider* library = app::LibraryProvider::i();
        // The list is replaced only after the library reports ready. This is EXPECT rather than
        // ASSERT because gtest's ASSERT macros return without a value, which does not compile in a
        // function that returns a list.
        EXPECT_TRUE(test::processEventsUntil([&] { return library->libraryReady(); }));
        app::SongList songs;
        for (const Entry& e : entries) {
            auto s = std::make_shared<app::Song>();
            s->trackName = QString::fromLatin1(e.title);
            s->artistNames = QStringLiteral("Band");
            s->trackDuration = e.durationMs;
            s->platform = QString::fromLatin1(e.platform);
            s->path = QStringLiteral("/music/%1.flac").arg(QString::fromLatin1(e.title));
            songs.push_back(s);
        }
        // The derived lists come from allSongList, so they are rebuilt inside the same edit. The
        // library and the returned list share the same Song objects, which lets tests compare the
        // player's current song with songs[1] by pointer.
        library->editLists([&](app::LibraryLists& edited) {
            edited.allSongList = songs;
            edited.rebuildDerivedLists();
        });
        return songs;
    }
    // Undoes what the tests change in shared state: the songs, the selected section and the
    // list-view preference. With the preference off, the next screen starts out showing cards
    // instead of rows.
    static void clearSongs() {
        app::LibraryProvider* library = app::LibraryProvider::i();
        library->editLists([&](app::LibraryLists& edited) { edited.clearSongs(); });
        app::MenuProvider::i()->resetState();
        app::Preferences::setIsListView(false);
    }
    // The delegate under `root` showing `title` (a list row or a grid cell).
    static QQuickItem* songItem(QQuickItem* root, const char* title, const char* kind) {
        // Depth-first walk over visual children, which includes the delegates a view creates.
        // Views make delegates lazily, so null can mean "not yet" and callers poll. `root` itself
        // must not be null.
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            // The class name is matched with contains() because QML adds a generated suffix to the
            // names of types written in QML. The `!found` guard keeps the first match, a parent
            // before its children, even though the walk continues.
            if (!found && item->property("trackName").toString() == QLatin1String(title) &&
                QString::fromLatin1(item->metaObject()->className()).contains(QLatin1String(kind)))
                found = item;
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(root);
        return found;
    }
    static QStringList pathsOf(const app::SongList& songs) {
        QStringList out;
        for (const app::SongPtr& s : songs) out << s->path;
        return out;
    }
};

// WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    // Each channel (0 to 1) is made linear before weighting, as brightness does not follow the
    // stored value directly. Alpha is ignored, so both colours are treated as opaque.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Taking max and min makes the argument order irrelevant. Black on white gives (1 + 0.05) / (0
    // + 0.05) = 21, and two equal colours give 1, the lowest possible result.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The title bar in the theme's bar colour (the accent, in the light theme), and the selected
// section and the frequency legible on what they sit on, in both themes.
TEST_F(LibraryFrameTest, TheTitleBarAndTheSelectedSectionAreLegibleInBothThemes) {
    QQuickItem* screen = makeScreen();
    ASSERT_TRUE(screen);
    // The section buttons may appear some time after the screen is built, so the test waits for
    // one of them before selecting anything.
    ASSERT_TRUE(test::processEventsUntil([] { return find("section_Albums") != nullptr; }));
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDarkMode(dark);
        QQuickItem* bar = find("appBarLibrary");
        ASSERT_TRUE(bar);
        // A control's colour belongs to its background item, not to the control itself, so the
        // face is fetched first. The same holds for the frequency text below, which is the
        // button's contentItem.
        QQuickItem* barFace = bar->property("background").value<QQuickItem*>();
        ASSERT_TRUE(barFace);
        const QColor barColor = barFace->property("color").value<QColor>();
        const app::AppThemeData& theme = dark ? app::AppTheme::darkTheme() : app::AppTheme::lightTheme();
        EXPECT_EQ(barColor, theme.appBarBackground) << barColor.name(QColor::HexArgb).toStdString();
        QQuickItem* frequencyText = find("titleFrequencyButton")->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(frequencyText);
        const QColor frequency = frequencyText->property("color").value<QColor>();
        EXPECT_GE(contrast(frequency, barColor), 3.0) << frequency.name().toStdString() << " on " << barColor.name().toStdString();
        // The label is measured against plain black or white as the page colour. A ratio of 3
        // means a luminance of at most 0.30 on white, since 1.05 / 0.35 = 3, and at least 0.10 on
        // black, since 0.15 / 0.05 = 3.
        const QColor page = dark ? QColor(Qt::black) : QColor(Qt::white);
        const QColor label = find("headerMenu")->property("highlight").value<QColor>();
        EXPECT_GE(contrast(label, page), 3.0) << label.name().toStdString();
    }
    setDarkMode(true);
    app::MenuProvider::i()->resetState();
}

TEST_F(LibraryFrameTest, SectionsSelectAndTheLogoLeadsBackToThePlayingQueue) {
    // One is not a multiple of five, so the rating prompt stays shut and cannot cover the buttons
    // this test presses.
    app::Preferences::setAppOpenCount(1);
    QQuickItem* screen = makeScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::processEventsUntil([] { return find("section_Albums") != nullptr; }));
    // Each name differs from the one before it, so every press after the first has to change the
    // selection. The names double as object-name suffixes and as the values MenuProvider reports.
    for (const char* section : {"Artists", "Albums", "Songs", "Playlists", "Playing Queue"}) {
        QQuickItem* b = find((std::string("section_") + section).c_str());
        ASSERT_TRUE(b) << section;
        ASSERT_TRUE(accessiblePress(b));
        EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QString::fromLatin1(section));
        EXPECT_TRUE(b->property("selected").toBool());
    }
    // The loop ended on "Playing Queue", which is also where the logo leads. Moving to "Albums"
    // first means the logo press must really change the section for the check to hold.
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
    ASSERT_TRUE(accessiblePress(find("logoButton")));
    EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QStringLiteral("Playing Queue"));
    EXPECT_EQ(textOf(find("titleFrequencyButton")), QStringLiteral("440 Hz"));
    EXPECT_EQ(accessibleText(find("settingsButton"), QAccessible::Name), QStringLiteral("Settings"));
    ASSERT_TRUE(accessiblePress(find("settingsButton")));
    QObject* drawer = screen->findChild<QObject*>(QStringLiteral("settingsDrawer"));
    ASSERT_TRUE(drawer);
    // A popup's `opened` turns true only once its enter transition has finished, so this is
    // polled. It also means the screenshot shows the drawer fully out.
    EXPECT_TRUE(test::processEventsUntil([&] { return drawer->property("opened").toBool(); }));
    saveScreenshot("library-frame.png");
}

TEST_F(LibraryFrameTest, TheRatingPromptOpensOnEveryFifthStartAtMostOncePerRun) {
    // The settings file sits under the test's own home directory. Its folder is created up front
    // so that the file can be rewritten for each case.
    const QString settings = home->filePath(QStringLiteral("config/Harmora/settings.json"));
    QDir().mkpath(QFileInfo(settings).path());
    // A prompt needs three things: a count divisible by five, no earlier rating, and a store page.
    // Zero counts as divisible, so {0, false, true, true} prompts, while 10 without a store page
    // does not.
    struct Case {
        std::int64_t opens;
        bool rated;
        bool storePage;  // without one "Rate" could never act
        bool prompts;
    } cases[] = {{1, false, true, false}, {5, true, true, false}, {10, false, true, true},
                 {0, false, true, true},  {10, false, false, false}};
    for (const Case& c : cases) {
        test::writeFileBytes(settings, c.storePage ? R"({"storeRatingUrl": "https://store.example/harmora"})" : "{}");
        // Clears the once-per-run mark between cases. Without it the prompt shown for count 10
        // would use up the run, and the following case with count 0 would fail.
        app::RatePrompt::resetForTesting();
        app::Preferences::setAppOpenCount(c.opens);
        app::Preferences::setHasRatedApp(c.rated);
        for (int build = 0; build < 2; ++build) {  // a rebuilt screen never prompts again
            deleteBuilt();
            QQuickItem* screen = makeScreen();
            ASSERT_TRUE(screen);
            // Waits until the screen has done its first-frame check. Looking earlier would find a
            // hidden dialog in every case, and the cases that expect no prompt would pass without
            // testing anything.
            ASSERT_TRUE(test::processEventsUntil([&] { return screen->property("firstFrameChecked").toBool(); }));
            QObject* dialog = rateDialog();
            ASSERT_TRUE(dialog);
            // The second build keeps the same count and rating, so only the once-per-run rule can
            // hold the prompt back there.
            EXPECT_EQ(dialog->property("visible").toBool(), c.prompts && build == 0) << c.opens << " build " << build;
            if (!dialog->property("visible").toBool()) continue;
            // "Later" closes the dialog without recording a rating. That keeps the next multiple
            // of five eligible.
            ASSERT_TRUE(accessiblePress(find("laterButton")));
            EXPECT_TRUE(test::processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
            EXPECT_FALSE(app::Preferences::hasRatedApp());
        }
    }
    app::Preferences::setHasRatedApp(false);
    QFile::remove(settings);
}

TEST_F(LibraryFrameTest, TheSongsSectionListsTheLibraryAndADoubleClickPlaysFromThatRow) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    const app::SongList songs = putSongs({{"Alpha"}, {"Beta"}, {"Gamma"}});
    // Set before the screen is built, so the songs appear as SongRow delegates; the lookups below
    // search for that class name, not for SongCard.
    app::Preferences::setIsListView(true);
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Songs"));
    ASSERT_TRUE(makeScreen());
    QQuickItem* list = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        list = find("songListView");
        return list && list->property("count").toInt() == 3;
    }));
    // Drops anything recorded while the screen was loading, so the first playWithLocalPath call
    // found below belongs to this press.
    calls.clear();
    // the second row, pressed from the accessibility tree as a click would
    const auto rowOf = [&](const char* title) { return songItem(list, title, "SongRow"); };
    QQuickItem* row = nullptr;
    // The view's count can be right before its delegates exist, so the row is looked up again on
    // each pass until it turns up.
    ASSERT_TRUE(test::processEventsUntil([&] { return (row = rowOf("Beta")) != nullptr; }));
    EXPECT_EQ(accessibleText(row, QAccessible::Name), QStringLiteral("Beta"));
    ASSERT_TRUE(accessiblePress(row));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(callsOf("playWithLocalPath").front().arguments.toMap().value(QStringLiteral("path")).toString(),
              QStringLiteral("/music/Beta.flac"));
    // A pointer comparison: the player must hold the library's own Song object, not an equal copy.
    EXPECT_EQ(player()->currentSong, songs[1]);
    EXPECT_TRUE(test::processEventsUntil([&] { return row->property("selected").toBool(); }));
    // "Play next" on another row queues that song right after the current one
    QQuickItem* gamma = rowOf("Gamma");
    ASSERT_TRUE(gamma);
    ASSERT_TRUE(accessiblePress(findItem(gamma, QStringLiteral("playNextButton"))));
    const app::SongList& queue = *player()->currentPlaylist->songList;
    // The size is what proves the insertion. The queue goes from Alpha, Beta, Gamma to Alpha,
    // Beta, Gamma, Gamma, and the song after Beta is Gamma in both, so the next check alone could
    // not tell them apart.
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[size_t(player()->currentSongIndex()) + 1], songs[2]);
    saveScreenshot("song-list.png");

    // "Sort By" reorders the shown songs; the library's own order is kept for a descending sort
    QObject* sortMenu = find("sortSongsMenu");
    ASSERT_TRUE(sortMenu);
    // Descending comes first because the library already starts in title order. Gamma on top
    // proves a sort took place, and the ascending round then has to bring Alpha back.
    struct Order {
        const char* item;
        const char* first;
    } orders[] = {{"sort_title-descending", "Gamma"}, {"sort_title-ascending", "Alpha"}};
    for (const Order& o : orders) {
        ASSERT_TRUE(accessiblePress(sortMenu));
        QQuickItem* item = nullptr;
        // The menu's entry may already exist while the menu is closed, so being found is not
        // enough; it must also be visible before it can be pressed.
        ASSERT_TRUE(test::processEventsUntil([&] { return (item = find(o.item)) && item->isVisible(); }));
        ASSERT_TRUE(accessiblePress(item));
        EXPECT_TRUE(test::processEventsUntil([&] {
            return library->songsModel()
                       ->data(library->songsModel()->index(0), app::SongListModel::TrackName)
                       .toString() == QLatin1String(o.first);
        })) << o.item;
        // The sort is read from songsModel, while allSongList has to keep Alpha in front in both
        // rounds.
        EXPECT_EQ(library->lists().allSongList.front()->trackName, QStringLiteral("Alpha")) << o.item;
        // Gives the menu time to close so that the next round's press opens it afresh. The result
        // is not checked, as this is only a pause between rounds.
        test::processEventsUntil([&] { return !item->isVisible(); });
    }
    clearSongs();
}

TEST_F(LibraryFrameTest, PlayAllCopiesTheShownSongsWhileATappedCardFollowsTheSharedList) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    // The durations make both sorts differ from the library's order: ascending gives Beta, Gamma,
    // Alpha and descending gives Alpha, Gamma, Beta. An order that stays the same therefore means
    // the list was left alone.
    const app::SongList songs = putSongs({{"Alpha", 300000}, {"Beta", 100000}, {"Gamma", 200000}});
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Songs"));
    ASSERT_TRUE(makeScreen());
    QQuickItem* view = nullptr;
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return (view = find("songListView")) && view->property("count").toInt() == 3; }));
    QQuickItem* beta = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (beta = songItem(view, "Beta", "SongCard")) != nullptr; }));
    EXPECT_EQ(accessibleText(beta, QAccessible::Name), QStringLiteral("Play Beta by Band"));
    // the music-note badge stands out from the card it sits on
    QQuickItem* badge = findItem(beta, QStringLiteral("songCardBadge"));
    ASSERT_TRUE(badge);
    const QColor disc = badge->property("color").value<QColor>();
    QQuickItem* face = beta->property("background").value<QQuickItem*>();
    ASSERT_TRUE(face && face->childItems().size() == 2);  // the shadow, then the card's face
    const QColor cardColor = face->childItems().at(1)->property("color").value<QColor>();
    // Lightness runs from 0 to 1, and the absolute difference accepts a badge that is either
    // lighter or darker than its card, so the check does not depend on the theme.
    EXPECT_GT(std::abs(disc.lightnessF() - cardColor.lightnessF()), 0.15)
        << disc.name().toStdString() << " on " << cardColor.name().toStdString();
    saveScreenshot("song-grid.png");

    // "Play all": a copy under its own name, which a later sort leaves alone
    calls.clear();
    ASSERT_TRUE(accessiblePress(find("playAllButton")));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(player()->currentPlaylistName(), QStringLiteral("Playing Queue"));
    EXPECT_EQ(player()->currentSong, songs[0]);
    library->sortSongs(QStringLiteral("duration-ascending"));
    // This sort moves the library to Beta, Gamma, Alpha. The playing list still reads Alpha, Beta,
    // Gamma, which shows that "Play all" took a copy.
    EXPECT_EQ(pathsOf(*player()->currentPlaylist->songList), pathsOf(songs));

    // a tapped card plays the library's own list, which the next sort reorders; a tap while the
    // last start is still on its way is passed over, so the test waits for it on a loaded machine
    ASSERT_TRUE(test::processEventsUntil([] { return !player()->playInProgress; }));
    // Beta is looked up again because the sort may have rebuilt or reassigned the cards, and the
    // earlier pointer may no longer be valid or may show another song.
    ASSERT_TRUE(test::processEventsUntil([&] { return (beta = songItem(view, "Beta", "SongCard")) != nullptr; }));
    ASSERT_TRUE(accessiblePress(beta));
    ASSERT_TRUE(
        test::processEventsUntil([] { return player()->currentPlaylistName() == QLatin1String("LibraryPlaylist"); }));
    EXPECT_EQ(player()->currentSong, songs[1]);
    library->sortSongs(QStringLiteral("duration-descending"));
    // Longest first: Alpha at 300000, Gamma at 200000, Beta at 100000, so indices 0, 2, 1. The
    // playing list changes with the library's because the tapped card plays the shared list.
    EXPECT_EQ(pathsOf(*player()->currentPlaylist->songList),
              (QStringList{songs[0]->path, songs[2]->path, songs[1]->path}));
    // the playing queue shows that same order
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playing Queue"));
    ASSERT_TRUE(test::processEventsUntil([] { return find("playingQueueListView") != nullptr; }));
    // Reads the model behind the queue rather than its delegates, so the whole order can be
    // checked whichever rows the view has created.
    const app::SongListModel* queue = app::SongViews::i()->queueModel();
    ASSERT_EQ(queue->rowCount(), 3);
    EXPECT_EQ(queue->data(queue->index(0), app::SongListModel::TrackName).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(queue->data(queue->index(2), app::SongListModel::TrackName).toString(), QStringLiteral("Beta"));
    clearSongs();
}

TEST_F(LibraryFrameTest, TheFooterAndPlayAllFollowTheListAndItsEnd) {
    // no songs at all: the screen offers to add music, in every section
    clearSongs();
    // The section is chosen before the build. "Playlists" is not a song list itself, so finding
    // the button here shows that the offer does not depend on the songs view.
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playlists"));
    ASSERT_TRUE(makeScreen());
    QQuickItem* add = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (add = find("addMusicButton")) != nullptr; }));
    EXPECT_EQ(accessibleText(add, QAccessible::Name), QStringLiteral("Add music to your library"));
    saveScreenshot("empty-library.png");
    deleteBuilt();

    // a genre that no song has: "Play all" greyed, and why the grid is empty
    putSongs({{"Alpha"}});
    // SongListView is built alone, without the screen around it. The earlier build is deleted
    // first so that find() does not meet items from both.
    ASSERT_TRUE(build("import QtQuick\nimport Harmora.App\nSongListView { width: 800; height: 600 }"));
    app::LibraryProvider::i()->filterByGenreName(QStringLiteral("Polka"));
    // find() can return null while the view is still loading, so it is tested before the count is
    // read.
    ASSERT_TRUE(
        test::processEventsUntil([] { return find("songGrid") && find("songGrid")->property("count").toInt() == 0; }));
    // the view redraws on the next frame
    EXPECT_TRUE(test::processEventsUntil([] { return !find("playAllButton")->isEnabled(); }));
    EXPECT_TRUE(test::processEventsUntil(
        [] { return textOf(find("endOfListFooter")) == QLatin1String("No music has been found"); }));
    // The genre filter is held by the library and outlives the view. It is lifted here so that the
    // songs of the next step, which have no genre, are not hidden by it.
    app::LibraryProvider::i()->filterByGenreName(QStringLiteral("All"));
    deleteBuilt();

    // a long list: a gap until it scrolls, "End Of List" within 24 units of the end, and gone again
    std::vector<std::string> titles;
    // Forty songs make the content much taller than the 600-unit view. The cases below need that,
    // since the distance from the end means something only when the list can scroll.
    for (int k = 0; k < 40; ++k) titles.push_back("Song " + std::to_string(k));
    app::SongList many;
    for (const std::string& t : titles) {
        auto s = std::make_shared<app::Song>();
        s->trackName = QString::fromStdString(t);
        s->path = QStringLiteral("/music/%1.flac").arg(s->trackName);
        s->platform = QStringLiteral("linux");
        many.push_back(s);
    }
    app::LibraryProvider* library = app::LibraryProvider::i();
    library->editLists([&](app::LibraryLists& edited) {
        edited.allSongList = many;
        edited.rebuildDerivedLists();
    });
    app::Preferences::setIsListView(true);
    ASSERT_TRUE(build("import QtQuick\nimport Harmora.App\nSongListView { width: 800; height: 600 }"));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(
        test::processEventsUntil([&] { return (list = find("songList")) && list->property("count").toInt() == 40; }));
    QQuickItem* footer = find("endOfListFooter");
    ASSERT_TRUE(footer);
    EXPECT_EQ(textOf(footer), QString());
    EXPECT_EQ(footer->height(), 8);  // only the gap
    // offsets from the end as the list is at each step (the footer's text lengthens it)
    struct Case {
        double fromEnd;
        const char* shown;
    } cases[] = {{30, ""}, {20, "End Of List"}, {0, "End Of List"}, {1e9, ""}};
    for (const Case& c : cases) {
        // The scroll range is the content height less the visible height. It is measured afresh
        // for each case because showing the footer text changes the content height.
        const double extent = list->property("contentHeight").toDouble() - list->height();
        const double offset = std::max(0.0, extent - c.fromEnd);
        // A ListView's content does not have to begin at 0, so the offset is added to originY
        // instead of being used as contentY directly.
        list->setProperty("contentY", list->property("originY").toDouble() + offset);
        EXPECT_TRUE(test::processEventsUntil([&] { return textOf(footer) == QLatin1String(c.shown); }))
            << "offset " << offset << " of " << extent << ": " << textOf(footer).toStdString();
    }
    clearSongs();
}

TEST_F(LibraryFrameTest, TheQueueGreysOtherDevicesSongsAndFollowsTheCurrentSongWhilePlaying) {
    static std::vector<std::string> titles;
    titles.clear();
    for (int k = 0; k < 40; ++k) titles.push_back("Track " + std::to_string(k));
    app::LibraryProvider* library = app::LibraryProvider::i();
    app::SongList songs;
    for (int k = 0; k < 40; ++k) {
        auto s = std::make_shared<app::Song>();
        s->trackName = QString::fromStdString(titles[size_t(k)]);
        s->path = QStringLiteral("/music/%1.flac").arg(s->trackName);
        // Track 1 alone gets another platform. It sits between playable rows near the top, so all
        // the rows this test needs are on screen from the start.
        s->platform = QString::fromLatin1(k == 1 ? "macos" : "linux");
        songs.push_back(s);
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryReady(); }));
    library->editLists([&](app::LibraryLists& edited) {
        edited.allSongList = songs;
        edited.rebuildDerivedLists();
    });
    // The player's state is set by hand, without asking the host to play. Song, index and playlist
    // have to agree, and notify() is what tells the views about the change.
    player()->currentPlaylist = app::LibraryProvider::libraryPlaylist();
    player()->currentSong = songs[0];
    player()->currentSongIndexValue = 0;
    player()->notify();
    ASSERT_TRUE(build("import QtQuick\nimport Harmora.App\nPlayingQueueListView { width: 800; height: 600 }"));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return (list = find("playingQueueList")) && list->property("count").toInt() == 40; }));

    // a song from another kind of device is greyed and ignores a press
    QQuickItem* other = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (other = songItem(list, "Track 1", "SongRow")) != nullptr; }));
    EXPECT_FALSE(other->isEnabled());
    calls.clear();
    // Tries both ways in, the accessibility action and a mouse click. The return value is not
    // checked, since a disabled row may refuse the action.
    accessiblePress(other);
    click(other);
    QQuickItem* first = songItem(list, "Track 0", "SongRow");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->property("selected").toBool());
    QQuickItem* third = songItem(list, "Track 2", "SongRow");
    ASSERT_TRUE(third);
    click(third);
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    // Exactly one call, although Track 1 was pressed twice before Track 2. Had either press got
    // through, there would be more calls or a different current song.
    EXPECT_EQ(callsOf("playWithLocalPath").size(), 1u);
    EXPECT_EQ(player()->currentSong, songs[2]);
    // playing, the current row comes to the top (as far as the list goes)
    const double origin = list->property("originY").toDouble();
    // Both conditions are needed: a scroll in progress can pass through `y` on its way elsewhere,
    // and a follow that has ended may have stopped in the wrong place. Half a unit of slack
    // absorbs rounding.
    const auto settledAt = [&](double y) {
        return !list->property("following").toBool() && std::abs(list->property("contentY").toDouble() - y) < 0.5;
    };
    // Rows are 56 units high, so index 2 at the top means 112 past the origin. The content is
    // about 40 * 56 = 2240 high in a 600-unit view, so the list can scroll far enough for this row
    // and for row 20 at 1120.
    EXPECT_TRUE(test::processEventsUntil([&] { return settledAt(origin + 2 * 56); }))
        << list->property("contentY").toDouble();

    // paused, nothing scrolls; playing again, it follows
    player()->isPlayingValue = false;
    player()->currentSong = songs[20];
    player()->currentSongIndexValue = 20;
    player()->notify();
    QTest::qWait(300);  // a follow would have begun by now; its absence is the point
    EXPECT_EQ(list->property("contentY").toDouble(), origin + 2 * 56);
    // The current song is unchanged here; resuming playback is by itself enough to start the
    // follow.
    player()->isPlayingValue = true;
    player()->notify();
    EXPECT_TRUE(test::processEventsUntil([&] { return settledAt(origin + 20 * 56); }))
        << list->property("contentY").toDouble();
    player()->isPlayingValue = false;
    player()->notify();
    clearSongs();
}

TEST_F(LibraryFrameTest, AlbumsOpenAndPlayAndAnArtistsTileOpensItsAlbumInTheAlbumsSection) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryReady(); }));
    // The rows make three albums, with Blue holding two songs. Red's artist is written "band" to
    // test letter case, and "Other Band" contains the name without being equal to it.
    struct Row {
        const char *title, *album, *artist, *genre;
    } rows[] = {{"One", "Blue", "Band", "Rock"},
                {"Two", "Blue", "Band", "Rock"},
                {"Three", "Red", "band", "Rock"},
                {"Four", "Green", "Other Band", "Jazz"}};
    app::SongList songs;
    for (const Row& r : rows) {
        auto s = std::make_shared<app::Song>();
        s->trackName = QString::fromLatin1(r.title);
        s->albumName = QString::fromLatin1(r.album);
        s->artistNames = QString::fromLatin1(r.artist);
        s->genre = QString::fromLatin1(r.genre);
        s->platform = QStringLiteral("linux");
        s->path = QStringLiteral("/music/%1.flac").arg(s->trackName);
        songs.push_back(s);
    }
    library->editLists([&](app::LibraryLists& edited) {
        edited.allSongList = songs;
        edited.rebuildDerivedLists();
        edited.filterAlbumsByGenre();  // as a build ends
        edited.getGenres();
    });

    // the album strip's rule: the whole artist text, compared in lower case
    auto band = std::make_shared<app::Artist>();
    band->name = QStringLiteral("BAND");
    QStringList matched;
    // The search returns positions in the album list, not albums. "BAND" matches "Band" and "band"
    // in lower case but not "Other Band". The names are sorted afterwards because the order of the
    // matches is not under test.
    for (int k : app::SongViews::searchArtistAlbums(library->lists().albums, band))
        matched << library->lists().albums[size_t(k)]->albumName;
    matched.sort();
    EXPECT_EQ(matched, (QStringList{QStringLiteral("Blue"), QStringLiteral("Red")}));
    // The size occurs twice in the address, as a folder and in the file name, and both have to
    // change.
    EXPECT_EQ(app::SongViews::largeArtwork(QStringLiteral("https://x/480x480/a-480x480.jpg")),
              QStringLiteral("https://x/1080x1080/a-1080x1080.jpg"));

    // a genre shrinks the album overview; "All" restores it
    const int allAlbums = library->albumsModel()->rowCount();
    EXPECT_EQ(allAlbums, 3);
    // Green is the only Jazz album, so three rows become one. "All" must bring back the three
    // without another rebuild of the lists.
    library->filterByGenreName(QStringLiteral("Jazz"));
    EXPECT_EQ(library->albumsModel()->rowCount(), 1);
    library->filterByGenreName(QStringLiteral("All"));
    EXPECT_EQ(library->albumsModel()->rowCount(), allAlbums);

    // opening an album from its card plays it, under its banner
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
    ASSERT_TRUE(makeScreen());
    const auto byName = [&](const QString& name) {
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            // Visibility matters because an open album or artist can stay in the tree while
            // another section is shown. The name must match in full, which keeps similar labels
            // apart.
            if (!found && item->isVisible() && accessibleText(item, QAccessible::Name) == name) found = item;
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(created);
        return found;
    };
    QQuickItem* blue = nullptr;
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return (blue = byName(QStringLiteral("Open album Blue by Band"))) != nullptr; }));
    calls.clear();
    ASSERT_TRUE(accessiblePress(blue));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    // Blue holds One and Two, so opening the album must start with One, its first song in library
    // order.
    EXPECT_EQ(callsOf("playWithLocalPath").front().arguments.toMap().value(QStringLiteral("path")).toString(),
              QStringLiteral("/music/One.flac"));
    ASSERT_TRUE(test::processEventsUntil([] { return textOf(find("albumBannerName")) == QLatin1String("Blue"); }));
    saveScreenshot("album-open.png");

    // an artist opens without playing; its tile opens and plays that album in "Albums"
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
    QQuickItem* artist = nullptr;
    ASSERT_TRUE(
        test::processEventsUntil([&] { return (artist = byName(QStringLiteral("Open artist Band"))) != nullptr; }));
    // Cleared before the artist is opened, so that the empty list checked below shows that opening
    // an artist started nothing.
    calls.clear();
    ASSERT_TRUE(accessiblePress(artist));
    ASSERT_TRUE(
        test::processEventsUntil([] { return find("artistPlayingView") && find("artistPlayingView")->isVisible(); }));
    EXPECT_TRUE(callsOf("playWithLocalPath").empty());
    QQuickItem* red = nullptr;
    // The artist's tile is named "Open album Red" without "by band", so the exact match cannot
    // pick up the album's card from the overview.
    ASSERT_TRUE(test::processEventsUntil([&] { return (red = byName(QStringLiteral("Open album Red"))) != nullptr; }));
    saveScreenshot("artist-open.png");
    ASSERT_TRUE(accessiblePress(red));
    // The section has to change during the press itself, so this is checked at once, while the
    // banner and the play call are waited for.
    EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QStringLiteral("Albums"));
    ASSERT_TRUE(test::processEventsUntil([] { return textOf(find("albumBannerName")) == QLatin1String("Red"); }));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(callsOf("playWithLocalPath").back().arguments.toMap().value(QStringLiteral("path")).toString(),
              QStringLiteral("/music/Three.flac"));
    // the artist is still open in its section, until its back arrow
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
    ASSERT_TRUE(
        test::processEventsUntil([] { return find("artistBackButton") && find("artistBackButton")->isVisible(); }));
    ASSERT_TRUE(accessiblePress(find("artistBackButton")));
    EXPECT_FALSE(library->showingArtistSongs());
    // The open album is library state and was not closed by the artist's back arrow, so it is
    // closed here before the songs are cleared.
    library->stopShowingAlbum();
    clearSongs();
}
