// The player's state machine against a fake host on the real channel.
#include "app_entry.h"
#include "app_test_support.h"
#include "fake_host.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "providers/tuning.h"
#include "integration/audio_handler.h"
#include "services/guard.h"
#include "services/my_show_dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <set>

using namespace harmora;
using namespace harmora::app;

namespace {

// Runs the event loop until all that is queued now has been handled (the channel delivers
// messages and replies that way, in order).
void drainQueued() {
    // The queued lambda holds a reference to this local flag, so the function has to wait for the
    // lambda to run before it returns. Queued events on the same thread run in posting order, so
    // once the flag is set, what was posted earlier has been handled.
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
    // In a void helper ASSERT leaves the helper, not the test, so after a timeout the calling test
    // still runs on.
    ASSERT_TRUE(test::processEventsUntil([&] { return reached; }));
}

// The channel pair is shared by the whole suite, while each test gets its own preferences home,
// fake host and player. Player and media session are singletons, so they are reset around each
// test instead of being fixture members.
class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::ensureCoreApplication();
        // The host context keeps a pointer into this pair, so the pair is created once and left
        // allocated. The check also covers a suite that is set up again, as with repeated test
        // runs.
        if (!pair) {
            pair = new channel::MessengerPair;
            setHostContext({nullptr, &pair->app(), nullptr});
        }
    }

    // The order matters: the store path must point into the temporary home before the preferences
    // load, and the host must exist before fresh() builds a player that sends its tuning at once.
    void SetUp() override {
        xdg = std::make_unique<test::TempXdgHome>();
        Preferences::setStorePath(xdg->path() + QStringLiteral("/config/Harmora/preferences.json"));
        run(Preferences::load());
        host = std::make_unique<test::FakeHost>(pair->host());
        // This list is shared by the whole process, so songs left by an earlier test would
        // otherwise still be in the library.
        LibraryProvider::filteredSongList()->clear();
        fresh();
    }

    void TearDown() override {
        // The player goes before the host it talks to. Preferences are flushed last, while the xdg
        // member and thus the temporary home still exist.
        settle();  // no answer may reach a player that is gone
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        host.reset();
        Preferences::flush();
    }

    // A new player (and media session) as after a restart, and a clean record of calls.
    PlayerProviderLinux* fresh() {
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        // After the reset, i() builds a new player, which reads the stored preferences at that
        // moment. A test that wants a stored value to take effect has to set it before this call.
        PlayerProviderLinux* p = PlayerProvider::i();
        settle();  // the tuning it sends on construction
        // Clearing has to follow settle(), or the construction's own calls would arrive later and
        // be counted among those of the test.
        host->calls.clear();
        DialogHost::instance()->takeShown();
        return p;
    }

    void run(QCoro::Task<> task) {
        ASSERT_TRUE(test::runTask(std::move(task)));
        settle();  // started-and-not-awaited work (the resume) goes out and gets its answer
    }

    // Until every call the app has sent has reached the fake host and its answer has come back, so
    // no player coroutine is left waiting on the channel. One turn of the queue carries a call
    // across, the next its answer; whatever that answer sets off shows as a further call.
    void settle() {
        // run() is already used in SetUp to load the preferences, before the host exists. There is
        // nothing to wait for then.
        if (!host) return;
        // Starting at -1 forces at least one pass, even when no call has been recorded yet. If
        // that pass brings the count from 0 to 1, another pass follows, and the loop ends when a
        // whole pass adds nothing.
        qsizetype seen = -1;
        while (seen != host->calls.size()) {
            seen = host->calls.size();
            drainQueued();
            drainQueued();
        }
    }

    // Songs are named s0, s1 and so on, and each path carries the song's index, so that
    // indexOfPath() can turn a recorded start back into a list position.
    static PlaylistPtr makeList(int n, const QString& name = QStringLiteral("Mix")) {
        auto p = std::make_shared<Playlist>();
        p->name = name;
        for (int k = 0; k < n; ++k) {
            auto s = std::make_shared<Song>();
            s->trackName = QStringLiteral("s%1").arg(k);
            s->path = QStringLiteral("/music/s%1.mp3").arg(k);
            // The duration is in milliseconds. The seek test depends on its not being a whole
            // number of seconds.
            s->trackDuration = 185400;
            s->platform = QStringLiteral("linux");
            p->songList->push_back(s);
        }
        return p;
    }

    // Drops the 8 characters of "/music/s" and the 4 of ".mp3": "/music/s10.mp3" has 14
    // characters, which leaves 2 from position 8, "10". A path of another form with no number
    // there would give 0, so use it just on paths from makeList().
    static int indexOfPath(const QString& path) { return path.mid(8, path.size() - 12).toInt(); }

    static inline channel::MessengerPair* pair = nullptr;
    std::unique_ptr<test::TempXdgHome> xdg;
    std::unique_ptr<test::FakeHost> host;
};

