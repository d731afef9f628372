// The frequency picker and the progress bar inside the running app, against a fake host end of the
// player channel that records the calls and answers from a script.
#include "app_test_support.h"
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

using namespace harmora;
using test::accessiblePress;
using test::accessibleText;
using test::findItem;
using test::textOf;

namespace {

class PlayerControls : public test::QmlScreenTest {
protected:
    // The fake host replaces the window's handler before the app starts, so it sees every call.
    static void SetUpTestSuite() {
        ASSERT_TRUE(startOnce("app_player_controls_test", QSize(800, 600), [] {
            answerPlayerCalls([](const channel::MethodCall& call, const channel::MethodResult& result) {
                if (call.method == QLatin1String("trackPosition")) {
                    if (holdPositionReplies) heldReplies.push_back(result);
                    else result.success(position);
                } else {
                    result.success();
                }
            });
        }));
    }

    void SetUp() override {
        app::PlayerProviderLinux* p = player();
        p->isPlayingValue = false;
        p->ignoreSongEndedValue = false;
        emit p->ignoreSongEndedChanged();
        p->notify();
        position = QVariant();
        holdPositionReplies = false;
        heldReplies.clear();
        QmlScreenTest::SetUp();
    }

    void TearDown() override {
        QmlScreenTest::TearDown();
        const QString log = appLog();
        EXPECT_FALSE(log.contains(QLatin1String("Uncaught"))) << log.toStdString();
    }

    // The app's log since the last call: a marker line is written and waited for, since writes are
    // not awaited.
    static QString appLog() {
        static int checkpoint = 0;
        const QString previous = QStringLiteral("test checkpoint %1\n").arg(checkpoint);
        const QString marker = QStringLiteral("test checkpoint %1\n").arg(++checkpoint);
        app::AppLogger::writeLine(marker.trimmed());
        QString text;
        const bool written = test::processEventsUntil([&] {
            QFile f(home->filePath(QStringLiteral("data/Harmora/logs/app.log")));
            text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return text.contains(marker);
        });
        EXPECT_TRUE(written);
        const qsizetype from = text.indexOf(previous);
        return from < 0 ? text : text.mid(from + previous.size());
    }

    static app::PlayerProviderLinux* player() { return app::PlayerProvider::i(); }

    static QQuickItem* find(const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); }

    static std::vector<channel::MethodCall> callsOf(const char* method) {
        std::vector<channel::MethodCall> out;
        for (const channel::MethodCall& c : calls)
            if (c.method == QLatin1String(method)) out.push_back(c);
        return out;
    }

    static void setSong(std::optional<std::int64_t> durationMs) {
        auto song = std::make_shared<app::Song>();
        song->trackName = QStringLiteral("Song");
        song->path = QStringLiteral("/music/song.mp3");
        song->trackDuration = durationMs;
        player()->currentSong = song;
        player()->notify();
    }

    static inline QVariant position;  // the answer to "trackPosition"
    static inline bool holdPositionReplies = false;
    static inline std::vector<channel::MethodResult> heldReplies;
};

// ---------- the frequency picker ----------

class FrequenciesDialogTest : public PlayerControls {
protected:
    QObject* openDialog() {
        QQuickItem* holder = build("import QtQuick\nimport Harmora.App\nItem { FrequenciesDialog {} }");
        if (!holder) return nullptr;
        QObject* dialog = holder->findChild<QObject*>(QStringLiteral("frequenciesDialog"));
        if (!dialog) return nullptr;
        QMetaObject::invokeMethod(dialog, "open");
        EXPECT_TRUE(test::processEventsUntil([&] { return dialog->property("opened").toBool(); }));
        return dialog;
    }

    // Exactly the tile at `index` shows as selected, in the accent blue with white text.
    static void expectSelected(int index) {
        for (int k = 0; k < 11; ++k) {
            QQuickItem* tile = find(("frequencyTile_" + std::to_string(k)).c_str());
            ASSERT_TRUE(tile) << k;
            const bool selected = tile->property("selected").toBool();
            EXPECT_EQ(selected, k == index) << k;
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
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, k), Q_ARG(int, 3 /* Contain */));
        QQuickItem* tile = find(("frequencyTile_" + std::to_string(k)).c_str());
        ASSERT_TRUE(tile) << k;
        const QString text = QString::number(hz[k]) + QStringLiteral(" Hz");
        EXPECT_EQ(textOf(tile), text);
        EXPECT_EQ(tile->height(), 45);
        EXPECT_EQ(accessibleText(tile, QAccessible::Name), text);
    }
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 5), Q_ARG(int, 3));
    expectSelected(5);
    EXPECT_TRUE(find("frequencyTile_5")->hasActiveFocus());
    saveScreenshot("frequencies.png");
}

