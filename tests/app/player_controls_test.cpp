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
#include "services/app_logger.h"
#include "services/player_channel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace harmora;
using test::accessiblePress;
using test::accessibleText;
using test::findItem;
using test::PlayerControls;
using test::textOf;

// The fixture only declares this name. Its SetUpTestSuite hands it to startOnce, so each program
// that uses the fixture has to define it once.
const char* const harmora::test::PlayerControls::kProgram = "app_player_controls_test";

namespace {

// ---------- the frequency picker ----------

class FrequenciesDialogTest : public PlayerControls {
protected:
    // Returns null when the snippet or the dialog is missing, so callers assert on the result. The
    // wait is only an EXPECT: a dialog that is found but does not finish opening is still
    // returned, with the failure recorded.
    QObject* openDialog() {
        QQuickItem* holder = build("import QtQuick\nimport Harmora.App\nItem { FrequenciesDialog {} }");
        if (!holder) return nullptr;
        // A popup is a QObject and not an item, so it is looked up by object name among the
        // holder's children. Its tiles are items and are found from the window's content item
        // instead.
        QObject* dialog = holder->findChild<QObject*>(QStringLiteral("frequenciesDialog"));
        if (!dialog) return nullptr;
        QMetaObject::invokeMethod(dialog, "open");
        EXPECT_TRUE(test::processEventsUntil([&] { return dialog->property("opened").toBool(); }));
        return dialog;
    }

    // Exactly the tile at `index` shows as selected, in the accent blue with white text.
    static void expectSelected(int index) {
        // All eleven tiles are looked up, so each must exist even when it is scrolled out of view.
        // An ASSERT in here ends only this helper; the calling test goes on with the failure
        // recorded.
        for (int k = 0; k < 11; ++k) {
            QQuickItem* tile = find(("frequencyTile_" + std::to_string(k)).c_str());
            ASSERT_TRUE(tile) << k;
            const bool selected = tile->property("selected").toBool();
            EXPECT_EQ(selected, k == index) << k;
            // The properties hold item pointers; value() gives null for anything else, which the
            // ASSERT below catches before the colours are read.
            QQuickItem* background = tile->property("background").value<QQuickItem*>();
            QQuickItem* label = tile->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(background && label);
            if (k == index) {
                EXPECT_EQ(background->property("color").value<QColor>(), QColor::fromRgba(0xFF548EED));
                EXPECT_EQ(label->property("color").value<QColor>(), QColor(Qt::white));
            } else {
                EXPECT_NE(background->property("color").value<QColor>(), QColor::fromRgba(0xFF548EED)) << k;
            }
        }
    }
};

TEST_F(FrequenciesDialogTest, ShowsTheElevenFrequenciesWith440SelectedAndFocused) {
    // The player outlives each test and SetUp does not reset the frequency, so tests that change
    // it put back 5, the index of 440 Hz. This stops the test early if that was not done.
    ASSERT_EQ(player()->frequencyIndexValue, 5);
    QObject* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(textOf(find("frequenciesTitle")), QStringLiteral("Harmora Frequencies"));
    EXPECT_EQ(find("frequenciesTitle")->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));

