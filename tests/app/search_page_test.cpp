// The search page inside the running app, opened from the playing bar's search box over a real
// library and a fake host end of the player channel: suggestions and results, the restore step
// in the field, the genre selection, and choosing a song or an artist.
#include "app_test_support.h"
#include "qml_screen_test.h"
#include "qml_test_helpers.h"
#include "main_window.h"
#include "models/song.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "providers/player_provider.h"
#include "providers/search_provider.h"
#include "services/player_channel.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace harmora;
using test::accessibleName;
using test::accessiblePress;

namespace {

// Visible items named `name` under `root`, in tree order.
void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    // An invisible item ends the descent, so nothing below a hidden page is reported. A parent
    // comes before its children and siblings keep their order, which lets the tests compare whole
    // lists.
    if (!root || !root->isVisible()) return;
    if (root->objectName() == name) out << root;
    for (QQuickItem* child : root->childItems()) collect(child, name, out);
}

// The parts of a song that the search tests care about, as UTF-8 literals; putSongs fills in the
// rest.
struct Entry {
    const char* title;
    const char* artists;
    const char* genre;
};

// One app and one window serve the whole suite, and the providers are singletons, so SetUp and
// TearDown must undo what a test leaves in them. A test sets its preferences, builds the screen
// with makeScreen, opens the page with openWith and then reads what is visible in the window
// through shown() and body().
class SearchPage : public test::QmlScreenTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startOnce("app_search_page_test", QSize(1100, 760), [] { answerPlayerCalls(); }));
        // the keys typed into the search box go to the active window
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Waits for the library of the app's own start before any test puts its songs in place of
        // it.
        ASSERT_TRUE(test::processEventsUntil([] { return app::LibraryProvider::i()->libraryReady(); }));
    }

    void SetUp() override {
        QmlScreenTest::SetUp();
        calls.clear();
        // The provider remembers the last term beyond the life of a page. Without the reset, the
        // term of one test would be put back into the empty field of the next.
        app::SearchProvider::i()->resetForTesting();
        app::MenuProvider::i()->resetState();
        // List form is the starting point of each test; the grid tests switch it off themselves
        // before they build the screen.
        app::Preferences::setIsListView(true);
        // no rating prompt or folders dialog over the screen
        app::Preferences::setHasRatedApp(true);
        library()->setShowFoldersDialog(false);
        // The names overlap on purpose: "rain" is in one artist and three titles, one of them in
        // the middle of a word, and "sun" is in one artist and one title. Quiet is by Rainers,
        // which shows that a song is not found by its artist.
        putSongs({{"Rain Song", "Wet Band", "Rock"},
                  {"Rainbow", "Arc", "Pop"},
                  {"Sunny Day", "Sun Ra", "Rock"},
                  {"Brain Drain", "<unknown>", "Jazz"},
                  {"Quiet", "Rainers", "Pop"}});
    }

    void TearDown() override {
        deleteBuilt();
        // The genre filter belongs to the shared library, so a selection left behind would narrow
        // the songs of the next test.
        library()->filterByGenreName(QStringLiteral("All"));
        QmlScreenTest::TearDown();
    }

    static app::LibraryProvider* library() { return app::LibraryProvider::i(); }
    static app::PlayerProviderLinux* player() { return app::PlayerProvider::i(); }

    // Makes `entries` the library, as a finished build leaves it.
    static void putSongs(std::initializer_list<Entry> entries) {
        app::SongList songs;
        for (const Entry& e : entries) {
            auto s = std::make_shared<app::Song>();
            s->trackName = QString::fromUtf8(e.title);
            s->artistNames = QString::fromUtf8(e.artists);
            s->genre = QString::fromUtf8(e.genre);
            s->trackDuration = 125000;
            s->platform = QStringLiteral("linux");
            // The path is derived from the title, so titles must differ, and a test can recognise
            // the song in a player call: Sunny Day becomes /music/Sunny Day.flac.
            s->path = QStringLiteral("/music/%1.flac").arg(s->trackName);
            songs.push_back(s);
        }
        // The song list, the lists derived from it and the genres change inside one edit. The
        // rebuild has to follow the assignment, since it works from allSongList.
        library()->editLists([&](app::LibraryLists& edited) {
            edited.allSongList = songs;
            edited.rebuildDerivedLists();
            edited.getGenres();
        });
    }

    // The library screen, whose playing bar holds the search box.
    QQuickItem* makeScreen() {
        return build("import QtQuick\nimport Harmora.App\nLibraryScreen { width: 1100; height: 760 }");
    }

    QQuickItem* searchBox() const {
        return created ? created->findChild<QQuickItem*>(QStringLiteral("searchBox")) : nullptr;
    }
    // The open search page; a closed one is destroyed later.
    QObject* page() const {
        // A closed page may still be a child of the screen while a new one is open, so the first
        // visible one is taken instead of the first found.
        if (!created) return nullptr;
        for (QObject* p : created->findChildren<QObject*>(QStringLiteral("searchPage")))
            if (p->property("visible").toBool()) return p;
        return nullptr;
    }

    // Starts at the window's content item instead of the built screen, so items placed elsewhere
    // in the window are found too. Callers use value(0) on the result, which gives null when
    // nothing is shown.
    static QList<QQuickItem*> shown(const char* name) {
        QList<QQuickItem*> out;
        collect(window->contentItem(), QString::fromLatin1(name), out);
        return out;
    }
    static QQuickItem* field() {
        const QList<QQuickItem*> f = shown("searchQuery");
        return f.isEmpty() ? nullptr : f.front();
    }
    static QString fieldText() { return field() ? field()->property("text").toString() : QStringLiteral("<no field>"); }

    // The keys go to whatever item has the focus in the window, so the search field must hold it.
    static void backspaces(int n) {
        for (int k = 0; k < n; ++k) QTest::keyClick(window, Qt::Key_Backspace);
    }
    static void enter() { QTest::keyClick(window, Qt::Key_Return); }

    // Types `text` into the search box and submits it; the page is then open.
    QObject* openWith(const QString& text) {
        // Returns a value, so it uses EXPECT and an early return, and callers assert the pointer.
        // The box keeps its text between searches and is emptied first, or the new text would be
        // added to the old. The wait is for a page that is visible and also reports itself opened.
        QQuickItem* box = searchBox();
        EXPECT_TRUE(box);
        if (!box) return nullptr;
        box->setProperty("text", QString());
        box->forceActiveFocus();
        typeText(text);
        enter();
        QObject* p = nullptr;
        EXPECT_TRUE(test::processEventsUntil([&] { return (p = page()) && p->property("opened").toBool(); }));
        return p;
    }

    // What the body shows once it has settled: headings and item names (rows or cards).
    struct Body {
        // A snapshot of the visible results. Equality is strict: the same headings and items in
        // the same order, and the same state of the "no results" note.
        QStringList headings;
        QStringList items;
        bool noResults = false;
        bool operator==(const Body& o) const {
            return headings == o.headings && items == o.items && noResults == o.noResults;
        }
    };
    static Body body() {
        Body b;
        for (QQuickItem* h : shown("searchHeading")) b.headings << h->property("text").toString();
        // In list form artists and songs are both rows, and an artist row has its name in
        // trackName. In grid form artist cards are read before song cards, so both forms give
        // artists first and can be compared with the same expected list.
        for (QQuickItem* r : shown("searchResultRow")) b.items << r->property("trackName").toString();
        for (QQuickItem* c : shown("searchArtistCard")) b.items << c->property("name").toString();
        for (QQuickItem* c : shown("searchSongCard")) b.items << c->property("trackName").toString();
        b.noResults = !shown("searchNoResults").isEmpty();
        return b;
    }
    static bool bodyIs(const Body& expected) {
        // Takes a new snapshot on each turn of the event loop until one matches, because the page
        // updates after the key press. On a timeout it returns false, and the callers print a last
        // snapshot.
        return test::processEventsUntil([&] { return body() == expected; });
    }
    static std::string describe(const Body& b) {
        return QStringLiteral("headings [%1] items [%2]%3")
            .arg(b.headings.join(QLatin1Char(',')), b.items.join(QLatin1Char(',')),
                 b.noResults ? QStringLiteral(" No results") : QString())
            .toStdString();
    }
    static QQuickItem* itemNamed(const char* objectName, const char* property, const QString& value) {
        // Gives null when no visible item has that value, so it can be polled until the item
        // appears.
        for (QQuickItem* item : shown(objectName))
            if (item->property(property).toString() == value) return item;
        return nullptr;
    }
};