TEST_F(FrequenciesDialogTest, TappingRetunesAndKeepsTheDialogOpenUntilDone) {
    QObject* dialog = openDialog();
    ASSERT_TRUE(dialog);
    calls.clear();

    click(find("frequencyTile_4"));  // 432 Hz
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("setPitch").empty(); }));
    const auto pitch = callsOf("setPitch");
    ASSERT_EQ(pitch.size(), 1u);
    EXPECT_EQ(pitch[0].arguments.toMap().value(QStringLiteral("pitch")).toDouble(), -31.767);
    EXPECT_EQ(player()->frequencyIndexValue, 4);
    EXPECT_EQ(app::Preferences::frequencyIndex(), 4);
    expectSelected(4);
    EXPECT_TRUE(dialog->property("opened").toBool());

    // A screen reader's press works like a tap.
    ASSERT_TRUE(accessiblePress(find("frequencyTile_6")));  // 528 Hz
    EXPECT_TRUE(test::processEventsUntil([] { return player()->frequencyIndexValue == 6; }));
    expectSelected(6);

    QQuickItem* done = find("doneButton");
    ASSERT_TRUE(done);
    EXPECT_EQ(textOf(done), QStringLiteral("Done"));
    EXPECT_EQ(accessibleText(done, QAccessible::Name), QStringLiteral("Done"));
    click(done);
    EXPECT_TRUE(test::processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(player()->frequencyIndexValue, 6);
    player()->chooseFrequency(5);
}

TEST_F(FrequenciesDialogTest, EscapeAndAClickOutsideJustClose) {
    player()->chooseFrequency(4);
    QObject* dialog = openDialog();
    ASSERT_TRUE(dialog);
    const std::function<void()> ways[] = {
        [] { QTest::keyClick(window, Qt::Key_Escape); },
        [] { QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5)); },
    };
    for (const auto& close : ways) {
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(test::processEventsUntil([&] { return dialog->property("opened").toBool(); }));
        // The reopened dialog shows the current choice and gives it the focus.
        expectSelected(4);
        EXPECT_TRUE(find("frequencyTile_4")->hasActiveFocus());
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
        const QByteArray qml = QByteArray("import QtQuick.Controls\nimport Harmora.App\nProgressBar { width: 440; trackDuration: ") +
                               durationExpression + " }";
        return build(qml);
    }

    static QString left() { return textOf(find("elapsedLabel")); }
    static QString right() { return textOf(find("remainingLabel")); }
    static QQuickItem* slider() { return find("positionSlider"); }

    // Answers "trackPosition" with `seconds` while playing, until the bar shows it.
    static bool playAt(double seconds, const QString& shownLeft) {
        position = seconds;
        player()->isPlayingValue = true;
        player()->notify();
        return test::processEventsUntil([&] { return left() == shownLeft; });
    }
};

TEST_F(ProgressBarTest, LabelsAndSliderFollowThePolledPosition) {
    setSong(185400);
    QQuickItem* bar = buildBar("185400");
    ASSERT_TRUE(bar);
    EXPECT_EQ(left(), QStringLiteral("--:--"));  // 0 ms
    EXPECT_EQ(right(), QStringLiteral("3:05"));
    EXPECT_TRUE(slider()->isEnabled());
    EXPECT_DOUBLE_EQ(slider()->property("to").toDouble(), 185.4);
    EXPECT_EQ(find("elapsedLabel")->width(), 44);
    EXPECT_EQ(find("remainingLabel")->width(), 44);
    EXPECT_EQ(find("elapsedLabel")->property("font").value<QFont>().pixelSize(), 10);
    EXPECT_EQ(slider()->height(), 14);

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
        ASSERT_TRUE(playAt(c.seconds, QString::fromLatin1(c.left))) << c.seconds << " shows " << left().toStdString();
        EXPECT_EQ(right(), QString::fromLatin1(c.right)) << c.seconds;
        EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), c.value) << c.seconds;
        EXPECT_EQ(accessibleText(slider(), QAccessible::Description), QString::fromLatin1(c.spoken)) << c.seconds;
    }
    saveScreenshot("progress.png");
}

