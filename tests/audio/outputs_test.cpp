/*
 * Tests where the sound goes: into a capture file, to an output that loses its device, and through
 * the command-line retuning tool. The engine tests build the same graph of player, mixer and pitch
 * unit, attach it, connect it with a format and only then start the engine. What was played is
 * judged by decoding the written file and measuring its pitch, not by looking inside the graph.
 * The tool is run as a separate process and judged by its exit code, its two output streams and
 * the file it leaves.
 */
#include "audio/audio_engine.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <utility>
#include <chrono>
#include <thread>

using namespace harmora;

namespace {

TEST(CaptureOutput, WritesExactlyWhatIsPlayedToAWavFile) {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.flac"));
    ASSERT_TRUE(test::makeTone(tone, 440, 1.0, 48000, 1));
    const std::string wav = dir.filePath(QStringLiteral("heard.wav")).toStdString();
    {
        // The inner scope destroys the engine and its output before the WAV is decoded below, so
        // nothing is still writing to the file.
        audio::PlayerNode player;
        audio::MixerNode mixer;
        audio::TimePitchUnit pitch;
        audio::AudioEngine engine(audio::makeCaptureOutput(wav, 8.0));
        engine.attach(player, mixer, pitch);
        auto file = audio::AudioFile::open(tone.toStdString());
        pitch.setPitch(48.0f);
        engine.connect(file->processingFormat());
        engine.start();
        // Atomic because the completion callback may run on another thread than the loop that
        // polls it.
        std::atomic<bool> ended{false};
        player.scheduleFile(file, [&] { ended = true; });
        player.play();
        // Bounds the wait, so playback that never ends fails the test after 20 seconds and does
        // not hang the whole run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(ended);
        engine.stop();
    }
    const test::Decoded heard = test::decodeFile(wav);
    EXPECT_EQ(heard.sampleRate, 48000);
    EXPECT_EQ(heard.channels, 1);
    EXPECT_GE(heard.frames(), 48000u);  // the whole song, then the silence the output kept pulling
    // Measuring starts 4800 frames in, 0.1 s at 48000 Hz, to leave out the start of the tone. A
    // shift of 48 cents should turn 440 Hz into 440 * 2^0.04, about 452.4 Hz.
    const double hz = test::measureFrequency(heard.samples, 48000, 4800, 43200);
    EXPECT_NEAR(test::centsBetween(hz, 440.0 * std::pow(2.0, 48.0 / 1200.0)), 0.0, 0.5);
}

// An output whose device can be unplugged by the test.
class UnpluggableOutput : public audio::AudioOutput {
public:
    void start(const audio::AudioFormat&, audio::RenderCallback&) override {
        ++starts;
        running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    // Reading the loss also consumes it. With lost unset the second exchange is skipped and
    // running stays as it was. With lost set both flags are cleared, and the result is true only
    // if the output was running, so a second call returns false.
    bool takeDeviceLost() override { return std::exchange(lost, false) && std::exchange(running, false); }
    std::string name() const override { return "unpluggable"; }
    int starts = 0;
    bool running = false;
    bool lost = false;
};

TEST(DeviceChange, ALostDeviceStopsTheEngineAndRaisesTheNoticeOnce) {
    auto owned = std::make_unique<UnpluggableOutput>();
    // The engine takes ownership below. This pointer stays valid as long as the engine does and
    // lets the test unplug the device.
    UnpluggableOutput* out = owned.get();
    audio::PlayerNode player;
    audio::MixerNode mixer;
    audio::TimePitchUnit pitch;
    audio::AudioEngine engine(std::move(owned));
    engine.attach(player, mixer, pitch);
    engine.connect({44100, 2});
    int notices = 0;
    engine.setConfigurationChangeHandler([&] {
        ++notices;
        // The restart happens inside the notice, so the engine must already count as stopped when
        // it calls the handler. Together with the first start this makes two.
        engine.start();  // what the window does: the same graph on the new default device
    });
    engine.start();
    // A poll with a healthy device must stay silent.
    engine.pollDevice();
    EXPECT_EQ(notices, 0);
    out->lost = true;
    engine.pollDevice();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(out->starts, 2);
    // The loss was consumed by the poll before, so the restarted engine gets no second notice.
    engine.pollDevice();
    EXPECT_EQ(notices, 1);
}

// An unknown word and a capture without a path both throw. A valid choice returns an output whose
// name is the very string it was chosen by.
TEST(OutputChoice, UnknownChoicesAreRejected) {
    EXPECT_THROW(audio::makeOutput("speakers"), audio::AudioError);
    EXPECT_THROW(audio::makeOutput("capture:"), audio::AudioError);
    EXPECT_EQ(audio::makeOutput("null")->name(), "null");
    EXPECT_EQ(audio::makeOutput("capture:/tmp/x.wav")->name(), "capture:/tmp/x.wav");
}

// The retuning tool, as a user runs it.
class RenderTool : public ::testing::Test {
protected:
    struct Result {
        int code;
        QString out, err;
    };
    // Runs the built tool and waits up to two minutes. The arguments go over as a list without a
    // shell, so the space in "in put.mp3" needs no quoting.
    static Result render(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(HARMORA_RENDER_PATH), args);
        p.waitForFinished(120000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QTemporaryDir dir;
};

TEST_F(RenderTool, RetunesAFileToTheChosenFrequency) {
    const QString in = dir.filePath(QStringLiteral("in put.mp3"));
    ASSERT_TRUE(test::makeTone(in, 440, 3.0));
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    const Result r = render({QStringLiteral("--frequency"), QStringLiteral("528"), in, out});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Success is silent on both streams, so a script can treat any output as a problem.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.isEmpty());
    const test::Decoded original = test::decodeFile(in.toStdString());
    const test::Decoded shifted = test::decodeFile(out.toStdString());
    // Retuning changes the pitch but not the length, so the frame counts must agree exactly.
    EXPECT_EQ(shifted.frames(), original.frames());
    EXPECT_EQ(shifted.channels, original.channels);
    EXPECT_EQ(shifted.sampleRate, original.sampleRate);
    const std::vector<float> left = shifted.channel(0);
    // 528 is the chosen tuning, not the pitch of the result: the tone moves by 15.667 cents, from
    // 440 to about 444.0 Hz. Measuring starts half a second in, 22050 frames at 44100 Hz.
    EXPECT_NEAR(test::centsBetween(test::measureFrequency(left, 44100, 22050, left.size() - 22050),
                                   440.0 * std::pow(2.0, 15.667 / 1200.0)),
                0.0, 0.1);
}

TEST_F(RenderTool, BadInputGivesOneLineAndExitCodeTwo) {
    const QString in = dir.filePath(QStringLiteral("in.wav"));
    ASSERT_TRUE(test::makeTone(in, 440, 0.5));
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    // In order: a frequency that is not on offer, cents that are not a number, an input that does
    // not exist, an output folder that does not exist, and a missing output argument.
    const QList<QStringList> cases = {
        {QStringLiteral("--frequency"), QStringLiteral("443"), in, out},
        {QStringLiteral("--cents"), QStringLiteral("many"), in, out},
        {dir.filePath(QStringLiteral("missing.wav")), out},
        {in, dir.filePath(QStringLiteral("no/such/folder/out.wav"))},
        {in},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Result r = render(args);
        EXPECT_EQ(r.code, 2);
        // Exactly one newline means one complete line, with no usage text or trace after it.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("harmora-render: ")));
        // The path is shared by the cases, so it also shows that none of the earlier ones left a
        // partial file behind.
        EXPECT_FALSE(QFile::exists(out));
    }
}

}  // namespace