    QQuickItem* list = find("frequencyList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->width(), 300);
    const int hz[] = {174, 285, 396, 417, 432, 440, 528, 639, 741, 852, 963};
    // Eleven tiles of 45 make the list taller than the window allows; scroll each into view.
    for (int k = 0; k < 11; ++k) {
        // Contain scrolls only as far as needed to bring the whole tile into view. The tile is
        // looked up after the scroll, since a list may create its delegates only when they come
        // near the view.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, k), Q_ARG(int, 3 /* Contain */));
        QQuickItem* tile = find(("frequencyTile_" + std::to_string(k)).c_str());
        ASSERT_TRUE(tile) << k;
        const QString text = QString::number(hz[k]) + QStringLiteral(" Hz");
        EXPECT_EQ(textOf(tile), text);
        EXPECT_EQ(tile->height(), 45);
        EXPECT_EQ(accessibleText(tile, QAccessible::Name), text);
    }
    // The loop ended at the last tile, so the list goes back to 440 Hz before the selection, the
    // focus and the screenshot are taken.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 5), Q_ARG(int, 3));
    expectSelected(5);
    EXPECT_TRUE(find("frequencyTile_5")->hasActiveFocus());
    saveScreenshot("frequencies.png");
}

TEST_F(FrequenciesDialogTest, TappingRetunesAndKeepsTheDialogOpenUntilDone) {
    QObject* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Forgets the calls made while opening, so that the count of one setPitch below belongs to the
    // tap.
    calls.clear();

    click(find("frequencyTile_4"));  // 432 Hz
    // The call reaches the fake host through the event loop, not inside click(), so it has to be
    // waited for.
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("setPitch").empty(); }));
    const auto pitch = callsOf("setPitch");
    ASSERT_EQ(pitch.size(), 1u);
    // The pitch is in cents relative to 440 Hz: 1200 * log2(432 / 440) is about -31.767. The
    // comparison is exact, so the value sent must be rounded to these three decimals.
    EXPECT_EQ(pitch[0].arguments.toMap().value(QStringLiteral("pitch")).toDouble(), -31.767);
    EXPECT_EQ(player()->frequencyIndexValue, 4);
    // The choice is also stored as a preference, not only held by the player.
    EXPECT_EQ(app::Preferences::frequencyIndex(), 4);
    expectSelected(4);
    EXPECT_TRUE(dialog->property("opened").toBool());

    // A screen reader's press works like a tap.
    ASSERT_TRUE(accessiblePress(find("frequencyTile_6")));  // 528 Hz
    EXPECT_TRUE(test::processEventsUntil([] { return player()->frequencyIndexValue == 6; }));
    expectSelected(6);

    // The keyboard: Enter and Space each pick the focused tile.
    for (const auto& [key, tile, index] : {std::tuple{Qt::Key_Return, "frequencyTile_7", 7},
                                           std::tuple{Qt::Key_Enter, "frequencyTile_8", 8},
                                           std::tuple{Qt::Key_Space, "frequencyTile_6", 6}}) {
        // Key events go to the window, which passes them to the item with active focus, so the
        // focus must have arrived before the key is sent. The choice goes from 6 to 7, 8 and back
        // to 6, so no round can pass on the index left by the one before.
        QQuickItem* item = find(tile);
        ASSERT_TRUE(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::processEventsUntil([&] { return item->hasActiveFocus(); })) << tile;
        QTest::keyClick(window, key);
        EXPECT_TRUE(test::processEventsUntil([&] { return player()->frequencyIndexValue == index; })) << tile;
    }
    expectSelected(6);

    QQuickItem* done = find("doneButton");
    ASSERT_TRUE(done);
    EXPECT_EQ(textOf(done), QStringLiteral("Done"));
    EXPECT_EQ(accessibleText(done, QAccessible::Name), QStringLiteral("Done"));
    click(done);
    // A popup stays visible while its exit transition runs, so the end of visible is what marks it
    // as closed.
    EXPECT_TRUE(test::processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(player()->frequencyIndexValue, 6);
    // Puts 440 Hz back for the tests that expect it.
    player()->chooseFrequency(5);
}

TEST_F(FrequenciesDialogTest, EscapeAndAClickOutsideJustClose) {
    // A choice other than the usual 5 shows that the selection and the focus come from the player
    // and not from a fixed default.
    player()->chooseFrequency(4);
    QObject* dialog = openDialog();
    ASSERT_TRUE(dialog);
    const std::function<void()> ways[] = {
        [] { QTest::keyClick(window, Qt::Key_Escape); },
        [] { QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5)); },
    };
    for (const auto& close : ways) {
        // In the first round the dialog is already open and this changes nothing; in the second it
        // reopens the dialog that the Escape key closed.
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(test::processEventsUntil([&] { return dialog->property("opened").toBool(); }));
        // The reopened dialog shows the current choice and gives it the focus.
        expectSelected(4);
        EXPECT_TRUE(find("frequencyTile_4")->hasActiveFocus());
        // Cleared after opening and before closing, so a setPitch found below could only come from
        // the closing.
        calls.clear();
        close();
        EXPECT_TRUE(test::processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_TRUE(callsOf("setPitch").empty());
        EXPECT_EQ(player()->frequencyIndexValue, 4);
    }
    player()->chooseFrequency(5);
}

// ---------- the progress bar ----------