const QStringList kBoth = {QStringLiteral("Artists"), QStringLiteral("Songs")};

TEST_F(SearchPage, TheBoxOpensThePageWithItsTextAndKeepsIt) {
    ASSERT_TRUE(makeScreen());
    QQuickItem* box = searchBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width(), 220);
    EXPECT_EQ(box->height(), 28);
    EXPECT_EQ(box->property("placeholderText").toString(), QStringLiteral("Search"));
    EXPECT_EQ(accessibleName(box), QStringLiteral("Search"));

    box->forceActiveFocus();
    typeText(QStringLiteral("rain"));
    saveScreenshotsInBothThemes(QStringLiteral("search-box"));
    // The typed text was only for the screenshots and was not submitted; openWith types it again
    // and opens the page.
    box->setProperty("text", QString());
    QObject* p = openWith(QStringLiteral("rain"));
    ASSERT_TRUE(p);
    EXPECT_EQ(fieldText(), QStringLiteral("rain"));
    EXPECT_EQ(app::SearchProvider::i()->termValue().toString(), QStringLiteral("rain"));
    EXPECT_EQ(box->property("text").toString(), QStringLiteral("rain"));
    // suggestions at once: artists by name, songs by title, in library order
    EXPECT_TRUE(bodyIs({kBoth,
                        {QStringLiteral("Rainers"), QStringLiteral("Rain Song"), QStringLiteral("Rainbow"),
                         QStringLiteral("Brain Drain")}}))
        << describe(body());
    // the "<unknown>" artists text shows as stored
    QQuickItem* unknown = itemNamed("searchResultRow", "trackName", QStringLiteral("Brain Drain"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->property("artists").toString(), QStringLiteral("<unknown>"));

    // every control of the top bar is named and pressable
    QQuickItem* back = shown("searchBackButton").value(0);
    QQuickItem* clear = shown("searchClearButton").value(0);
    EXPECT_EQ(accessibleName(back), QStringLiteral("Back"));
    EXPECT_EQ(accessibleName(clear), QStringLiteral("Clear"));
    EXPECT_EQ(accessibleName(field()), QStringLiteral("Search query"));
    saveScreenshotsInBothThemes(QStringLiteral("search-list"));

    ASSERT_TRUE(accessiblePress(back));
    EXPECT_TRUE(test::processEventsUntil([&] { return page() == nullptr; }));
    EXPECT_EQ(box->property("text").toString(), QStringLiteral("rain"));
    // Opening, reading and closing the page must not start a song.
    EXPECT_EQ(player()->currentSong, nullptr);
}

