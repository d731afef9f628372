#include "audio/audio_engine.h"
#include "audio/offline_render.h"
#include "tuning/tuning.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <optional>

using namespace harmora;

namespace {

class RetuneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        tone = dir->filePath(QStringLiteral("a440.wav"));
        ASSERT_TRUE(test::makeTone(tone, 440.0, 4.0));
    }
    static void TearDownTestSuite() { delete dir; }

    static std::vector<float> render(double cents, size_t& frames) {
        std::vector<float> out;
        frames = size_t(
            audio::renderFileOffline(audio::AudioFile::open(tone.toStdString()), cents, [&](const float* d, size_t n) {
                out.insert(out.end(), d, d + n * 2);
                return true;
            }));
        return out;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString tone;
};

TEST_F(RetuneTest, EveryFrequencyComesOutWithinATenthOfACentAndTheSameLength) {
    const test::Decoded in = test::decodeFile(tone.toStdString());
    for (size_t i = 0; i < kFrequencies.size(); ++i) {
        SCOPED_TRACE(kFrequencies[i]);
        size_t frames = 0;
        test::Decoded out;
        out.sampleRate = 44100;
        out.channels = 2;
        out.samples = render(kPitchShiftCents[i], frames);
        EXPECT_EQ(frames, in.frames());
        const std::vector<float> left = out.channel(0);
        // skip the edges, where the shifter ramps in and out
        const double hz = test::measureFrequency(left, 44100, 22050, left.size() - 22050);
        const double expected = 440.0 * std::pow(2.0, kPitchShiftCents[i] / 1200.0);
        EXPECT_NEAR(test::centsBetween(hz, expected), 0.0, 0.1) << "measured " << hz << " Hz";
        // and nothing was dropped: the level holds through the middle
        EXPECT_NEAR(test::rms(left, 22050, left.size() - 22050), test::rms(in.channel(0), 22050, in.frames() - 22050),
                    0.05);
    }
}

TEST_F(RetuneTest, NoShiftIsTheInputUnchanged) {
    const test::Decoded in = test::decodeFile(tone.toStdString());
    size_t frames = 0;
    const std::vector<float> out = render(0.0, frames);
    ASSERT_EQ(out.size(), in.samples.size());
    EXPECT_EQ(out, in.samples);
}

TEST_F(RetuneTest, TheDefaultQualityKeepsTheStereoImage) {
    // Low partials shared by both channels (mid) and others in one channel only (side), as a
    // bass line under a panned part.
    const QString probe = dir->filePath(QStringLiteral("stereo.wav"));
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i",
                                 "aevalsrc=0.3*sin(2*PI*82.4*t)+0.2*sin(2*PI*164.8*t)+0.2*sin(2*PI*523.3*t)"
                                 "|0.3*sin(2*PI*82.4*t)+0.2*sin(2*PI*164.8*t)+0.15*sin(2*PI*659.3*t):s=44100:d=4",
                                 "-c:a", "pcm_f32le", probe}));
    const auto sideOverMidDb = [](const std::vector<float>& x) {
        double m = 0, s = 0;
        for (size_t i = 2 * 22050; i + 2 * 22050 < x.size(); i += 2) {
            m += double(x[i] + x[i + 1]) * (x[i] + x[i + 1]);
            s += double(x[i] - x[i + 1]) * (x[i] - x[i + 1]);
        }
        return 10 * std::log10(s / m);
    };
    std::vector<float> out;
    audio::renderFileOffline(audio::AudioFile::open(probe.toStdString()), -31.767, [&](const float* d, size_t n) {
        out.insert(out.end(), d, d + n * 2);
        return true;
    });
    const test::Decoded in = test::decodeFile(probe.toStdString());
    EXPECT_NEAR(sideOverMidDb(out), sideOverMidDb(in.samples), 0.5);
}

TEST_F(RetuneTest, ShiftedOutputIsAlignedWithTheInput) {
    // A click at 1.0 s must come out at 1.0 s: the shifter's delay is compensated.
    const QString click = dir->filePath(QStringLiteral("click.wav"));
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=if(between(n\\,44100\\,44163)\\,0.9\\,0):s=44100:d=2",
                                 "-ac", "1", "-c:a", "pcm_f32le", click}));
    std::vector<float> out;
    audio::renderFileOffline(audio::AudioFile::open(click.toStdString()), -31.767, [&](const float* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
    });
    ASSERT_EQ(out.size(), 88200u);
    size_t peak = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
    EXPECT_NEAR(double(peak), 44131.0, 256.0);
}

}  // namespace

namespace {

// The largest step between neighbouring samples: a click shows as a step far above a sine's.
double largestStep(const std::vector<float>& x, size_t from, size_t to) {
    double m = 0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        m = std::max(m, double(std::fabs(x[i] - x[i - 1])));
    return m;
}

TEST_F(RetuneTest, PitchChangesWhilePlayingMakeNoClick) {
    audio::PlayerNode player;
    audio::MixerNode mixer;
    audio::TimePitchUnit pitch;
    audio::AudioEngine engine(nullptr);
    engine.attach(player, mixer, pitch);
    auto file = audio::AudioFile::open(tone.toStdString());
    engine.connect(file->processingFormat());
    engine.start();
    player.scheduleFile(file, {});
    player.play();
    std::vector<float> left;
    auto renderSeconds = [&](double s) {
        std::vector<float> buf(size_t(s * 44100) * 2);
        engine.renderOffline(buf.data(), buf.size() / 2);
        for (size_t i = 0; i < buf.size(); i += 2) left.push_back(buf[i]);
    };
    // 0 → shifted → shifted again → back to 0: every kind of change
    const double steps[] = {48.0, -97.1, 0.0};
    renderSeconds(0.5);
    const double steady = largestStep(left, 4410, left.size());
    for (double cents : steps) {
        const size_t at = left.size();
        pitch.setPitch(float(cents));
        renderSeconds(0.5);
        EXPECT_LT(largestStep(left, at, left.size()), steady * 1.5) << "change to " << cents << " cents";
    }
    player.stop();
}

}  // namespace

// The shift a song plays with: matching on or off, its tuning known or not, at several frequencies.
TEST(SongShift, MatchingTakesTheSongsOwnReferenceOffTheFixedShift) {
    const int at440 = harmora::kDefaultFrequencyIndex, at432 = 4, at528 = 6;
    const struct {
        int frequency;
        std::optional<double> song;
        bool match;
        double expected;
    } cases[] = {
        {at440, std::nullopt, false, 0.0},
        {at440, 11.7, false, 0.0},   // off: the fixed shift, whatever the song
        {at440, 11.7, true, -11.7},  // on: 440 corrects the song to true 440
        {at432, 11.7, true, -31.767 - 11.7},
        {at432, -20.0, true, -31.767 + 20.0},
        {at432, std::nullopt, true, -31.767},  // unknown: the fixed shift
        {at432, 11.7, false, -31.767},
        {at528, 3.0, true, 15.667 - 3.0},
        {-1, 5.0, true, -5.0},  // an index out of range is 440
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frequency " << c.frequency << " match " << c.match);
        EXPECT_DOUBLE_EQ(harmora::songShiftCents(c.frequency, c.song, c.match), c.expected);
    }
    // 440 without matching stays an exact zero: the engine then passes the music through untouched.
    EXPECT_EQ(harmora::songShiftCents(at440, 23.0, false), 0.0);
}