TEST_F(ProgressBarTest, StartsAtTheStoredResumePosition) {
    app::Preferences::setLastSongTime(65);
    setSong(185400);
    ASSERT_TRUE(buildBar("185400"));
    EXPECT_EQ(left(), QStringLiteral("1:05"));
    EXPECT_EQ(right(), QStringLiteral("2:00"));
    EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), 65.0);
    app::Preferences::setLastSongTime(0);
}

TEST_F(ProgressBarTest, WithoutADurationTheSliderIsDisabled) {
    app::Preferences::setLastSongTime(0);
    setSong(std::nullopt);
    const char* durations[] = {"null", "undefined", "0"};
    for (const char* d : durations) {
        deleteBuilt();
        ASSERT_TRUE(buildBar(d)) << d;
        EXPECT_EQ(right(), QStringLiteral("--:--")) << d;
        EXPECT_FALSE(slider()->isEnabled()) << d;
        EXPECT_DOUBLE_EQ(slider()->property("to").toDouble(), 1.0) << d;
    }
    // The elapsed time still shows, and nothing reaches the engine from the slider.
    ASSERT_TRUE(playAt(42.0, QStringLiteral("0:42")));
    EXPECT_EQ(right(), QStringLiteral("--:--"));
    calls.clear();
    click(slider());
    // Calls arrive in the order sent: once a later marker is in, a seek would be too.
    app::playerChannel().invokeMethod(QStringLiteral("marker"));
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
    const QPoint end = s->mapToScene(QPointF(s->width() + 40, s->height() / 2)).toPoint();

    const std::function<void()> gestures[] = {
        [&] {
            QTest::mousePress(window, Qt::LeftButton, {}, start.toPoint());
            QTest::mouseMove(window, end);
            QTest::mouseRelease(window, Qt::LeftButton, {}, end);
        },
        [&] { QTest::mouseClick(window, Qt::LeftButton, {}, s->mapToScene(QPointF(s->width() - 1, s->height() / 2)).toPoint()); },
    };
    for (const auto& gesture : gestures) {
        ASSERT_TRUE(test::processEventsUntil([] { return !player()->isSeeking; }));
        calls.clear();
        gesture();
        ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("seek").empty(); }));
        const auto seeks = callsOf("seek");
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_EQ(seeks[0].arguments.toMap().value(QStringLiteral("seconds")).toLongLong(), 184);
        // A seek leaves the shown position, thumb included, to the next poll.
        EXPECT_EQ(left(), QStringLiteral("--:--"));
        EXPECT_DOUBLE_EQ(s->property("value").toDouble(), 0.0);
    }
}

TEST_F(ProgressBarTest, TheFirstSecondAfterAStartShowsTheStart) {
    setSong(185400);
    ASSERT_TRUE(buildBar("185400"));
    ASSERT_TRUE(playAt(42.0, QStringLiteral("0:42")));

    player()->ignoreSongEndedValue = true;
    emit player()->ignoreSongEndedChanged();
    EXPECT_EQ(left(), QStringLiteral("--:--"));
    EXPECT_EQ(right(), QStringLiteral("3:05"));
    EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), 0.0);
    // Polls keep answering 42 and the bar keeps showing the start.
    const size_t before = callsOf("trackPosition").size();
    ASSERT_TRUE(test::processEventsUntil([&] { return callsOf("trackPosition").size() >= before + 2; }));
    EXPECT_EQ(left(), QStringLiteral("--:--"));
    EXPECT_DOUBLE_EQ(slider()->property("value").toDouble(), 0.0);

    player()->ignoreSongEndedValue = false;
    emit player()->ignoreSongEndedChanged();
    EXPECT_TRUE(test::processEventsUntil([] { return left() == QLatin1String("0:42"); }));
}