TEST_F(PlayerTest, NextAndPreviousInEveryModeListSizeAndPosition) {
    // The values are far below zero, so they can't be mistaken for a list index, which the same
    // function returns.
    enum Expect { kSame = -100, kNoNext = -101, kNoPrevious = -102, kOther = -103 };
    struct Rule {
        PlayMode mode;
        bool next;
        // expected index for (n, i)
        std::function<int(int, int)> expect;
    } rules[] = {
        {PlayMode::normal, true, [](int n, int i) { return i < n - 1 ? i + 1 : kNoNext; }},
        {PlayMode::repeatAll, true, [](int n, int i) { return i < n - 1 ? i + 1 : 0; }},
        {PlayMode::repeatOne, true, [](int, int) { return kSame; }},
        {PlayMode::shuffle, true, [](int n, int) { return n == 1 ? kNoNext : kOther; }},
        {PlayMode::normal, false, [](int, int i) { return i > 0 ? i - 1 : kNoPrevious; }},
        {PlayMode::repeatAll, false, [](int n, int i) { return i > 0 ? i - 1 : (n > 1 ? n - 1 : kNoPrevious); }},
        {PlayMode::repeatOne, false, [](int, int) { return kSame; }},
        {PlayMode::shuffle, false, [](int n, int) { return n == 1 ? kNoPrevious : kOther; }},
    };
    // The ends of the list are where the modes differ. With one song, repeatAll starts it again on
    // next (index 0) but reports no previous track, while repeatOne restarts it in both
    // directions.
    for (const Rule& rule : rules) {
        for (int n : {1, 2, 4}) {
            // The set merges equal positions: n=1 gives {0}, n=2 gives {0, 1} and n=4 gives {0, 2,
            // 3}.
            for (int i : std::set<int>{0, n / 2, n - 1}) {
                SCOPED_TRACE(testing::Message() << "mode " << int(rule.mode) << (rule.next ? " next" : " previous")
                                                << " n=" << n << " i=" << i);
                // Each case needs a new player, or the shuffle order, the history and the guard
                // after a start would carry over from the case before.
                PlayerProviderLinux* p = fresh();
                // The field is set directly because setPlayMode() can itself start another song,
                // as it does for shuffle, and the case would then no longer stand at index i.
                p->playMode = rule.mode;
                const PlaylistPtr list = makeList(n);
                run(p->playFromPlaylist(i, list));
                ASSERT_EQ(p->currentSongIndexValue, i);
                // Drops the start made by playFromPlaylist, so that the recorded starts below come
                // from the step alone.
                host->calls.clear();
                run(rule.next ? p->playNext() : p->playPrevious());
                const QStringList started = host->startedPaths();
                const QStringList shown = DialogHost::instance()->takeShown();
                const int expected = rule.expect(n, i);
                if (expected == kNoNext || expected == kNoPrevious) {
                    EXPECT_TRUE(started.isEmpty());
                    EXPECT_EQ(shown, QStringList{expected == kNoNext ? QStringLiteral("No next track found.")
                                                                     : QStringLiteral("No previous track found.")});
                    continue;
                }
                // This has to be an ASSERT, since started[0] is read next.
                ASSERT_EQ(started.size(), 1);
                EXPECT_TRUE(shown.isEmpty());
                const int got = indexOfPath(started[0]);
                if (expected == kSame) {
                    EXPECT_EQ(got, i);
                } else if (expected == kOther) {
                    // The shuffle order is random, so the rule here is just that another song is
                    // chosen. The order itself is checked in the shuffle test.
                    EXPECT_NE(got, i);
                } else {
                    EXPECT_EQ(got, expected);
                }
                // The index, the current song and the path sent to the host have to agree after a
                // step, whichever mode chose the song.
                EXPECT_EQ(p->currentSongIndexValue, got);
                EXPECT_EQ(p->currentSong->path, started[0]);
            }
        }
    }
}

