// The player channel's transport methods against the real engine, on a virtual clock: the engine
// renders manually, so "playing for 5 s" is exactly 5 s of frames pulled through the graph.
#include "host_fixture.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QFile>
#include <QTimer>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <limits>

using namespace harmora;
using channel::MethodReply;

namespace {

class TransportTest : public test::HostFixture {
protected:
    // The fixtures folder must exist before the first at(), which builds its paths from it. The
    // tones differ on purpose: two share a format, one has 48000 Hz, and notes.mp3 is plain text
    // under an audio name.
    static void SetUpTestSuite() {
        startApp("manual");
        fixtures = new QTemporaryDir;
        ASSERT_TRUE(test::makeTone(at("ten.wav"), 440, 10.0));
        ASSERT_TRUE(test::makeTone(at("ten b.flac"), 330, 10.0));
        ASSERT_TRUE(test::makeTone(at("hundred.flac"), 440, 100.0));
        ASSERT_TRUE(test::makeTone(at("three48k.wav"), 440, 3.0, 48000));
        ASSERT_TRUE(test::makeTone(at("half.flac"), 440, 0.5));
        QFile f(at("notes.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shopping list: milk, eggs\n");
    }
    static void TearDownTestSuite() { delete fixtures; }
    static QString at(const char* name) { return fixtures->filePath(QString::fromUtf8(name)); }

    // Pulls `seconds` of output through the graph, then lets queued main-thread work run: a song end
    // comes from the completion thread, so the checks that none came give it that turn.
    std::vector<float> advance(double seconds) {
        audio::AudioEngine& engine = host::MainWindow::audioEngine();
        // The format is read on each call because playing another file can change it. At 44100 Hz,
        // 0.5 s is 22050 frames, and with two channels the buffer holds 44100 samples.
        const auto frames = size_t(std::llround(seconds * engine.format().sampleRate));
        std::vector<float> out(frames * size_t(engine.format().channels));
        // The buffer starts as zeros, so a stopped engine gives back silence of the requested
        // length instead of an error.
        if (engine.isRunning()) engine.renderOffline(out.data(), frames);
        spin(10);
        return out;
    }
    double position() { return call(QStringLiteral("trackPosition")).value.toDouble(); }
    MethodReply play(const char* name) { return call(QStringLiteral("playWithLocalPath"), pathArg(at(name))); }
    // Takes a QVariant so that a test can choose whether the seconds travel as an integer or as a
    // real.
    MethodReply seek(const QVariant& seconds) {
        return call(QStringLiteral("seek"), QVariantMap{{QStringLiteral("seconds"), seconds}});
    }

    static inline QTemporaryDir* fixtures = nullptr;
};

TEST_F(TransportTest, MissingOrMistypedArgumentsGiveTheMethodsError) {
    struct Case {
        const char* method;
        const char* message;
    } cases[] = {{"playWithLocalPath", "Missing path"},
                 {"setSource", "Missing path"},
                 {"setVolume", "Missing volume"},
                 {"setPitch", "Missing pitch"},
                 {"seek", "Missing seconds"}};
    // Runs parallel to `cases`: entry i is the key that method i reads, so both lists must be
    // changed together.
    const char* keys[] = {"path", "path", "volume", "pitch", "seconds"};
    int i = 0;
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(keys[i++]);
        // Four ways to go wrong: no arguments at all, an empty map, the right key holding a list,
        // and a map with just a foreign key. They must all give the same code and message.
        for (const QVariant& args : {QVariant(), QVariant(QVariantMap{}), QVariant(QVariantMap{{key, QVariantList{}}}),
                                     QVariant(QVariantMap{{QStringLiteral("other"), 1}})}) {
            const MethodReply r = call(QString::fromLatin1(c.method), args);
            ASSERT_TRUE(r.isError()) << c.method;
            EXPECT_EQ(r.code, QStringLiteral("INVALID_ARGUMENTS"));
            EXPECT_EQ(r.message, QString::fromLatin1(c.message));
            EXPECT_FALSE(r.details.isValid());
        }
    }
    // audioDuration never errs: no path is 0.0
    const MethodReply d = call(QStringLiteral("audioDuration"));
    ASSERT_TRUE(d.isSuccess());
    EXPECT_EQ(d.value.toDouble(), 0.0);
    // Method names are matched with their case, and songEnded is a call the host makes to the app,
    // not one it answers.
    for (const char* name : {"noSuchMethod", "songEnded", "PlayWithLocalPath", "fetchalbumartwork"})
        EXPECT_TRUE(call(QString::fromLatin1(name)).isNotImplemented()) << name;
    // numbers given as integers are accepted where reals are expected
    EXPECT_EQ(call(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), 1}}).value.toString(),
              QStringLiteral("ok"));
}