TEST_F(SearchPage, SuggestionsNeedTwoCharactersResultsAnyAndEditingReturnsToSuggestions) {
    ASSERT_TRUE(makeScreen());
    // One character opens the page and becomes the term, but it is too short for suggestions. The
    // body is empty without the "no results" note, although Sunny Day contains a y.
    ASSERT_TRUE(openWith(QStringLiteral("y")));
    const Body nothing{};
    EXPECT_TRUE(bodyIs(nothing)) << describe(body());
    EXPECT_EQ(app::SearchProvider::i()->termValue().toString(), QStringLiteral("y"));

    // An action on the open page, then the text the field must have and the body that must appear.
    // The last member only labels a failure.
    struct Step {
        std::function<void()> act;
        const char* field;
        Body expected;
        const char* what;
    };
    const Body noResults{{}, {}, true};
    // An empty query, once submitted, matches everything: the five artists in library order,
    // "<unknown>" among them, then the five songs.
    const Body everything{
        kBoth,
        {QStringLiteral("Wet Band"), QStringLiteral("Arc"), QStringLiteral("Sun Ra"), QStringLiteral("<unknown>"),
         QStringLiteral("Rainers"), QStringLiteral("Rain Song"), QStringLiteral("Rainbow"), QStringLiteral("Sunny Day"),
         QStringLiteral("Brain Drain"), QStringLiteral("Quiet")}};
    const Body sun{kBoth, {QStringLiteral("Sun Ra"), QStringLiteral("Sunny Day")}};
    // The steps share one page and each begins with the field and term the one before it left, so
    // their order cannot be changed. For example, the second backspace works on the "y" that was
    // put back after the first, and "zz" is added to the text "  SUN  ".
    const std::vector<Step> steps = {
        {[] { enter(); },
         "y",
         {{QStringLiteral("Songs")}, {QStringLiteral("Sunny Day")}},
         "a submitted one-character query"},
        // editing returns to suggestions; the emptied field gets the one-character term back once
        {[] { backspaces(1); }, "y", nothing, "emptied the first time"},
        {[] { backspaces(1); }, "", nothing, "emptied again"},
        {[] { enter(); }, "", everything, "a submitted empty query"},
        {[] { typeText(QStringLiteral("  SUN  ")); }, "  SUN  ", sun, "spaces around the query"},
        {[] { enter(); }, "  SUN  ", sun, "the same submitted"},
        {[] { typeText(QStringLiteral("zz")); }, "  SUN  zz", noResults, "no match while editing"},
        {[] { enter(); }, "  SUN  zz", noResults, "no match submitted"},
    };
    for (const Step& s : steps) {
        s.act();
        // The body is awaited first, so the field is read only after the page has reacted. The
        // field keeps its spaces and capitals as typed, even though the search ignores them.
        EXPECT_TRUE(bodyIs(s.expected)) << s.what << ": " << describe(body());
        EXPECT_EQ(fieldText(), QString::fromLatin1(s.field)) << s.what;
    }
}