TEST_F(PlayerTest, NormalModeEndOfListStopsAndPlayStartsTheLastSongAgain) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = makeList(2);
    run(p->playFromPlaylist(1, list));
    EXPECT_TRUE(p->isPlayingValue);
    host->calls.clear();
    // An end reported while this flag is still up would be ignored, so the test waits for it to
    // drop before it ends the song.
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->ignoreSongEndedValue; }));
    host->endSong();  // the last song played out
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->songStartedValue; }));
    EXPECT_FALSE(p->isPlayingValue);
    EXPECT_EQ(DialogHost::instance()->takeShown(), QStringList{QStringLiteral("No next track found.")});
    EXPECT_TRUE(host->startedPaths().isEmpty());
    // The song has ended, so there is nothing to resume: the toggle has to send a new start for
    // s1, the song at which the list stopped.
    run(p->togglePlayAsync());
    EXPECT_EQ(host->startedPaths(), QStringList{QStringLiteral("/music/s1.mp3")});
}

TEST_F(PlayerTest, NextPressedTwiceDuringAStartStartsOneSong) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = makeList(4);
    run(p->playFromPlaylist(0, list));
    host->calls.clear();
    // The host now keeps back its answers to starts, which holds the player in the middle of a
    // start for as long as the test needs.
    host->holdStarts = true;
    p->next();
    // next() isn't awaited, so the held entry is the sign that the first start has reached the
    // host and is still open.
    ASSERT_TRUE(test::processEventsUntil([&] { return host->held.size() == 1; }));
    p->next();  // refused: the first start still waits for the engine
    settle();
    EXPECT_EQ(host->startedPaths().size(), 1);
    host->release();
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->playInProgress; }));
    // The index moved from 0 to 1. Had the second press been counted as well, it would be 2.
    EXPECT_EQ(p->currentSongIndexValue, 1);
}

TEST_F(PlayerTest, SongEndsInsideTheGuardSecondAreIgnored) {
    PlayerProviderLinux* p = PlayerProvider::i();
    run(p->playFromPlaylist(0, makeList(3)));
    host->calls.clear();
    host->endSong();  // the stale end of the stopped song
    settle();
    EXPECT_TRUE(host->startedPaths().isEmpty());
    // The ignored end must not lower the guard itself. It falls later by its own delay, which the
    // next line waits for.
    EXPECT_TRUE(p->ignoreSongEndedValue);
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->ignoreSongEndedValue; }));
    host->endSong();  // a real end
    EXPECT_TRUE(test::processEventsUntil([&] { return host->startedPaths() == QStringList{"/music/s1.mp3"}; }));
}

TEST_F(PlayerTest, ThreeUnplayableFilesInAListOfThreeShowTheDialog) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = makeList(3);
    host->badPaths = {"/music/s0.mp3", "/music/s1.mp3", "/music/s2.mp3"};
    run(p->playFromPlaylist(0, list));
    // Each failed start moves on to the next file, so one request leads to three starts. The wait
    // is on the host's record, and does not assume that the first task covers the later attempts.
    EXPECT_TRUE(test::processEventsUntil([&] { return host->startedPaths().size() == 3; }));
    settle();
    EXPECT_EQ(DialogHost::instance()->takeShown(),
              QStringList{QStringLiteral("Can't play these files. Try re-adding your music folder from Settings.")});
    // The count goes back to zero once the dialog is shown, so a later attempt begins with a full
    // allowance of failures.
    EXPECT_EQ(p->consecutiveFailures, 0);
    EXPECT_FALSE(p->isPlayingValue);
    // Checked again after settle(), when a fourth attempt would have shown up.
    EXPECT_EQ(host->startedPaths().size(), 3);
}