TEST_F(TransportTest, EveryExtensionPlaysAndReportsItsDuration) {
    for (const test::ExtensionCase& c : test::audioExtensions()) {
        SCOPED_TRACE(c.ext);
        const QString path = fixtures->filePath(QStringLiteral("two.") + QLatin1String(c.ext));
        ASSERT_TRUE(test::makeTone(path, 440, 2.0));
        const MethodReply r = call(QStringLiteral("audioDuration"), pathArg(path));
        ASSERT_TRUE(r.isSuccess());
        // The type is checked as well as the value, since an integer 2 would pass the comparison
        // below but is not the real number the app is promised.
        EXPECT_EQ(r.value.typeId(), QMetaType::Double);
        EXPECT_NEAR(r.value.toDouble(), 2.0, 0.06);

        ASSERT_EQ(call(QStringLiteral("playWithLocalPath"), pathArg(path)).value, QVariant(true));
        const std::vector<float> out = advance(1.0);
        EXPECT_NEAR(position(), 1.0, 0.01);
        // Measures the second half of the rendered second, so a short silence at the start of a
        // decoded file does not pull the level down.
        EXPECT_GT(test::rms(out, out.size() / 2, out.size()), 0.05);  // sound, not silence
    }
    // Text under an audio name and a missing file are both answered with 0.0, not with an error
    // reply.
    EXPECT_EQ(call(QStringLiteral("audioDuration"), pathArg(at("notes.mp3"))).value.toDouble(), 0.0);
    EXPECT_EQ(call(QStringLiteral("audioDuration"), pathArg(at("gone.mp3"))).value.toDouble(), 0.0);
}

TEST_F(TransportTest, AFileThatIsNotAudioRepliesErrorAndTheNextGoodFilePlays) {
    // A good song is playing first, so the test also shows that a failed open stops it rather than
    // letting it run on.
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    advance(0.5);
    testing::internal::CaptureStdout();
    const MethodReply bad = play("notes.mp3");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad.value.toString(), QStringLiteral("error"));
    // rfind with position 0 can match just at the start, so 0 means the output begins with this
    // text.
    EXPECT_EQ(console.rfind("Error playing audio file: ", 0), 0u) << console;
    EXPECT_TRUE(host::MainWindow::playerNode().isStopped());
    EXPECT_TRUE(window->playerInterrupted());
    // About 9.5 s of the first song were left, so 12 s would have carried it past its end had it
    // not been stopped.
    advance(12);  // the stopped song must not report an end
    EXPECT_EQ(songEnded, 0);

    ASSERT_EQ(play("ten b.flac").value, QVariant(true));
    advance(1.0);
    EXPECT_NEAR(position(), 1.0, 0.01);
}