// An error in the poll's callback would reach the log, which TearDown checks.
TEST_F(ProgressBarTest, AnAnswerAfterTheBarIsGoneTouchesNothing) {
    setSong(185400);
    ASSERT_TRUE(buildBar("185400"));
    holdPositionReplies = true;
    player()->isPlayingValue = true;
    ASSERT_TRUE(test::processEventsUntil([] { return !heldReplies.empty(); }));
    deleteBuilt();
    for (const channel::MethodResult& r : heldReplies) r.success(42.0);
    heldReplies.clear();
    // The answers are delivered in a later turn; a fresh bar's first answer comes after them.
    holdPositionReplies = false;
    position = 10.0;
    ASSERT_TRUE(buildBar("185400"));
    EXPECT_TRUE(test::processEventsUntil([] { return left() == QLatin1String("0:10"); }));
}

}  // namespace

// ---------- the playing bar ----------

class PlayingBarTest : public PlayerControls {
protected:
    QQuickItem* makeBar() {
        return build("import QtQuick\nimport Harmora.App\nPlayingBar { width: 1000; y: 500 }");
    }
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
        click(b);
    }
    EXPECT_TRUE(callsOf("resume").empty());
    EXPECT_TRUE(callsOf("playWithLocalPath").empty());
    EXPECT_EQ(textOf(find("frequencyButton")), QStringLiteral("440 Hz"));
    EXPECT_TRUE(find("frequencyButton")->isEnabled());
    EXPECT_TRUE(find("playModeButton")->isEnabled());
    saveScreenshot("playing-bar-empty.png");
}

TEST_F(PlayingBarTest, ShowsTheSongAndLikingTogglesTheHeartAndItsTooltip) {
    setSong(200000);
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
    const bool wasLiked = app::PlaylistProvider::i().favoritesInclude(player()->currentSong);
    const QString liked = QStringLiteral("Remove from favorites"), unliked = QStringLiteral("Add to favorites");
    EXPECT_EQ(accessibleText(heart, QAccessible::Name), wasLiked ? liked : unliked);
    for (int round = 0; round < 2; ++round) {
        const bool before = app::PlaylistProvider::i().favoritesInclude(player()->currentSong);
        ASSERT_TRUE(accessiblePress(heart));
        EXPECT_EQ(app::PlaylistProvider::i().favoritesInclude(player()->currentSong), !before);
        EXPECT_EQ(accessibleText(heart, QAccessible::Name), before ? unliked : liked);
        EXPECT_EQ(heart->property("iconName").toString(), before ? QStringLiteral("heart_outline") : QStringLiteral("heart"));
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
    ASSERT_TRUE(test::processEventsUntil([] {
        QQuickItem* d = find("frequencyTile_4");
        return d && d->isVisible();
    }));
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
    std::optional<double> top;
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
        EXPECT_LT(y, button->mapToScene(QPointF(0, 0)).y());
        ASSERT_TRUE(accessiblePress(item));  // "Shuffle all"
        ASSERT_TRUE(test::processEventsUntil([&] {
            return player()->playModeIndex() == 1 && button->property("iconName").toString() == QStringLiteral("shuffle");
        }));
        ASSERT_TRUE(test::processEventsUntil([&] { return !menu->property("visible").toBool(); }));
    }
}

// ---------- the library screen's frame: title bar, sections, rating prompt ----------

class LibraryFrameTest : public PlayerControls {
protected:
    void SetUp() override {
        PlayerControls::SetUp();
        app::RatePrompt::resetForTesting();
        app::MenuProvider::i()->resetState();
    }
    QQuickItem* makeScreen() {
        return build("import QtQuick\nimport Harmora.App\nLibraryScreen { width: 1100; height: 700 }");
    }
    QObject* rateDialog() const { return created ? created->findChild<QObject*>(QStringLiteral("rateDialog")) : nullptr; }