class ProgressBarTest : public PlayerControls {
protected:
    // The snippet imports the controls too: this bar must win over theirs.
    QQuickItem* buildBar(const char* durationExpression) {
        // The duration is pasted in as QML source, which lets a test pass null or undefined as
        // well as a number. The first literal is wrapped in a QByteArray because two plain
        // literals cannot be joined with +.
        const QByteArray qml =
            QByteArray("import QtQuick.Controls\nimport Harmora.App\nProgressBar { width: 440; trackDuration: ") +
            durationExpression + " }";
        return build(qml);
    }

    // The labels and the slider are looked up anew at each call, so these helpers keep working
    // after a bar is deleted and another is built.
    static QString left() { return textOf(find("elapsedLabel")); }
    static QString right() { return textOf(find("remainingLabel")); }
    static QQuickItem* slider() { return find("positionSlider"); }

    // Answers "trackPosition" with `seconds` while playing, until the bar shows it.
    static bool playAt(double seconds, const QString& shownLeft) {
        // The answer is set before playing starts, so the first poll already gets it. The expected
        // text should differ from what the bar shows now, or the wait proves nothing about the new
        // answer.
        position = seconds;
        player()->isPlayingValue = true;
        player()->notify();
        return test::processEventsUntil([&] { return left() == shownLeft; });
    }
};

TEST_F(ProgressBarTest, LabelsAndSliderFollowThePolledPosition) {
    // currentSong is a plain field kept from earlier tests; clearing it needs notify() for the
    // screen to hear of it.
    player()->currentSong.reset();
    player()->notify();
    QQuickItem* bar = buildBar("185400");
    ASSERT_TRUE(bar);
    EXPECT_EQ(left(), QStringLiteral("--:--"));  // nothing loaded yet
    setSong(185400);
    EXPECT_EQ(left(), QStringLiteral("0:00"));
    EXPECT_EQ(right(), QStringLiteral("3:05"));
    EXPECT_TRUE(slider()->isEnabled());
    // The duration comes in milliseconds and the slider works in seconds, so 185400 becomes 185.4,
    // while the label shows the whole seconds, 3:05.
    EXPECT_DOUBLE_EQ(slider()->property("to").toDouble(), 185.4);
    EXPECT_EQ(find("elapsedLabel")->width(), 44);
    EXPECT_EQ(find("remainingLabel")->width(), 44);
    EXPECT_EQ(find("elapsedLabel")->property("font").value<QFont>().pixelSize(), 10);
    EXPECT_EQ(slider()->height(), 14);

    // At 65.7 of 185.4 seconds the left label drops the fraction and shows 1:05, while the spoken
    // text rounds to 1:06. The right label shows 2:00, so the two labels add up to 3:05. At 190
    // the left label follows the engine, the right one has nothing to show, and the slider and its
    // spoken text stop at 185.4.
    struct Case {
        double seconds;
        const char *left, *right, *spoken;
        double value;
    } cases[] = {
        {65.7, "1:05", "2:00", "Position 1:06", 65.7},
        {1.0, "0:01", "3:04", "Position 0:01", 1.0},
        {185.4, "3:05", "0:00", "Position 3:05", 185.4},
        {190.0, "3:10", "--:--", "Position 3:05", 185.4},  // the engine overshooting: the slider stays in range
    };
    for (const Case& c : cases) {
        // Each row has a left text unlike the one before it, so this wait ends only once the new
        // answer is shown. The other values are then read without waiting and must have changed
        // with it.
        ASSERT_TRUE(playAt(c.seconds, QString::fromLatin1(c.left))) << c.seconds << " shows " << left().toStdString();
        EXPECT_EQ(right(), QString::fromLatin1(c.right)) << c.seconds;
        EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), c.value) << c.seconds;
        EXPECT_EQ(accessibleText(slider(), QAccessible::Name), QString::fromLatin1(c.spoken)) << c.seconds;
    }
    saveScreenshot("progress.png");
}