TEST_F(TransportTest, PauseHoldsTheEndBackAndResumeGoesOnFromThePausePosition) {
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    advance(2.0);
    EXPECT_NEAR(position(), 2.0, 0.01);
    EXPECT_EQ(call(QStringLiteral("pause")).value.toString(), QStringLiteral("paused"));
    // Longer than the 8 s that remain, so a pause that let the song run on would show up as an end
    // and as a moved position.
    advance(15.0);
    EXPECT_EQ(songEnded, 0);
    EXPECT_NEAR(position(), 2.0, 0.01);
    // A seek is refused while paused, and the pause position must survive it because resume starts
    // from there.
    EXPECT_EQ(seek(5).value.toString(), QStringLiteral("not_playing"));
    EXPECT_NEAR(position(), 2.0, 0.01);

    EXPECT_EQ(call(QStringLiteral("resume")).value.toString(), QStringLiteral("playing"));
    const std::vector<float> out = advance(1.0);
    EXPECT_NEAR(position(), 3.0, 0.01);
    EXPECT_GT(test::rms(out, 0, out.size()), 0.05);  // sound right away, no gap
    // 2 s before the pause, 1 s after it and these 7.5 s make 10.5 s, just past the end of the
    // ten-second tone.
    advance(7.5);
    EXPECT_TRUE(waitFor([&] { return songEnded == 1; }));
    // The end of a song clears the start offset, so the next one does not inherit a position.
    EXPECT_FLOAT_EQ(window->startTime(), 0.0f);
}

TEST_F(TransportTest, SeekPlaysOnFromTheNewPosition) {
    ASSERT_EQ(play("hundred.flac").value, QVariant(true));
    advance(1.0);
    EXPECT_EQ(seek(90).value.toString(), QStringLiteral("PlayAt Done"));
    // The start time holds the seek target and the position counts on from it: 90 s plus 5 s
    // rendered gives 95 s.
    EXPECT_FLOAT_EQ(window->startTime(), 90.0f);
    advance(5.0);
    EXPECT_NEAR(position(), 95.0, 0.01);
    EXPECT_EQ(songEnded, 0);
    // a real is accepted as well as an integer
    EXPECT_EQ(seek(42.0).value.toString(), QStringLiteral("PlayAt Done"));
    advance(0.5);
    EXPECT_NEAR(position(), 42.5, 0.01);
}

TEST_F(TransportTest, SeekToTheLastThousandFramesOrPastTheEndEndsTheSong) {
    // At 44100 Hz, 99.99 s leaves 441 of the song's frames, under the limit of 1000; 100 leaves
    // none and 250 lies beyond the end. All three must report the end once, as a song played out
    // does, and not leave the app waiting.
    for (const QVariant& at : {QVariant(99.99), QVariant(100), QVariant(250)}) {
        // The counter belongs to the whole test, so it is cleared for each of the three songs.
        songEnded = 0;
        ASSERT_EQ(play("hundred.flac").value, QVariant(true));
        advance(1.0);
        EXPECT_EQ(seek(at).value.toString(), QStringLiteral("frames to play below 1000"))
            << at.toString().toStdString();
        EXPECT_TRUE(waitFor([&] { return songEnded == 1; })) << at.toString().toStdString();
    }
}

TEST_F(TransportTest, PitchChangesWhilePlayingNeitherEndNorMoveTheSong) {
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    advance(1.0);
    const MethodReply r = call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), -31.767}});
    EXPECT_EQ(r.value.toString(), QStringLiteral("-31.767"));
    // The flag would be set if the change had been made by stopping and restarting the player.
    EXPECT_FALSE(window->playerInterrupted());
    std::vector<float> out = advance(2.0);
    EXPECT_NEAR(position(), 3.0, 0.01);
    // The output is interleaved in two channels, so the even samples are the left one: 2 s give
    // 88200 frames.
    std::vector<float> left(out.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = out[i * 2];
    // heard at once: the second after the change is already at 432 Hz, and never silent
    const double hz = test::measureFrequency(left, 44100, 44100 / 4, left.size());
    // The target is 432.0 Hz, and the tolerance of 1 cent is about 0.25 Hz there.
    EXPECT_NEAR(test::centsBetween(hz, 440.0 * std::pow(2.0, -31.767 / 1200.0)), 0.0, 1.0);
    // Short blocks catch a dropout that the level of the whole buffer would hide. The check covers
    // 86 full blocks, from the first frame after the change; the last 136 frames do not fill a
    // block.
    for (size_t block = 0; block + 1024 <= left.size(); block += 1024)
        ASSERT_GT(test::rms(left, block, block + 1024), 0.05) << "gap at frame " << block;
    EXPECT_EQ(call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), 48}}).value.toString(),
              QStringLiteral("48.0"));
    // Brings the song to 4 of its 10 s, so an end reported here could come just from the pitch
    // changes.
    advance(1.0);
    EXPECT_EQ(songEnded, 0);
}

