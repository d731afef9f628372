// The estimate of a recording's own reference pitch, on generated material.
#include "audio/analysis/tuning_estimate.h"
#include "audio/audio_error.h"
#include "support/fixtures.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace harmora;

namespace {

// Sample rate in Hz for the generator and for the estimateTuning calls alike; if the two differed,
// the pitch read would shift by their ratio.
constexpr double kRate = 44100;

// Notes (semitones from A4) played one after another, each with eight harmonics falling as 1/n.
std::vector<float> notes(const std::vector<std::vector<int>>& chords, double cents, double seconds = 1.5) {
    // One slot per chord: at the default 1.5 s a slot is 66150 samples, so three chords give
    // 198450.
    std::vector<float> x(size_t(double(chords.size()) * seconds * kRate), 0.0f);
    for (size_t c = 0; c < chords.size(); ++c)
        for (int note : chords[c]) {
            // 100 cents make a semitone and 1200 an octave, so note 12 at 0 cents gives 440 * 2 =
            // 880 Hz.
            const double hz = 440.0 * std::exp2((note * 100.0 + cents) / 1200.0);
            for (size_t i = 0; i < size_t(seconds * kRate); ++i) {
                const double t = double(i) / kRate;
                double v = 0;
                // The highest note used is 12, close to 880 Hz. Its eighth harmonic is near 7 kHz,
                // well under half the sample rate, so no partial folds back to a false pitch.
                for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * hz * h * t) / h;
                // Adding mixes the notes of one chord in the same slot. The 20 ms ramp starts each
                // note from zero, as a sudden jump would spread energy over the whole spectrum.
                x[size_t(double(c) * seconds * kRate) + i] += float(0.1 * std::min(1.0, t / 0.02) * v);
            }
        }
    return x;
}

// Every entry is a whole semitone, so the cents argument is the only departure from A = 440.
const std::vector<std::vector<int>> kChords = {{0, 4, 7}, {-4, 0, 3}, {-7, -3, 0, 5}, {2, 5, 9}};

}  // namespace

TEST(TuningEstimate, ReadsTheOffsetOfTunedMaterial) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> chords;
        double cents;
    };
    // 443 Hz lies about 11.76 cents above 440 and 432 Hz about 31.77 below. The 47 cent rows stay
    // just inside half a semitone: at 50, sharp of one note and flat of the next are the same
    // pitch.
    const Case cases[] = {
        {"chords at 440", kChords, 0.0},
        {"chords at 443 Hz", kChords, 1200.0 * std::log2(443.0 / 440.0)},
        {"chords at 432 Hz", kChords, 1200.0 * std::log2(432.0 / 440.0)},
        {"chords near the top of the range", kChords, 47.0},
        {"chords near the bottom of the range", kChords, -47.0},
        {"one tone with its harmonics", {{0}, {0}, {0}}, 11.0},
        {"a tune, one note at a time", {{0}, {2}, {4}, {5}, {7}, {9}, {11}, {12}}, -23.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> x = notes(c.chords, c.cents);
        const audio::TuningEstimate e = audio::estimateTuning(x.data(), x.size(), kRate);
        // Has to stop the test on failure, because the next check dereferences the optional.
        ASSERT_TRUE(e.cents.has_value()) << "confidence " << e.confidence;
        EXPECT_NEAR(*e.cents, c.cents, 1.0);
        EXPECT_GT(e.confidence, 0.5);
    }
}

TEST(TuningEstimate, MaterialWithoutATuningIsUnknown) {
    // The fixed seed repeats the same noise on each run.
    std::mt19937 rng(3);
    std::normal_distribution<double> gauss(0, 0.1);
    std::vector<float> noise(size_t(10 * kRate));
    for (float& v : noise) v = float(gauss(rng));
    std::vector<float> sine(size_t(10 * kRate));
    // 452 Hz is about 46.6 cents above A4, yet a lone partial must not be read as an offset.
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = float(0.3 * std::sin(2 * M_PI * 452.0 * double(i) / kRate));
    const struct {
        const char* what;
        std::vector<float> x;
    } cases[] = {
        {"silence", std::vector<float>(size_t(10 * kRate), 0.0f)},
        {"white noise", noise},
        {"one pure tone: a tone off by itself, not a tuning", sine},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const audio::TuningEstimate e = audio::estimateTuning(c.x.data(), c.x.size(), kRate);
        // The streamed value is evaluated only after the check has failed, which means that it
        // exists.
        EXPECT_FALSE(e.cents.has_value()) << *e.cents;
    }
}

TEST(TuningEstimate, ReadsAFileFromItsStartOrAGivenSpan) {
    QTemporaryDir dir;
    // 6 s of silence, then a tone with harmonics at A = 446 Hz.
    const QString path = dir.filePath(QStringLiteral("late.flac"));
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i",
                                 "aevalsrc='if(gte(t,6),0.2*(sin(2*PI*446*t)+sin(4*PI*446*t)/2+sin(6*PI*446*t)/3+"
                                 "sin(8*PI*446*t)/4),0)':s=44100:d=12",
                                 "-ac", "2", path}));
    // Five seconds from the start end inside the silence; the later call covers 6.5 to 11.5 s, all
    // of it tone.
    const audio::TuningEstimate start = audio::estimateFileTuning(path.toStdString(), 5.0);
    EXPECT_FALSE(start.cents.has_value());
    const audio::TuningEstimate later = audio::estimateFileTuning(path.toStdString(), 5.0, 6.5);
    ASSERT_TRUE(later.cents.has_value());
    // The tolerance is half a cent turned into Hz, about 0.13 at 446.
    EXPECT_NEAR(audio::referenceHz(later.cents), 446.0, 446.0 * (std::exp2(0.5 / 1200) - 1));
    EXPECT_THROW(audio::estimateFileTuning(dir.filePath(QStringLiteral("missing.flac")).toStdString()),
                 audio::AudioError);
}