TEST_F(ProgressBarTest, StartsAtTheStoredResumePosition) {
    // The value is stored before the bar is built. The fake host's answer is empty in this test,
    // so 65 seconds can only come from the preference: 1:05 elapsed, and 120.4 seconds left, shown
    // as 2:00.
    app::Preferences::setLastSongTime(65);
    setSong(185400);
    ASSERT_TRUE(buildBar("185400"));
    EXPECT_EQ(left(), QStringLiteral("1:05"));
    EXPECT_EQ(right(), QStringLiteral("2:00"));
    EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), 65.0);
    // Preferences outlast the test, and a stored time would move the start of bars built later.
    app::Preferences::setLastSongTime(0);
}

TEST_F(ProgressBarTest, WithoutADurationTheSliderIsDisabled) {
    app::Preferences::setLastSongTime(0);
    setSong(std::nullopt);
    const char* durations[] = {"null", "undefined", "0"};
    for (const char* d : durations) {
        // The previous bar goes first, so that find() cannot return its labels and slider in place
        // of the new ones.
        deleteBuilt();
        ASSERT_TRUE(buildBar(d)) << d;
        EXPECT_EQ(right(), QStringLiteral("--:--")) << d;
        EXPECT_FALSE(slider()->isEnabled()) << d;
        // With no duration the range still ends at 1 and not at 0, so the slider keeps a range
        // with some length.
        EXPECT_DOUBLE_EQ(slider()->property("to").toDouble(), 1.0) << d;
    }
    // The elapsed time still shows, and nothing reaches the engine from the slider.
    ASSERT_TRUE(playAt(42.0, QStringLiteral("0:42")));
    EXPECT_EQ(right(), QStringLiteral("--:--"));
    calls.clear();
    click(slider());
    // Calls arrive in the order sent: once a later marker is in, a seek would be too.
    app::playerChannel().invokeMethod(QStringLiteral("marker"));
    // The fake host records the marker like any other call and answers it with plain success.
    // Waiting for it replaces a fixed delay in showing that no seek was sent.
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("marker").empty(); }));
    EXPECT_TRUE(callsOf("seek").empty());
}

TEST_F(ProgressBarTest, DraggingOrClickingAtTheEndSeeksToTheLastWholeSecond) {
    setSong(185400);
    QQuickItem* bar = buildBar("185400");
    ASSERT_TRUE(bar);
    QQuickItem* s = slider();
    ASSERT_TRUE(s);
    const QPointF start = s->mapToScene(QPointF(8, s->height() / 2));  // the thumb at 0
    // The drag ends 40 pixels past the slider's right edge, so it also covers a pointer that
    // leaves the slider before the button is released.
    const QPoint end = s->mapToScene(QPointF(s->width() + 40, s->height() / 2)).toPoint();

    const std::function<void()> gestures[] = {
        [&] {
            QTest::mousePress(window, Qt::LeftButton, {}, start.toPoint());
            QTest::mouseMove(window, end);
            QTest::mouseRelease(window, Qt::LeftButton, {}, end);
        },
        [&] {
            QTest::mouseClick(window, Qt::LeftButton, {},
                              s->mapToScene(QPointF(s->width() - 1, s->height() / 2)).toPoint());
        },
    };
    for (const auto& gesture : gestures) {
        // The seek of the previous gesture must be over before the next one starts, so that its
        // call and state are not mixed into this round.
        ASSERT_TRUE(test::processEventsUntil([] { return !player()->isSeeking; }));
        calls.clear();
        gesture();
        ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("seek").empty(); }));
        const auto seeks = callsOf("seek");
        // A whole drag sends a single seek, not one for each movement of the mouse.
        ASSERT_EQ(seeks.size(), 1u);
        // The slider ends at 185.4, yet 184 is sent: one less than the 185 whole seconds of the
        // song, so the seek lands before the end and leaves something to play.
        EXPECT_EQ(seeks[0].arguments.toMap().value(QStringLiteral("seconds")).toLongLong(), 184);
        // A seek leaves the shown position, thumb included, to the next poll.
        EXPECT_EQ(left(), QStringLiteral("0:00"));
        EXPECT_DOUBLE_EQ(s->property("value").toDouble(), 0.0);
    }
}