    struct Entry {
        const char* title;
        std::int64_t durationMs = 125000;
        const char* platform = "linux";
    };
    // Makes `entries` the library, as a finished build leaves it.
    static app::SongList putSongs(std::initializer_list<Entry> entries) {
        app::LibraryProvider* library = app::LibraryProvider::i();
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
        library->editLists([&](app::LibraryLists& edited) {
            edited.allSongList = songs;
            edited.rebuildDerivedLists();
        });
        return songs;
    }
    static void clearSongs() {
        app::LibraryProvider* library = app::LibraryProvider::i();
        library->editLists([&](app::LibraryLists& edited) {
            edited.clearSongs();
        });
        app::MenuProvider::i()->resetState();
        app::Preferences::setIsListView(false);
    }
    // The delegate under `root` showing `title` (a list row or a grid cell).
    static QQuickItem* songItem(QQuickItem* root, const char* title, const char* kind) {
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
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

TEST_F(LibraryFrameTest, SectionsSelectAndTheLogoLeadsBackToThePlayingQueue) {
    app::Preferences::setAppOpenCount(1);
    QQuickItem* screen = makeScreen();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::processEventsUntil([] { return find("section_Albums") != nullptr; }));
    for (const char* section : {"Artists", "Albums", "Songs", "Playlists", "Playing Queue"}) {
        QQuickItem* b = find((std::string("section_") + section).c_str());
        ASSERT_TRUE(b) << section;
        ASSERT_TRUE(accessiblePress(b));
        EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QString::fromLatin1(section));
        EXPECT_TRUE(b->property("selected").toBool());
    }
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
    ASSERT_TRUE(accessiblePress(find("logoButton")));
    EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QStringLiteral("Playing Queue"));
    EXPECT_EQ(textOf(find("titleFrequencyButton")), QStringLiteral("440 Hz"));
    EXPECT_EQ(accessibleText(find("settingsButton"), QAccessible::Name), QStringLiteral("Settings"));
    ASSERT_TRUE(accessiblePress(find("settingsButton")));
    QObject* drawer = screen->findChild<QObject*>(QStringLiteral("settingsDrawer"));
    ASSERT_TRUE(drawer);
    EXPECT_TRUE(test::processEventsUntil([&] { return drawer->property("opened").toBool(); }));
    saveScreenshot("library-frame.png");
}

TEST_F(LibraryFrameTest, TheRatingPromptOpensOnEveryFifthStartAtMostOncePerRun) {
    struct Case {
        std::int64_t opens;
        bool rated;
        bool prompts;
    } cases[] = {{1, false, false}, {5, true, false}, {10, false, true}, {0, false, true}};
    for (const Case& c : cases) {
        app::RatePrompt::resetForTesting();
        app::Preferences::setAppOpenCount(c.opens);
        app::Preferences::setHasRatedApp(c.rated);
        for (int build = 0; build < 2; ++build) {  // a rebuilt screen never prompts again
            deleteBuilt();
            QQuickItem* screen = makeScreen();
            ASSERT_TRUE(screen);
            ASSERT_TRUE(test::processEventsUntil([&] { return screen->property("firstFrameChecked").toBool(); }));
            QObject* dialog = rateDialog();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->property("visible").toBool(), c.prompts && build == 0) << c.opens << " build " << build;
            if (!dialog->property("visible").toBool()) continue;
            // no store page configured: only "Later" works
            EXPECT_FALSE(find("rateButton")->isEnabled());
            ASSERT_TRUE(accessiblePress(find("laterButton")));
            EXPECT_TRUE(test::processEventsUntil([&] { return !dialog->property("visible").toBool(); }));
            EXPECT_FALSE(app::Preferences::hasRatedApp());
        }
    }
    app::Preferences::setHasRatedApp(false);
}

TEST_F(PlayingBarTest, AddToPlaylistListsTheUserPlaylistsOrOffersANewOne) {
    setSong(200000);
    app::PlaylistProvider& store = app::PlaylistProvider::i();
    ASSERT_TRUE(test::processEventsUntil([&] { return !store.isLoading(); }));
    for (const app::PlaylistPtr& p : std::vector<app::PlaylistPtr>(store.playlists()))
        if (p->name != app::PlaylistProvider::kFavoritesName) store.removePlaylist(p);
    QQuickItem* bar = makeBar();
    ASSERT_TRUE(bar);
    QQuickItem* button = find("addToPlaylistButton");
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_FALSE(bar->findChild<QObject*>(QStringLiteral("addToPlaylistMenu"))) << "made on the first press";
    QObject* menu = nullptr;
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
    QQuickItem* item = find("addTo_Road trip");
    ASSERT_TRUE(item);
    EXPECT_FALSE(find("newPlaylistItem")->isVisible());
    ASSERT_TRUE(accessiblePress(item));
    app::PlaylistPtr road;
    for (const app::PlaylistPtr& p : store.playlists())
        if (p->name == QStringLiteral("Road trip")) road = p;
    ASSERT_TRUE(road);
    ASSERT_EQ(road->songList->size(), 1u);
    EXPECT_EQ(road->songList->front(), player()->currentSong);  // the shared song object itself
    store.removePlaylist(road);
}