TEST_F(SearchPage, EmptyingTheFieldPutsARememberedTermBackAtOnce) {
    ASSERT_TRUE(makeScreen());
    // Seven characters; the four backspaces below leave "sun", a prefix with an artist of its own,
    // so a change in the body shows that the field's text is searched and not the remembered term.
    ASSERT_TRUE(openWith(QStringLiteral("sunny d")));
    // deleting back to a prefix keeps the longer term
    backspaces(4);
    ASSERT_TRUE(test::processEventsUntil([] { return fieldText() == QStringLiteral("sun"); }));
    EXPECT_TRUE(bodyIs({kBoth, {QStringLiteral("Sun Ra"), QStringLiteral("Sunny Day")}})) << describe(body());
    EXPECT_EQ(app::SearchProvider::i()->termValue().toString(), QStringLiteral("sunny d"));

    // emptied (clear button, then deleting): the term comes back each time with its suggestions
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            ASSERT_TRUE(accessiblePress(shown("searchClearButton").value(0)));
        } else {
            field()->forceActiveFocus();
            // The cursor is moved to the end so that as many backspaces as there are characters
            // empty the field, whatever position it had before.
            QTest::keyClick(window, Qt::Key_End);
            backspaces(fieldText().size());
        }
        EXPECT_TRUE(test::processEventsUntil([] { return fieldText() == QStringLiteral("sunny d"); })) << round;
        // Only the Songs heading is expected: "sunny d" is in the title Sunny Day but in no
        // artist, and a group without matches has no heading.
        EXPECT_TRUE(bodyIs({{QStringLiteral("Songs")}, {QStringLiteral("Sunny Day")}})) << round << describe(body());
    }

    // a new page opened from an empty box starts with the last term's suggestions
    ASSERT_TRUE(accessiblePress(shown("searchBackButton").value(0)));
    ASSERT_TRUE(test::processEventsUntil([&] { return page() == nullptr; }));
    // The box is empty when it is submitted, so the text that appears in the field can only come
    // from the remembered term.
    ASSERT_TRUE(openWith(QString()));
    EXPECT_TRUE(test::processEventsUntil([] { return fieldText() == QStringLiteral("sunny d"); }));
    EXPECT_TRUE(bodyIs({{QStringLiteral("Songs")}, {QStringLiteral("Sunny Day")}})) << describe(body());
}