TEST_F(ProgressBarTest, TheFirstSecondAfterAStartShowsTheStart) {
    setSong(185400);
    ASSERT_TRUE(buildBar("185400"));
    ASSERT_TRUE(playAt(42.0, QStringLiteral("0:42")));

    // The flag is a plain field, so the signal has to be emitted by hand for the bar to notice.
    // The label is then checked without waiting, which means the bar must react to the signal
    // itself and not to the next poll.
    player()->ignoreSongEndedValue = true;
    emit player()->ignoreSongEndedChanged();
    EXPECT_EQ(left(), QStringLiteral("0:00"));
    EXPECT_EQ(right(), QStringLiteral("3:05"));
    EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), 0.0);
    // Polls keep answering 42 and the bar keeps showing the start.
    const size_t before = callsOf("trackPosition").size();
    ASSERT_TRUE(test::processEventsUntil([&] { return callsOf("trackPosition").size() >= before + 2; }));
    EXPECT_EQ(left(), QStringLiteral("0:00"));
    EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), 0.0);

    player()->ignoreSongEndedValue = false;
    emit player()->ignoreSongEndedChanged();
    // Once the flag is cleared the bar returns to the polled position, still 42.
    EXPECT_TRUE(test::processEventsUntil([] { return left() == QLatin1String("0:42"); }));
}

// An error in the poll's callback would reach the log, which TearDown checks.
TEST_F(ProgressBarTest, AnAnswerAfterTheBarIsGoneTouchesNothing) {
    setSong(185400);
    ASSERT_TRUE(buildBar("185400"));
    // From here the fake host keeps the reply objects instead of answering, which lets the test
    // delete the bar while its question is still open.
    holdPositionReplies = true;
    player()->isPlayingValue = true;
    ASSERT_TRUE(test::processEventsUntil([] { return !heldReplies.empty(); }));
    deleteBuilt();
    // The late answers say 42 and the fresh bar is given 10, so a late answer that reached the new
    // bar would show as a different time.
    for (const channel::MethodResult& r : heldReplies) r.success(42.0);
    heldReplies.clear();
    // The answers are delivered in a later turn; a fresh bar's first answer comes after them.
    holdPositionReplies = false;
    // Holding has to be off before the new bar is built, or its own polls would be kept back too
    // and the wait below would time out.
    position = 10.0;
    ASSERT_TRUE(buildBar("185400"));
    EXPECT_TRUE(test::processEventsUntil([] { return left() == QLatin1String("0:10"); }));
}

}  // namespace

// ---------- the playing bar ----------

class PlayingBarTest : public PlayerControls {
protected:
    // The window is asked for at 800 by 600, so a bar at y 500 leaves room above it for the menus
    // that open upwards.
    QQuickItem* makeBar() { return build("import QtQuick\nimport Harmora.App\nPlayingBar { width: 1000; y: 500 }"); }
    // The player keeps its song from one test to the next and SetUp does not clear it, so a test
    // that needs an empty player has to ask for it.
    static void noSong() {
        player()->currentSong.reset();
        player()->notify();
    }
};

TEST_F(PlayingBarTest, WithoutASongOnlyTheFrequencyAndPlayModeControlsWork) {
    noSong();
    ASSERT_TRUE(makeBar());
    EXPECT_EQ(textOf(find("nowPlayingTitle")), QStringLiteral("No track selected"));
    EXPECT_FALSE(find("favoriteButton")->isVisible());
    EXPECT_FALSE(find("progressBar")->isVisible());
    for (const char* name : {"previousButton", "playButton", "nextButton"}) {
        QQuickItem* b = find(name);
        ASSERT_TRUE(b) << name;
        EXPECT_FALSE(b->isEnabled()) << name;
        // The click goes to a disabled button on purpose: the checks below then show that neither
        // a resume nor a new song reached the engine.
        click(b);
    }
    EXPECT_TRUE(callsOf("resume").empty());
    EXPECT_TRUE(callsOf("playWithLocalPath").empty());
    // Relies on index 5 having been put back by the tests that retune.
    EXPECT_EQ(textOf(find("frequencyButton")), QStringLiteral("440 Hz"));
    EXPECT_TRUE(find("frequencyButton")->isEnabled());
    EXPECT_TRUE(find("playModeButton")->isEnabled());
    saveScreenshot("playing-bar-empty.png");
}

