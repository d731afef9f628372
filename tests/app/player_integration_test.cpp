// The player against the real host engine, on the null output at real-time pace.
#include "app_entry.h"
#include "app_test_support.h"
#include "main_window.h"
#include "platform/file_names.h"
#include "preferences/preferences.h"
#include "providers/player_provider.h"
#include "support/fixtures.h"
#include "services/guard.h"
#include "services/my_show_dialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdio>

using namespace harmora;
using namespace harmora::app;

namespace {

class PlayerIntegration : public ::testing::Test {
protected:
    // Builds both ends of the player once for the whole suite. The temporary home comes first, so
    // that paths worked out later fall inside it, and the output is chosen before the window is
    // made. The window takes the host end of the messenger pair and the app context the other, so
    // calls cross a real channel. Preferences load last, from a path inside the temporary home.
    static void SetUpTestSuite() {
        xdg = new test::TempXdgHome;
        // QGuiApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this function.
        static int argc = 1;
        static char arg0[] = "player_integration_test";
        static char* argv[] = {arg0, nullptr};
        new QGuiApplication(argc, argv);
        host::MainWindow::setOutputChoice("null");
        messengers = new channel::MessengerPair;
        registry = new PluginRegistry;
        window = new host::MainWindow(messengers->host());
        window->awake(*registry);
        setHostContext({nullptr, &messengers->app(), registry});
        Preferences::setStorePath(xdg->path() + QStringLiteral("/config/Harmora/preferences.json"));
        run(Preferences::load());
    }

    // Runs a coroutine to its end. A failed ASSERT in here returns from this helper only; the
    // calling test carries on with the failure recorded.
    static void run(QCoro::Task<> task) { ASSERT_TRUE(test::runTask(std::move(task))); }

    // Writes a real tone file for each name, so the engine has something to decode, and gives each
    // song its length in milliseconds: 1.4 seconds becomes 1400.
    static PlaylistPtr fixtureList(const QStringList& names, double seconds) {
        auto list = std::make_shared<Playlist>();
        list->name = QStringLiteral("Fixtures");
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            EXPECT_TRUE(test::makeTone(path, 440, seconds));
            auto s = std::make_shared<Song>();
            s->trackName = name;
            s->path = path;
            s->trackDuration = qint64(seconds * 1000);
            list->songList->push_back(s);
        }
        return list;
    }

    // Turns the asynchronous question into a plain value by running events until the answer is in.
    // No answer gives -1, which fails the callers' lower bounds.
    static double position() {
        std::optional<double> got;
        bool done = false;
        // The coroutine takes references as parameters and captures nothing, because captures live
        // in the lambda object, a temporary that is gone once this statement ends, while the
        // coroutine may still be suspended.
        launch([](std::optional<double>& out, bool& flag) -> QCoro::Task<> {
            out = co_await PlayerProvider::i()->trackPosition();
            flag = true;
        }(got, done));
        test::processEventsUntil([&] { return done; });
        return got.value_or(-1);
    }

    static inline test::TempXdgHome* xdg = nullptr;
    static inline channel::MessengerPair* messengers = nullptr;
    static inline PluginRegistry* registry = nullptr;
    static inline host::MainWindow* window = nullptr;
    static inline QTemporaryDir dir;
};

TEST_F(PlayerIntegration, AListPlaysThroughThenThePlayControlStartsTheLastSongAgain) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = fixtureList({"one.wav", "two.flac", "three.ogg"}, 1.4);
    // Empties the messages left by earlier activity, so the check below sees only those of this
    // run.
    DialogHost::instance()->takeShown();
    run(p->playFromPlaylist(0, list));
    EXPECT_TRUE(test::processEventsUntil([&] { return p->currentSongIndexValue == 2 && p->isPlayingValue; }));
    // The list is over when the last song ends with nothing to follow it: playing stops and a
    // single message is shown.
    EXPECT_TRUE(test::processEventsUntil([&] { return !p->songStartedValue; }));
    EXPECT_FALSE(p->isPlayingValue);
    EXPECT_EQ(DialogHost::instance()->takeShown(), QStringList{QStringLiteral("No next track found.")});
    EXPECT_EQ(p->history.size(), 3);

    run(p->togglePlayAsync());
    EXPECT_TRUE(p->isPlayingValue);
    EXPECT_EQ(p->currentSong->path, list->songList->back()->path);
    const double at = position();
    EXPECT_GE(at, 0.0);
    EXPECT_LT(at, 0.5);  // from the beginning, not from the end where it stopped
    run(p->pause());
}

// Old archives have Latin-1 file names, which are not UTF-8: such a song opens and plays.
TEST_F(PlayerIntegration, ASongWhoseNameIsNotUtf8Plays) {
    PlayerProviderLinux* p = PlayerProvider::i();
    const PlaylistPtr list = fixtureList({"latin1.flac"}, 2.0);
    // In Latin-1 the last letter of the name is the single byte E9. UTF-8 would need continuation
    // bytes after it, and a full stop is not one, so the name is not valid UTF-8.
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/caf\xe9.flac";
    // The tone is first written under a plain name and then renamed byte by byte, since the helper
    // takes its name as a QString.
    ASSERT_EQ(std::rename(QFile::encodeName(list->songList->front()->path).constData(), bytes.constData()), 0);
    list->songList->front()->path = platform::pathFromBytes(bytes);
    DialogHost::instance()->takeShown();
    run(p->playFromPlaylist(0, list));
    // A position that moves past 0.3 shows the file was really opened and played, not merely
    // accepted.
    EXPECT_TRUE(test::processEventsUntil([&] { return position() > 0.3; }));
    EXPECT_TRUE(p->isPlayingValue);
    EXPECT_EQ(DialogHost::instance()->takeShown(), QStringList{});
    run(p->pause());
}

TEST_F(PlayerIntegration, RetuningWhilePlayingDoesNotEndTheSong) {
    PlayerProviderLinux* p = PlayerProvider::i();
    // Three seconds leave room to retune after 1.2 and to see the position pass 2.0 before the
    // song ends.
    const PlaylistPtr list = fixtureList({"long.wav", "after.wav"}, 3.0);
    run(p->playFromPlaylist(0, list));
    EXPECT_TRUE(test::processEventsUntil([&] { return position() > 1.2; }));
    run(p->setPitch(4));  // 432 Hz
    EXPECT_EQ(Preferences::frequencyIndex(), 4);
    EXPECT_TRUE(test::processEventsUntil([&] { return position() > 2.0; }));
    EXPECT_EQ(p->currentSongIndexValue, 0);                                                // still the same song
    EXPECT_TRUE(test::processEventsUntil([&] { return p->currentSongIndexValue == 1; }));  // it ends only at its end
    // Puts 440 Hz back, as the choice is stored and shared with the rest of the suite.
    run(p->setPitch(5));
    run(p->pause());
}

}  // namespace