TEST_F(TransportTest, TheWindowKeepsRunningWhileAFileOpensAndLaterCallsWaitTheirTurn) {
    // A named pipe opens only once a writer arrives: an open on the main thread would hang it.
    // (FLAC, whose header gives the length, so the pipe is read once.)
    const QString fifo = dir.filePath(QStringLiteral("slow.flac"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile source(at("half.flac"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Read before the thread starts, so the writer has nothing left to do but open the pipe and
    // write.
    const QByteArray bytes = source.readAll();
    // Set by the main thread and polled by the writer, hence atomic.
    std::atomic<bool> loopRan{false};
    std::thread writer([&] {
        // Holds the file back until the main event loop has had a turn. The limit of 500 * 10 ms =
        // 5 s lets the test fail instead of hanging if the main thread is stuck in the open.
        for (int i = 0; i < 500 && !loopRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFile out(fifo);
        if (out.open(QIODevice::WriteOnly)) out.write(bytes);
    });
    QStringList replies;
    // Starts at -1, so a timer that did not run cannot be mistaken for one that found no replies.
    int repliesWhenLoopRan = -1;
    const auto note = [&](const char* what) {
        return [&replies, what](const MethodReply& r) {
            replies << QString::fromLatin1(what) + QLatin1Char('=') + r.value.toString();
        };
    };
    // The three calls are sent without waiting for replies. Pause and volume could be answered at
    // once, so their order in `replies` shows that they queue behind the slow open.
    app->invokeMethod(QStringLiteral("playWithLocalPath"), pathArg(fifo), note("play"));
    app->invokeMethod(QStringLiteral("pause"), {}, note("pause"));
    app->invokeMethod(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), 1.0}}, note("volume"));
    // Runs on the first free turn of the event loop. With the pipe still unwritten, no reply may
    // have come by then, not even for the two quick calls.
    QTimer::singleShot(0, [&] {
        repliesWhenLoopRan = int(replies.size());
        loopRan = true;
    });
    EXPECT_TRUE(waitFor([&] { return replies.size() == 3; }, 10000));
    // An EXPECT above, not an ASSERT, makes sure this line is reached: destroying a thread that
    // was not joined would end the program.
    writer.join();
    EXPECT_EQ(repliesWhenLoopRan, 0);
    EXPECT_EQ(replies,
              (QStringList{QStringLiteral("play=true"), QStringLiteral("pause=paused"), QStringLiteral("volume=ok")}));
}

TEST_F(TransportTest, PitchValuesOutsideTheShiftersRangeAreRefusedOrClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values that are not finite are refused, while finite ones are clamped to -2400..2400 cents.
    // 2^40 checks that a 64-bit integer is clamped too and does not wrap, and -2400 that the limit
    // itself is accepted.
    struct Case {
        QVariant pitch;
        const char* reply;  // null: refused
    } cases[] = {{std::nan(""), nullptr}, {inf, nullptr},     {-inf, nullptr},    {1e9, "2400.0"},
                 {-1e9, "-2400.0"},       {2400.5, "2400.0"}, {-2400, "-2400.0"}, {qlonglong(1) << 40, "2400.0"}};
    // A setting other than the default, so a refused value that reset the unit to 0 would be
    // noticed.
    call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), -31.767}});
    for (const Case& c : cases) {
        const MethodReply r = call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), c.pitch}});
        if (!c.reply) {
            ASSERT_TRUE(r.isError()) << c.pitch.toString().toStdString();
            EXPECT_EQ(r.code, QStringLiteral("INVALID_ARGUMENTS"));
            // a refused value leaves the unit as it was
            EXPECT_EQ(host::MainWindow::pitchLocal().pitch(), -31.767f);
        } else {
            EXPECT_EQ(r.value.toString(), QString::fromLatin1(c.reply)) << c.pitch.toString().toStdString();
            // Puts the known pitch back, so a refused value in a later case is again compared with
            // -31.767.
            call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), -31.767}});
        }
    }
}