TEST_F(PlayingBarTest, ShowsTheSongAndLikingTogglesTheHeartAndItsTooltip) {
    setSong(200000);
    // The song object has no signal of its own, so a change to its fields shows only after
    // notify().
    player()->currentSong->artistNames = QStringLiteral("Ann, Bo");
    player()->notify();
    ASSERT_TRUE(makeBar());
    EXPECT_EQ(textOf(find("nowPlayingTitle")), QStringLiteral("Song"));
    EXPECT_EQ(textOf(find("nowPlayingArtist")), QStringLiteral("Ann, Bo"));
    EXPECT_TRUE(find("progressBar")->isVisible());
    QQuickItem* heart = find("favoriteButton");
    ASSERT_TRUE(heart && heart->isVisible());
    // the favourites exist once the store has read its file
    ASSERT_TRUE(test::processEventsUntil([] { return !app::PlaylistProvider::i().isLoading(); }));
    // Whether the song is liked is read and not assumed, so the test works from either state.
    const bool wasLiked = app::PlaylistProvider::i().favoritesInclude(player()->currentSong);
    const QString liked = QStringLiteral("Remove from favorites"), unliked = QStringLiteral("Add to favorites");
    EXPECT_EQ(accessibleText(heart, QAccessible::Name), wasLiked ? liked : unliked);
    // Two rounds cover both liking and unliking, and leave the favourites as they were found.
    for (int round = 0; round < 2; ++round) {
        const bool before = app::PlaylistProvider::i().favoritesInclude(player()->currentSong);
        ASSERT_TRUE(accessiblePress(heart));
        EXPECT_EQ(app::PlaylistProvider::i().favoritesInclude(player()->currentSong), !before);
        // The spoken name says what the next press will do, while the icon shows the present
        // state: a song just liked reads "Remove from favorites" and has the filled heart.
        EXPECT_EQ(accessibleText(heart, QAccessible::Name), before ? unliked : liked);
        EXPECT_EQ(heart->property("iconName").toString(),
                  before ? QStringLiteral("heart_outline") : QStringLiteral("heart"));
    }
    saveScreenshot("playing-bar-song.png");
}

TEST_F(PlayingBarTest, TheFrequencyButtonFollowsThePlayersChoice) {
    setSong(200000);
    ASSERT_TRUE(makeBar());
    const int before = player()->frequencyIndex();
    player()->chooseFrequency(4);
    ASSERT_TRUE(test::processEventsUntil([] { return textOf(find("frequencyButton")) == QStringLiteral("432 Hz"); }));
    // pressing it opens the picker
    ASSERT_TRUE(accessiblePress(find("frequencyButton")));
    // The picker's tiles may not exist until it opens, so the lookup is repeated inside the wait
    // and checked for null.
    ASSERT_TRUE(test::processEventsUntil([] {
        QQuickItem* d = find("frequencyTile_4");
        return d && d->isVisible();
    }));
    // The earlier choice is put back for later tests, and the wait lets the change take effect
    // before this one ends.
    player()->chooseFrequency(before);
    test::processEventsUntil([&] { return player()->frequencyIndex() == before; });
}