// ---------- the song list ----------

TEST_F(LibraryFrameTest, TheSongsSectionListsTheLibraryAndADoubleClickPlaysFromThatRow) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    const app::SongList songs = putSongs({{"Alpha"}, {"Beta"}, {"Gamma"}});
    app::Preferences::setIsListView(true);
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Songs"));
    ASSERT_TRUE(makeScreen());
    QQuickItem* list = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] {
        list = find("songListView");
        return list && list->property("count").toInt() == 3;
    }));
    calls.clear();
    // the second row, pressed from the accessibility tree as a click would
    const auto rowOf = [&](const char* title) { return songItem(list, title, "SongRow"); };
    QQuickItem* row = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (row = rowOf("Beta")) != nullptr; }));
    EXPECT_EQ(accessibleText(row, QAccessible::Name), QStringLiteral("Beta"));
    ASSERT_TRUE(accessiblePress(row));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(callsOf("playWithLocalPath").front().arguments.toMap().value(QStringLiteral("path")).toString(),
              QStringLiteral("/music/Beta.flac"));
    EXPECT_EQ(player()->currentSong, songs[1]);
    EXPECT_TRUE(test::processEventsUntil([&] { return row->property("selected").toBool(); }));
    // "Play next" on another row queues that song right after the current one
    QQuickItem* gamma = rowOf("Gamma");
    ASSERT_TRUE(gamma);
    ASSERT_TRUE(accessiblePress(findItem(gamma, QStringLiteral("playNextButton"))));
    const app::SongList& queue = *player()->currentPlaylist->songList;
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[size_t(player()->currentSongIndex()) + 1], songs[2]);
    saveScreenshot("song-list.png");

    // "Sort By" reorders the shown songs; the library's own order is kept for a descending sort
    QObject* sortMenu = find("sortSongsMenu");
    ASSERT_TRUE(sortMenu);
    struct Order {
        const char* item;
        const char* first;
    } orders[] = {{"sort_title-descending", "Gamma"}, {"sort_title-ascending", "Alpha"}};
    for (const Order& o : orders) {
        ASSERT_TRUE(accessiblePress(sortMenu));
        QQuickItem* item = nullptr;
        ASSERT_TRUE(test::processEventsUntil([&] { return (item = find(o.item)) && item->isVisible(); }));
        ASSERT_TRUE(accessiblePress(item));
        EXPECT_TRUE(test::processEventsUntil([&] {
            return library->songsModel()->data(library->songsModel()->index(0), app::SongListModel::TrackName).toString() ==
                   QLatin1String(o.first);
        })) << o.item;
        EXPECT_EQ(library->lists().allSongList.front()->trackName, QStringLiteral("Alpha")) << o.item;
        test::processEventsUntil([&] { return !item->isVisible(); });
    }
    clearSongs();
}

TEST_F(LibraryFrameTest, PlayAllCopiesTheShownSongsWhileATappedCardFollowsTheSharedList) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    const app::SongList songs = putSongs({{"Alpha", 300000}, {"Beta", 100000}, {"Gamma", 200000}});
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Songs"));
    ASSERT_TRUE(makeScreen());
    QQuickItem* view = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (view = find("songListView")) && view->property("count").toInt() == 3; }));
    QQuickItem* beta = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (beta = songItem(view, "Beta", "SongCard")) != nullptr; }));
    EXPECT_EQ(accessibleText(beta, QAccessible::Name), QStringLiteral("Play Beta by Band"));
    saveScreenshot("song-grid.png");

    // "Play all": a copy under its own name, which a later sort leaves alone
    calls.clear();
    ASSERT_TRUE(accessiblePress(find("playAllButton")));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(player()->currentPlaylistName(), QStringLiteral("Playing Queue"));
    EXPECT_EQ(player()->currentSong, songs[0]);
    library->sortSongs(QStringLiteral("duration-ascending"));
    EXPECT_EQ(pathsOf(*player()->currentPlaylist->songList), pathsOf(songs));

    // a tapped card plays the library's own list, which the next sort reorders
    ASSERT_TRUE(test::processEventsUntil([&] { return (beta = songItem(view, "Beta", "SongCard")) != nullptr; }));
    ASSERT_TRUE(accessiblePress(beta));
    ASSERT_TRUE(test::processEventsUntil([] { return player()->currentPlaylistName() == QLatin1String("LibraryPlaylist"); }));
    EXPECT_EQ(player()->currentSong, songs[1]);
    library->sortSongs(QStringLiteral("duration-descending"));
    EXPECT_EQ(pathsOf(*player()->currentPlaylist->songList),
              (QStringList{songs[0]->path, songs[2]->path, songs[1]->path}));
    // the playing queue shows that same order
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playing Queue"));
    ASSERT_TRUE(test::processEventsUntil([] { return find("playingQueueListView") != nullptr; }));
    const app::SongListModel* queue = app::SongViews::i()->queueModel();
    ASSERT_EQ(queue->rowCount(), 3);
    EXPECT_EQ(queue->data(queue->index(0), app::SongListModel::TrackName).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(queue->data(queue->index(2), app::SongListModel::TrackName).toString(), QStringLiteral("Beta"));
    clearSongs();
}