TEST_F(SearchPage, AGenreNarrowsTheSongsButNotTheArtists) {
    library()->filterByGenreName(QStringLiteral("Pop"));
    ASSERT_TRUE(test::processEventsUntil([] { return library()->genreFilterActive(); }));
    // the library's own artist view is narrowed, the search is not
    ASSERT_EQ(library()->artistsModel()->rowCount(), 2);
    ASSERT_TRUE(makeScreen());
    ASSERT_TRUE(openWith(QStringLiteral("ra")));
    // The artist Sun Ra has only a Rock song and is still found. Of the titles with "ra", Rain
    // Song is Rock and Brain Drain is Jazz, so only Rainbow is left.
    EXPECT_TRUE(bodyIs({kBoth, {QStringLiteral("Sun Ra"), QStringLiteral("Rainers"), QStringLiteral("Rainbow")}}))
        << describe(body());
    // The submitted results must follow the same rule as the suggestions.
    enter();
    EXPECT_TRUE(bodyIs({kBoth, {QStringLiteral("Sun Ra"), QStringLiteral("Rainers"), QStringLiteral("Rainbow")}}))
        << describe(body());
}

TEST_F(SearchPage, ChoosingASongPlaysItFromTheLibraryAndClosesThePage) {
    ASSERT_TRUE(makeScreen());
    ASSERT_TRUE(openWith(QStringLiteral("sunny")));
    QQuickItem* row = nullptr;
    // The predicate assigns row while it polls, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return (row = itemNamed("searchResultRow", "trackName", QStringLiteral("Sunny Day"))) != nullptr; }));
    EXPECT_EQ(accessibleName(row), QStringLiteral("Sunny Day"));
    ASSERT_TRUE(accessiblePress(row));
    ASSERT_TRUE(test::processEventsUntil([&] { return page() == nullptr; }));
    ASSERT_TRUE(player()->currentSong);
    EXPECT_EQ(player()->currentSong->trackName, QStringLiteral("Sunny Day"));
    // The song plays as part of the whole library playlist, not of a list made from the search
    // results.
    EXPECT_EQ(player()->currentPlaylist, app::LibraryProvider::libraryPlaylist());
    // Looks through all recorded calls for one with the song's path, since other calls may come
    // before it and their order is not fixed here.
    EXPECT_TRUE(test::processEventsUntil([] {
        return std::any_of(calls.begin(), calls.end(), [](const channel::MethodCall& c) {
            return c.arguments.toMap().value(QStringLiteral("path")).toString() ==
                   QStringLiteral("/music/Sunny Day.flac");
        });
    }));
}

TEST_F(SearchPage, PlayNextQueuesTheRowsSong) {
    ASSERT_TRUE(makeScreen());
    ASSERT_TRUE(openWith(QStringLiteral("rainbow")));
    QQuickItem* row = nullptr;
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return (row = itemNamed("searchResultRow", "trackName", QStringLiteral("Rainbow"))) != nullptr; }));
    // Searched below this row, because each row may have a button with the same object name.
    QQuickItem* playNext = row->findChild<QQuickItem*>(QStringLiteral("playNextButton"));
    ASSERT_TRUE(playNext);
    EXPECT_EQ(accessibleName(playNext), QStringLiteral("Play next"));
    ASSERT_TRUE(accessiblePress(playNext));
    // Checks that the song is in the current playlist, not at which position.
    const app::SongList& queue = *player()->currentPlaylist->songList;
    EXPECT_TRUE(std::any_of(queue.begin(), queue.end(),
                            [](const app::SongPtr& s) { return s->trackName == QStringLiteral("Rainbow"); }));
    // Queuing leaves the page open, unlike choosing a row, which closes it.
    EXPECT_TRUE(page() && page()->property("opened").toBool());
}

