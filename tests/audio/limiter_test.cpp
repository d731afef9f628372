// The peak limiter on its own, and the retuned graph around it: retuning a loud master must
// never push samples past full scale, while quiet passages and the unshifted path stay untouched.
#include "audio/offline_render.h"
#include "audio/peak_limiter.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace harmora;
using audio::PeakLimiter;

namespace {

float peakOf(const std::vector<float>& x, size_t from = 0) {
    float m = 0;
    for (size_t i = from; i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

std::vector<float> limit(std::vector<float> mono, PeakLimiter& lim) {
    float* planes[1] = {mono.data()};
    lim.process(planes, mono.size());
    return mono;
}

TEST(PeakLimiterTest, NothingPassesTheCeilingAndTheDelayIsTheLookahead) {
    const double rate = 44100;
    struct Case {
        const char* name;
        std::function<float(size_t)> at;
    } cases[] = {
        {"sine at +6 dB", [&](size_t i) { return float(2.0 * std::sin(2 * M_PI * 440 * double(i) / rate)); }},
        {"full-scale square", [](size_t i) { return (i / 50) % 2 ? 1.0f : -1.0f; }},
        {"lone spike", [](size_t i) { return i == 10000 ? 4.0f : 0.1f; }},
        {"bursts", [&](size_t i) { return float((i / 3000) % 2 ? 1.6 : 0.3) * float(std::sin(0.05 * double(i))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeakLimiter lim;
        lim.prepare(1, rate);
        std::vector<float> in(44100);
        for (size_t i = 0; i < in.size(); ++i) in[i] = c.at(i);
        const std::vector<float> out = limit(in, lim);
        EXPECT_LE(peakOf(out), PeakLimiter::kCeiling);
        EXPECT_GT(peakOf(out), PeakLimiter::kCeiling * 0.9f);  // limited, not muted
    }
    // the spike comes out exactly one look-ahead later
    PeakLimiter lim;
    lim.prepare(1, rate);
    std::vector<float> spike(4096, 0.0f);
    spike[1000] = 3.0f;
    const std::vector<float> out = limit(spike, lim);
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), long(1000 + lim.latency()));
    EXPECT_EQ(lim.latency(), size_t(std::lround(rate * PeakLimiter::kLookaheadSeconds)));
}

TEST(PeakLimiterTest, BelowTheCeilingTheSignalIsOnlyDelayed) {
    PeakLimiter lim;
    lim.prepare(2, 48000);
    std::vector<float> left(60000), right(60000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.98f * float(std::sin(0.01 * double(i)));
        right[i] = -0.5f * float(std::cos(0.003 * double(i)));
    }
    // a loud burst first, so the gain has to come all the way back to exactly 1
    for (size_t i = 0; i < 2000; ++i) left[i] *= 3.0f;
    std::vector<float> l = left, r = right;
    float* planes[2] = {l.data(), r.data()};
    lim.process(planes, l.size());
    const size_t d = lim.latency();
    for (size_t i = 48000; i < l.size(); ++i) {  // a second after the burst
        ASSERT_EQ(l[i], left[i - d]) << i;
        ASSERT_EQ(r[i], right[i - d]) << i;
    }
}

class RetunedLimiterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        // float WAV, so a 0 dBFS sine is stored exactly and nothing clips before the graph
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=sin(2*PI*440*t)|sin(2*PI*440*t):s=44100:d=3",
                                     "-c:a", "pcm_f32le", path("loud.wav")}));
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i",
                                     "aevalsrc=0.25*sin(2*PI*440*t)+0.1*sin(2*PI*97*t)|0.3*sin(2*PI*330*t):s=44100:d=3",
                                     "-c:a", "pcm_f32le", path("quiet.wav")}));
    }
    static void TearDownTestSuite() { delete dir; }
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }

    static std::vector<float> render(const char* name, double cents, audio::RenderSettings settings = {}) {
        std::vector<float> out;
        audio::renderFileOffline(
            audio::AudioFile::open(path(name).toStdString()), cents,
            [&](const float* d, size_t n) {
                out.insert(out.end(), d, d + n * 2);
                return true;
            },
            settings);
        return out;
    }
    static inline QTemporaryDir* dir = nullptr;
};

TEST_F(RetunedLimiterTest, AFullScaleSineRetunedStaysBelowFullScaleAtItsLoudness) {
    const std::vector<float> in = test::decodeFile(path("loud.wav").toStdString()).samples;
    const std::vector<float> unlimited = render("loud.wav", -97.1, {.limiter = false});
    const std::vector<float> limited = render("loud.wav", -97.1);
    ASSERT_EQ(limited.size(), in.size());
    // the fixture shows the fault: the shifter alone overshoots
    EXPECT_GT(peakOf(unlimited), 1.0f);
    EXPECT_LT(peakOf(limited), 1.0f);
    const size_t edge = 44100;  // away from the ramp-in and the tail
    const double inDb = 20 * std::log10(test::rms(in, edge, in.size() - edge));
    const double outDb = 20 * std::log10(test::rms(limited, edge, limited.size() - edge));
    EXPECT_NEAR(outDb, inDb, 0.2);
}

TEST_F(RetunedLimiterTest, QuietRetunedAudioAndTheUnshiftedPathAreUntouched) {
    EXPECT_EQ(render("quiet.wav", -97.1), render("quiet.wav", -97.1, {.limiter = false}));
    // at 0 cents even a full-scale file comes out bit-exact
    EXPECT_EQ(render("loud.wav", 0.0), test::decodeFile(path("loud.wav").toStdString()).samples);
}

}  // namespace