TEST_F(LibraryFrameTest, TheFooterAndPlayAllFollowTheListAndItsEnd) {
    // no songs at all: the screen offers to add music, in every section
    clearSongs();
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playlists"));
    ASSERT_TRUE(makeScreen());
    QQuickItem* add = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (add = find("addMusicButton")) != nullptr; }));
    EXPECT_EQ(accessibleText(add, QAccessible::Name), QStringLiteral("Add music to your library"));
    saveScreenshot("empty-library.png");
    deleteBuilt();

    // a genre that no song has: "Play all" greyed, and why the grid is empty
    putSongs({{"Alpha"}});
    ASSERT_TRUE(build("import QtQuick\nimport Harmora.App\nSongListView { width: 800; height: 600 }"));
    app::LibraryProvider::i()->filterByGenreName(QStringLiteral("Polka"));
    ASSERT_TRUE(test::processEventsUntil([] { return find("songGrid") && find("songGrid")->property("count").toInt() == 0; }));
    // the view redraws on the next frame
    EXPECT_TRUE(test::processEventsUntil([] { return !find("playAllButton")->isEnabled(); }));
    EXPECT_TRUE(test::processEventsUntil([] { return textOf(find("endOfListFooter")) == QLatin1String("No music has been found"); }));
    app::LibraryProvider::i()->filterByGenreName(QStringLiteral("All"));
    deleteBuilt();

    // a long list: a gap until it scrolls, "End Of List" within 24 units of the end, and gone again
    std::vector<std::string> titles;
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
    ASSERT_TRUE(test::processEventsUntil([&] { return (list = find("songList")) && list->property("count").toInt() == 40; }));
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
        const double extent = list->property("contentHeight").toDouble() - list->height();
        const double offset = std::max(0.0, extent - c.fromEnd);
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
        s->platform = QString::fromLatin1(k == 1 ? "macos" : "linux");
        songs.push_back(s);
    }
    ASSERT_TRUE(test::processEventsUntil([&] { return library->libraryReady(); }));
    library->editLists([&](app::LibraryLists& edited) {
        edited.allSongList = songs;
        edited.rebuildDerivedLists();
    });
    player()->currentPlaylist = app::LibraryProvider::libraryPlaylist();
    player()->currentSong = songs[0];
    player()->currentSongIndexValue = 0;
    player()->notify();
    ASSERT_TRUE(build("import QtQuick\nimport Harmora.App\nPlayingQueueListView { width: 800; height: 600 }"));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (list = find("playingQueueList")) && list->property("count").toInt() == 40; }));

    // a song from another kind of device is greyed and ignores a press
    QQuickItem* other = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (other = songItem(list, "Track 1", "SongRow")) != nullptr; }));
    EXPECT_FALSE(other->isEnabled());
    calls.clear();
    accessiblePress(other);
    click(other);
    QQuickItem* first = songItem(list, "Track 0", "SongRow");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->property("selected").toBool());
    QQuickItem* third = songItem(list, "Track 2", "SongRow");
    ASSERT_TRUE(third);
    click(third);
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(callsOf("playWithLocalPath").size(), 1u);
    EXPECT_EQ(player()->currentSong, songs[2]);
    // playing, the current row comes to the top (as far as the list goes)
    const double origin = list->property("originY").toDouble();
    const auto settledAt = [&](double y) {
        return !list->property("following").toBool() && std::abs(list->property("contentY").toDouble() - y) < 0.5;
    };
    EXPECT_TRUE(test::processEventsUntil([&] { return settledAt(origin + 2 * 56); }))
        << list->property("contentY").toDouble();

    // paused, nothing scrolls; playing again, it follows
    player()->isPlayingValue = false;
    player()->currentSong = songs[20];
    player()->currentSongIndexValue = 20;
    player()->notify();
    QTest::qWait(300);  // a follow would have begun by now; its absence is the point
    EXPECT_EQ(list->property("contentY").toDouble(), origin + 2 * 56);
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
    struct Row {
        const char *title, *album, *artist, *genre;
    } rows[] = {{"One", "Blue", "Band", "Rock"}, {"Two", "Blue", "Band", "Rock"},
                {"Three", "Red", "band", "Rock"}, {"Four", "Green", "Other Band", "Jazz"}};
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
    for (int k : app::SongViews::searchArtistAlbums(library->lists().albums, band)) matched << library->lists().albums[size_t(k)]->albumName;
    matched.sort();
    EXPECT_EQ(matched, (QStringList{QStringLiteral("Blue"), QStringLiteral("Red")}));
    EXPECT_EQ(app::SongViews::largeArtwork(QStringLiteral("https://x/480x480/a-480x480.jpg")),
              QStringLiteral("https://x/1080x1080/a-1080x1080.jpg"));

    // a genre shrinks the album overview; "All" restores it
    const int allAlbums = library->albumsModel()->rowCount();
    EXPECT_EQ(allAlbums, 3);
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
            if (!found && item->isVisible() && accessibleText(item, QAccessible::Name) == name) found = item;
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(created);
        return found;
    };
    QQuickItem* blue = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (blue = byName(QStringLiteral("Open album Blue by Band"))) != nullptr; }));
    calls.clear();
    ASSERT_TRUE(accessiblePress(blue));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(callsOf("playWithLocalPath").front().arguments.toMap().value(QStringLiteral("path")).toString(),
              QStringLiteral("/music/One.flac"));
    ASSERT_TRUE(test::processEventsUntil([] { return textOf(find("albumBannerName")) == QLatin1String("Blue"); }));
    saveScreenshot("album-open.png");

    // an artist opens without playing; its tile opens and plays that album in "Albums"
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
    QQuickItem* artist = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (artist = byName(QStringLiteral("Open artist Band"))) != nullptr; }));
    calls.clear();
    ASSERT_TRUE(accessiblePress(artist));
    ASSERT_TRUE(test::processEventsUntil([] { return find("artistPlayingView") && find("artistPlayingView")->isVisible(); }));
    EXPECT_TRUE(callsOf("playWithLocalPath").empty());
    QQuickItem* red = nullptr;
    ASSERT_TRUE(test::processEventsUntil([&] { return (red = byName(QStringLiteral("Open album Red"))) != nullptr; }));
    saveScreenshot("artist-open.png");
    ASSERT_TRUE(accessiblePress(red));
    EXPECT_EQ(app::MenuProvider::i()->selectedItem(), QStringLiteral("Albums"));
    ASSERT_TRUE(test::processEventsUntil([] { return textOf(find("albumBannerName")) == QLatin1String("Red"); }));
    ASSERT_TRUE(test::processEventsUntil([] { return !callsOf("playWithLocalPath").empty(); }));
    EXPECT_EQ(callsOf("playWithLocalPath").back().arguments.toMap().value(QStringLiteral("path")).toString(),
              QStringLiteral("/music/Three.flac"));
    // the artist is still open in its section, until its back arrow
    app::MenuProvider::i()->setSelectedItem(QStringLiteral("Artists"));
    ASSERT_TRUE(test::processEventsUntil([] { return find("artistBackButton") && find("artistBackButton")->isVisible(); }));
    ASSERT_TRUE(accessiblePress(find("artistBackButton")));
    EXPECT_FALSE(library->showingArtistSongs());
    library->stopShowingAlbum();
    clearSongs();
}