TEST_F(SearchPage, GridFormShowsStripsOfCardsAndAnArtistOpensInArtists) {
    // Set before the screen is built, so the page opens in grid form. The expected body is the
    // same as in list form; only the items that show it differ.
    app::Preferences::setIsListView(false);
    ASSERT_TRUE(makeScreen());
    ASSERT_TRUE(openWith(QStringLiteral("rain")));
    EXPECT_TRUE(bodyIs({kBoth,
                        {QStringLiteral("Rainers"), QStringLiteral("Rain Song"), QStringLiteral("Rainbow"),
                         QStringLiteral("Brain Drain")}}))
        << describe(body());
    QQuickItem* artistStrip = shown("searchArtistStrip").value(0);
    QQuickItem* songStrip = shown("searchSongStrip").value(0);
    ASSERT_TRUE(artistStrip && songStrip);
    EXPECT_EQ(artistStrip->height(), 244);
    EXPECT_EQ(songStrip->height(), 250);
    QQuickItem* card = itemNamed("searchSongCard", "trackName", QStringLiteral("Rainbow"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 178);
    EXPECT_EQ(accessibleName(card), QStringLiteral("Play Rainbow by Arc"));
    saveScreenshotsInBothThemes(QStringLiteral("search-grid"));

    QQuickItem* artist = itemNamed("searchArtistCard", "name", QStringLiteral("Rainers"));
    ASSERT_TRUE(artist);
    EXPECT_EQ(accessibleName(artist), QStringLiteral("Open artist Rainers"));
    // One press does three things checked below: it closes the page, selects Artists in the menu
    // and makes the library show the songs of that artist.
    ASSERT_TRUE(accessiblePress(artist));
    ASSERT_TRUE(test::processEventsUntil([&] { return page() == nullptr; }));
    EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QStringLiteral("Artists"));
    EXPECT_TRUE(test::processEventsUntil([] { return library()->showingArtistSongs(); }));
    ASSERT_TRUE(library()->lists().selectedArtist);
    EXPECT_EQ(library()->lists().selectedArtist->name, QStringLiteral("Rainers"));
    // The artist view is state of the shared library that neither SetUp nor TearDown resets, so
    // the test leaves it itself.
    library()->stopShowingArtistSongs();
}

TEST_F(SearchPage, AStripScrollsSidewaysWhenDraggedWithTheMouse) {
    app::Preferences::setIsListView(false);
    std::vector<std::string> titles;
    // Track 0 to Track 19 all match "track", and twenty cards of the 178 width seen in the grid
    // test are far wider than the 1100 window, so the strip has room to scroll.
    for (int k = 0; k < 20; ++k) titles.push_back("Track " + std::to_string(k));
    app::SongList songs;
    for (const std::string& t : titles) {
        auto s = std::make_shared<app::Song>();
        s->trackName = QString::fromStdString(t);
        s->artistNames = QStringLiteral("Band");
        s->platform = QStringLiteral("linux");
        s->path = QStringLiteral("/music/%1.flac").arg(s->trackName);
        songs.push_back(s);
    }
    // putSongs takes a list written out in the source, so these generated songs go in directly,
    // with the same assignment and rebuild.
    library()->editLists([&](app::LibraryLists& edited) {
        edited.allSongList = songs;
        edited.rebuildDerivedLists();
    });
    ASSERT_TRUE(makeScreen());
    ASSERT_TRUE(openWith(QStringLiteral("track")));
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (strip = shown("searchSongStrip").value(0)) != nullptr; }));
    // The drag must wait until all twenty cards are counted; a strip still being filled might have
    // nothing to scroll.
    ASSERT_TRUE(test::processEventsUntil([&] { return strip->property("count").toInt() == 20; }));
    // Starts at four fifths of the width and half the height, then goes 400 to the left, which
    // moves the content forward. In a strip 1100 wide that is from x 880 to 480.
    const QPoint from = strip->mapToScene(QPointF(strip->width() * 0.8, strip->height() / 2)).toPoint();
    const QPoint to = from - QPoint(400, 0);
    drag(from, to);
    // Asks for more than 100 of the 400 dragged, since part of a drag is used up before scrolling
    // begins.
    EXPECT_TRUE(test::processEventsUntil([&] { return strip->property("contentX").toDouble() > 100; }))
        << strip->property("contentX").toDouble();
    // a drag is not a choice
    EXPECT_TRUE(page() && page()->property("opened").toBool());
}

}  // namespace