TEST_F(PlayerTest, ShufflePlaysTheOthersThenTheFirstThenTheSameOrderAgain) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = makeList(4);
    run(p->playFromPlaylist(0, list));
    host->calls.clear();
    run(p->setPlayMode(PlayMode::shuffle));  // starts another song at once
    // Seven steps plus the start made by the mode change give eight starts. An order such as 2, 3,
    // 1, 0, 2, 3, 1, 0 passes: the three others, the first song, then the same round again.
    for (int k = 0; k < 7; ++k) run(p->playNext());
    QList<int> order;
    for (const QString& path : host->startedPaths()) order << indexOfPath(path);
    ASSERT_EQ(order.size(), 8);
    EXPECT_NE(order[0], 0);
    // Comparing as sets leaves the order free, yet still rules out a repeat, since a repeated song
    // would leave fewer than three members.
    EXPECT_EQ((std::set<int>{order[0], order[1], order[2]}), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(order[3], 0);
    EXPECT_EQ(order.mid(4, 3), order.mid(0, 3));
    EXPECT_EQ(Preferences::playMode(), PlayMode::shuffle);
}

TEST_F(PlayerTest, PlayNextOnTheLibraryListMakesAQueueAndLeavesTheLibraryAlone) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr songs = makeList(3);
    for (const SongPtr& s : *songs->songList) LibraryProvider::filteredSongList()->push_back(s);
    // Here the player works on the library's own list, so an insertion made in place would change
    // the library as well.
    run(p->playFromPlaylist(1, LibraryProvider::libraryPlaylist()));
    auto extra = makeList(1, QStringLiteral("x"))->songList->front();
    extra->path = QStringLiteral("/music/s9.mp3");
    p->addToPlayNext(extra);
    EXPECT_EQ(p->currentPlaylist->name, QStringLiteral("Playing Queue"));
    EXPECT_EQ(p->currentPlaylist->type, PlaylistType::playlist);
    ASSERT_EQ(p->currentPlaylist->songList->size(), 4u);
    // The current song is at index 1, so the added one goes to index 2, ahead of the former s2.
    EXPECT_EQ(p->currentPlaylist->songList->at(2), extra);
    EXPECT_EQ(LibraryProvider::filteredSongList()->size(), 3u);
    EXPECT_NE(p->currentPlaylist->songList, LibraryProvider::filteredSongList());
    host->calls.clear();
    run(p->playNext());
    EXPECT_EQ(host->startedPaths(), QStringList{"/music/s9.mp3"});
}

TEST_F(PlayerTest, ASongFromSearchPlaysOnceAndThenPlaybackStops) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr songs = makeList(3);
    for (const SongPtr& s : *songs->songList) LibraryProvider::filteredSongList()->push_back(s);
    // A leftover position from an earlier song. The start from search has to reset it, or s1 could
    // be resumed 42 seconds in.
    Preferences::setLastSongTime(42);
    p->playFromSearch(LibraryProvider::filteredSongList()->at(1));
    EXPECT_TRUE(test::processEventsUntil([&] { return p->isPlayingValue; }));
    EXPECT_EQ(Preferences::lastSongTime(), 0);
    // The first round ends the start from search and the second ends the restart made by the play
    // control, which has to behave as a single song too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "from search" : "played again");
        EXPECT_TRUE(test::processEventsUntil([&] { return !p->ignoreSongEndedValue; }));
        host->calls.clear();
        int announced = 0;
        const auto counting = QObject::connect(p, &PlayerProvider::changed, [&] { ++announced; });
        host->endSong();
        settle();
        // The lambda refers to this round's local counter, so the connection has to go before the
        // counter does.
        QObject::disconnect(counting);
        EXPECT_FALSE(p->isPlayingValue);
        EXPECT_TRUE(host->startedPaths().isEmpty());
        // The bar learns that nothing plays (it reads "Play"), and the media session with it.
        EXPECT_GT(announced, 0);
        EXPECT_FALSE(MyAudioHandler::i()->playing());
        EXPECT_FALSE(p->songStartedValue);
        EXPECT_EQ(p->resumeSeconds, 0);
        // "Play" starts the same song again from its start, not a resume at its end.
        host->calls.clear();
        run(p->togglePlayAsync());
        EXPECT_EQ(host->startedPaths(), QStringList{QStringLiteral("/music/s1.mp3")});
        EXPECT_TRUE(p->isPlayingValue);
    }
    // Once more played once: its end again starts nothing else.
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->ignoreSongEndedValue; }));
    host->calls.clear();
    host->endSong();
    settle();
    EXPECT_TRUE(host->startedPaths().isEmpty());
}