TEST_F(TransportTest, VolumeScalesTheOutput) {
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    const std::vector<float> full = advance(1.0);
    EXPECT_EQ(call(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), 0.25}}).value.toString(),
              QStringLiteral("ok"));
    const std::vector<float> quiet = advance(1.0);
    // TearDown leaves the volume alone and the mixer is shared, so without this the following
    // tests would play at a quarter of the level.
    call(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), 1.0}});
    // Comparing two stretches of the same steady tone gives the gain itself, whatever level the
    // tone was made with.
    EXPECT_NEAR(test::rms(quiet, 0, quiet.size()) / test::rms(full, 0, full.size()), 0.25, 0.01);
}

TEST_F(TransportTest, VolumeRefusesNonNumbersAndSilencesBelowZero) {
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const MethodReply r = call(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), bad}});
        EXPECT_EQ(r.code, QStringLiteral("INVALID_ARGUMENTS"));
        // Expects full volume because other tests restore it; a refused value must not have
        // touched the mixer.
        EXPECT_EQ(host::MainWindow::mixerNode().outputVolume(), 1.0f);
    }
    EXPECT_EQ(call(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), -0.5}}).value.toString(),
              QStringLiteral("ok"));
    // A negative volume is accepted and acts as 0: the samples must be exactly zero, not a quiet
    // tone with its phase turned.
    const std::vector<float> silent = advance(0.5);
    call(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("volume"), 1.0}});
    EXPECT_EQ(test::rms(silent, 0, silent.size()), 0.0);
}

TEST_F(TransportTest, TheGraphIsReconnectedOnlyWhenRateOrChannelsChange) {
    audio::AudioEngine& engine = host::MainWindow::audioEngine();
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    // Counted from here because the engine is shared and earlier tests have already connected it.
    // The first play may itself reconnect, so it comes before the reading.
    const int connects = engine.connectCount();
    ASSERT_EQ(play("ten b.flac").value, QVariant(true));
    // The second file differs in container and pitch but not in rate or channels, so the graph
    // stays as it is.
    EXPECT_EQ(engine.connectCount(), connects);
    EXPECT_TRUE(engine.isRunning());
    ASSERT_EQ(play("three48k.wav").value, QVariant(true));
    EXPECT_EQ(engine.connectCount(), connects + 1);
    EXPECT_EQ(engine.format().sampleRate, 48000.0);
    EXPECT_TRUE(engine.isRunning());
    // setSource prepares the graph without playing
    EXPECT_EQ(call(QStringLiteral("setSource"), pathArg(at("ten.wav"))).value, QVariant(true));
    // Going back from 48000 Hz to the first file's rate is a second change, which is made although
    // nothing is played.
    EXPECT_EQ(engine.connectCount(), connects + 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(QStringLiteral("setSource"), pathArg(at("notes.mp3"))).value, QVariant(false));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Error pre-loading audio file: ", 0), 0u);
}

TEST_F(TransportTest, StopSilencesEverythingUntilTheNextStart) {
    ASSERT_EQ(play("ten.wav").value, QVariant(true));
    advance(1.0);
    EXPECT_EQ(call(QStringLiteral("stop")).value.toString(), QStringLiteral("stopped"));
    EXPECT_FALSE(host::MainWindow::audioEngine().isRunning());
    EXPECT_EQ(position(), 0.0);
    EXPECT_EQ(call(QStringLiteral("resume")).value.toString(), QStringLiteral("playing"));
    const std::vector<float> out = advance(1.0);
    // Resume answers "playing" even with no song loaded, but after a stop it must not bring the
    // old one back: the output is exactly zero.
    EXPECT_EQ(test::rms(out, 0, out.size()), 0.0);
    // The stopped song had 9 s left, so an end that was still pending would have come within these
    // 11 s.
    advance(11.0);
    EXPECT_EQ(songEnded, 0);
}

}  // namespace