TEST_F(PlayingBarTest, ThePlayModeMenuOpensAtOnePlaceAndChoosingAModeSetsIt) {
    setSong(200000);
    QQuickItem* bar = makeBar();
    ASSERT_TRUE(bar);
    QObject* menu = bar->findChild<QObject*>(QStringLiteral("playingBarMoreOptions"));
    ASSERT_TRUE(menu);
    QQuickItem* button = find("playModeButton");
    // Empty in the first round, which only records the height; each later round is compared with
    // the one before it.
    std::optional<double> top;
    // Mode 1 is left out because each round ends by choosing it from the menu. Starting elsewhere
    // makes that choice a real change, and playMode1 is expected not to be highlighted when the
    // menu opens.
    for (int mode : {3, 0, 2}) {
        player()->choosePlayMode(mode);
        ASSERT_TRUE(test::processEventsUntil([&] { return player()->playModeIndex() == mode; }));
        click(button);
        // measured once the menu has finished opening
        ASSERT_TRUE(test::processEventsUntil([&] { return menu->property("opened").toBool(); }));
        QQuickItem* item = find("playMode1");
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->property("highlighted").toBool() == (mode == 1));
        const double y = item->mapToScene(QPointF(0, 0)).y();
        if (top) {
            EXPECT_NEAR(y, *top, 0.5) << "mode " << mode;  // the same place whatever the mode
        }
        top = y;
        // Scene y grows downwards, so a smaller value means the item lies above the button.
        EXPECT_LT(y, button->mapToScene(QPointF(0, 0)).y());
        ASSERT_TRUE(accessiblePress(item));  // "Shuffle all"
        ASSERT_TRUE(test::processEventsUntil([&] {
            return player()->playModeIndex() == 1 &&
                   button->property("iconName").toString() == QStringLiteral("shuffle");
        }));
        // The menu must be fully gone before the next round clicks the button, so that the click
        // opens it afresh.
        ASSERT_TRUE(test::processEventsUntil([&] { return !menu->property("visible").toBool(); }));
    }
    // The menu follows the theme (a popup takes the window's style unless told).
    for (const bool dark : {true, false}) {
        // Dark comes first and light second, so the test leaves the light theme behind.
        setDarkMode(dark);
        click(button);
        ASSERT_TRUE(test::processEventsUntil([&] { return menu->property("opened").toBool(); }));
        QQuickItem* face = menu->property("background").value<QQuickItem*>();
        ASSERT_TRUE(face);
        // Lightness runs from 0 to 1, and below one half counts as dark. This avoids tying the
        // test to the exact theme colours.
        const double lightness = face->property("color").value<QColor>().lightnessF();
        EXPECT_EQ(lightness < 0.5, dark) << "lightness " << lightness << (dark ? " in the dark theme" : " in the light theme");
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(test::processEventsUntil([&] { return !menu->property("visible").toBool(); }));
    }
}

TEST_F(PlayingBarTest, AddToPlaylistListsTheUserPlaylistsOrOffersANewOne) {
    setSong(200000);
    app::PlaylistProvider& store = app::PlaylistProvider::i();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isLoading(); }));
    // The loop walks a copy of the list, because removePlaylist changes the store's own list and
    // would upset an iteration over it. The favourites stay.
    for (const app::PlaylistPtr& p : std::vector<app::PlaylistPtr>(store.playlists()))
        if (p->name != app::PlaylistProvider::kFavoritesName) store.removePlaylist(p);
    QQuickItem* bar = makeBar();
    ASSERT_TRUE(bar);
    QQuickItem* button = find("addToPlaylistButton");
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_FALSE(bar->findChild<QObject*>(QStringLiteral("addToPlaylistMenu"))) << "made on the first press";
    QObject* menu = nullptr;
    // The menu is looked up again on each try, since it does not exist until the first press. The
    // pointer is kept outside the lambda so that the test can close the menu afterwards.
    const auto openMenu = [&] {
        EXPECT_TRUE(accessiblePress(button));
        EXPECT_TRUE(test::processEventsUntil([&] {
            menu = bar->findChild<QObject*>(QStringLiteral("addToPlaylistMenu"));
            return menu && menu->property("opened").toBool();
        }));
    };
    // only the favourites: the heading and "New Playlist"
    openMenu();
    EXPECT_TRUE(find("addToHeading") && find("addToHeading")->isVisible());
    EXPECT_TRUE(find("newPlaylistItem") && find("newPlaylistItem")->isVisible());
    ASSERT_TRUE(menu);
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(test::processEventsUntil([&] { return !menu->property("visible").toBool(); }));

    // with a user playlist: it is listed, "New Playlist" is not, and choosing it adds the song
    ASSERT_TRUE(store.newPlaylist(QStringLiteral("Road trip")));
    openMenu();
    // The item's object name is "addTo_" followed by the playlist's name, space included.
    QQuickItem* item = find("addTo_Road trip");
    ASSERT_TRUE(item);
    // With a user playlist present the item is hidden but must still exist, since the result of
    // find() is used directly.
    EXPECT_FALSE(find("newPlaylistItem")->isVisible());
    ASSERT_TRUE(accessiblePress(item));
    app::PlaylistPtr road;
    for (const app::PlaylistPtr& p : store.playlists())
        if (p->name == QStringLiteral("Road trip")) road = p;
    ASSERT_TRUE(road);
    ASSERT_EQ(road->songList->size(), 1u);
    EXPECT_EQ(road->songList->front(), player()->currentSong);  // the shared song object itself
    // Leaves the store with only the favourites; the local pointer keeps the playlist object alive
    // until the test ends.
    store.removePlaylist(road);
}

// ---------- the song list ----------