TEST_F(PlayerTest, PreviousOnTheFirstSongPrintsWhereItStood) {
    PlayerProviderLinux* p = PlayerProvider::i();
    run(p->playFromPlaylist(0, makeList(4)));
    // Capturing starts after the first song is playing, so the text compared below is what
    // playPrevious() alone printed.
    testing::internal::CaptureStdout();
    run(p->playPrevious());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "playPrevious failed: playlist=4, currentIndex=0, platform=linux\n"
              "sample platforms: [linux, linux, linux, linux]\n");
}

TEST_F(PlayerTest, AStartRecordsTheSongAndResumesThroughTheMediaSession) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = makeList(2);
    list->songList->at(1)->artistNames = QStringLiteral("<unknown>");
    run(p->playFromPlaylist(1, list));
    // The order is fixed: the file is handed to the engine first and the resume follows. run()
    // settles after the task, which is why the resume is already recorded here.
    EXPECT_EQ(host->methods(), (QStringList{"playWithLocalPath", "resume"}));
    EXPECT_EQ(Preferences::lastSongPath(), std::optional<QString>(QStringLiteral("/music/s1.mp3")));
    EXPECT_EQ(Preferences::lastPlaylist(), std::optional<QString>(QStringLiteral("Mix")));
    EXPECT_EQ(p->history, QStringList{"/music/s1.mp3"});
    MyAudioHandler* session = MyAudioHandler::i();
    EXPECT_EQ(session->controls(), (QStringList{"Previous", "Pause", "Next"}));
    EXPECT_TRUE(session->playing());
    EXPECT_EQ(session->mediaItem().value(QStringLiteral("title")).toString(), QStringLiteral("s1"));
    EXPECT_FALSE(session->mediaItem().value(QStringLiteral("artist")).isValid());  // "<unknown>" is no artist
    // The default cover is provided some time after the start, so its address has to be waited
    // for.
    EXPECT_TRUE(test::processEventsUntil([&] { return !session->defaultArtUri().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(session->defaultArtUri().toLocalFile()));

    // pausing flips the middle control before the pause goes out
    run(p->togglePlayAsync());
    EXPECT_EQ(session->controls(), (QStringList{"Previous", "Play", "Next"}));
    EXPECT_EQ(host->methods().last(), QStringLiteral("pause"));
    EXPECT_FALSE(p->isPlayingValue);
    // and the play control resumes instead of restarting
    run(p->togglePlayAsync());
    EXPECT_EQ(host->methods().last(), QStringLiteral("resume"));
    // The count is still 1 after pause and play, so the song was not loaded a second time.
    EXPECT_EQ(host->count(QStringLiteral("playWithLocalPath")), 1);
}

TEST_F(PlayerTest, HistoryKeepsTheLastThousandStarts) {
    PlayerProviderLinux* p = PlayerProvider::i();
    p->history << QStringLiteral("/old/x.mp3");
    run(p->playFromPlaylist(0, makeList(1)));
    EXPECT_EQ(p->history, QStringList{"/music/s0.mp3"});  // a new list starts a new history
    run(p->playWithPath(QStringLiteral("/music/s0.mp3")));
    EXPECT_EQ(p->history.size(), 1);  // the same song twice in a row is kept once
    p->history.clear();
    // Fills the history to exactly 1000. The next start makes it 1001, so the oldest entry,
    // /old/0.mp3, is dropped and /old/1.mp3 becomes the first.
    for (int k = 0; k < 1000; ++k) p->history << QStringLiteral("/old/%1.mp3").arg(k);
    run(p->playWithPath(QStringLiteral("/music/s0.mp3")));
    EXPECT_EQ(p->history.size(), 1000);
    EXPECT_EQ(p->history.first(), QStringLiteral("/old/1.mp3"));
    EXPECT_EQ(p->history.last(), QStringLiteral("/music/s0.mp3"));
}

TEST_F(PlayerTest, SeekingWhilePausedRemembersThePositionForTheNextResume) {
    PlayerProviderLinux* p = PlayerProvider::i();
    run(p->playFromPlaylist(0, makeList(1)));
    // This answer tells the player that the engine did not carry out the seek, so the player has
    // to keep the position itself.
    host->replies.insert(QStringLiteral("seek"), QStringLiteral("not_playing"));
    run(p->seekPosition(500));  // past the end of a 185.4 s song: D - 1
    EXPECT_EQ(host->calls.last().args.value(QStringLiteral("seconds")).toLongLong(), 184);
    EXPECT_EQ(Preferences::lastSongTime(), 184);
    // The kept position is a whole second, 184.0 and not 184.4, the same value that was sent and
    // stored.
    EXPECT_EQ(p->resumeSeconds, 184.0);
    // while a seek is under way further ones are dropped
    host->calls.clear();
    run(p->seekPosition(10));
    EXPECT_EQ(host->count(QStringLiteral("seek")), 0);
    // The flag outlasts the seek's own task, so it has to be waited for before the player is used
    // further.
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->isSeeking; }));
    host->replies.remove(QStringLiteral("seek"));
    // the next resume seeks there first
    run(p->play());
    EXPECT_EQ(host->methods(), (QStringList{"seek", "resume"}));
    EXPECT_EQ(host->calls.first().args.value(QStringLiteral("seconds")).toLongLong(), 184);
    // The position is used up by one resume. If it stayed, each later resume would jump back to
    // 184.
    EXPECT_EQ(p->resumeSeconds, 0.0);
}

TEST_F(PlayerTest, TuningStartupRuleOverStoredValues) {
    struct Case {
        std::optional<int> index;
        std::optional<int> marker;
    } cases[] = {{std::nullopt, std::nullopt}, {4, 440}, {4, std::nullopt}, {5, 440}, {5, std::nullopt}, {10, 432}};
    for (const Case& c : cases) {
        // Each case needs a store without the values of the one before: the rule has just written
        // 5 and 440, and a case with no marker must not find that 440.
        QFile::remove(Preferences::storePath());
        Preferences::setStorePath(Preferences::storePath());
        run(Preferences::load());
        if (c.index) Preferences::setFrequencyIndex(*c.index);
        if (c.marker) Preferences::setLastAppFrequency(*c.marker);
        applyTuningStartupRule();
        EXPECT_EQ(Preferences::frequencyIndex(), 5);
        EXPECT_EQ(Preferences::lastAppFrequency(), std::optional<std::int64_t>(440));
    }
    // a choice during the run is sent and stored, and the next run starts at 440 again
    PlayerProviderLinux* p = fresh();
    run(p->setPitch(4));
    ASSERT_EQ(host->calls.last().method, QStringLiteral("setPitch"));
    EXPECT_DOUBLE_EQ(host->calls.last().args.value(QStringLiteral("pitch")).toDouble(), -31.767);
    EXPECT_EQ(Preferences::frequencyIndex(), 4);
    // Stands for the next start of the app: the rule puts the index back from 4 to 5 before the
    // new player reads it.
    applyTuningStartupRule();
    p = fresh();
    EXPECT_EQ(p->frequencyIndexValue, 5);
}

TEST_F(PlayerTest, ConstructionSendsTheStoredTuningAtOnce) {
    Preferences::setFrequencyIndex(8);
    // fresh() can't be used here, because it clears the record after construction and would remove
    // the very call this test looks for.
    PlayerProvider::resetForTesting();
    host->calls.clear();
    PlayerProviderLinux* p = PlayerProvider::i();
    settle();
    ASSERT_GE(host->calls.size(), 1);
    EXPECT_EQ(host->calls.first().method, QStringLiteral("setPitch"));
    EXPECT_DOUBLE_EQ(host->calls.first().args.value(QStringLiteral("pitch")).toDouble(), -97.1);
    EXPECT_EQ(p->frequencyIndexValue, 8);
}

}  // namespace
