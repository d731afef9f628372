#pragma once
// How far a recording's own concert pitch lies from A = 440 Hz equal temperament, in cents.
//
// Sinusoidal peaks are taken from overlapping spectra (a Gaussian window, whose log-magnitude peak
// is a parabola, so the interpolated frequency is near exact), kept only when their shape is that
// of a steady partial, and their deviations from the nearest equal-tempered semitone are gathered
// in a circular histogram weighted by loudness. The estimate is the histogram's mode. It is only
// given when enough weight agrees on it across more than one note name: noise, speech and drums
// spread over the circle or sit on a single pitch, and are reported as unknown.
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace harmora::audio {

struct TuningEstimate {
    std::optional<double> cents;  // -50..50; none when the material does not tell
    double confidence = 0.0;      // 0..1: the share of tonal weight that agrees, beyond chance
};

// Fed mono blocks of any size, in order; cheap to keep and to ask at any time.
class TuningAnalyzer {
public:
    explicit TuningAnalyzer(double sampleRate);
    ~TuningAnalyzer();
    TuningAnalyzer(const TuningAnalyzer&) = delete;
    TuningAnalyzer& operator=(const TuningAnalyzer&) = delete;

    void add(const float* mono, size_t frames);
    TuningEstimate result() const;
    // Seconds of audio whose spectra were taken so far.
    double analysedSeconds() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Estimates from mono samples.
TuningEstimate estimateTuning(const float* mono, size_t frames, double sampleRate);

// Enough of a song to read its tuning; decoding it is most of the cost.
inline constexpr double kTuningSeconds = 20.0;

// Decodes at most `seconds` of `path` from `startSeconds` on (channels mixed) and estimates them.
// Throws AudioError when the file cannot be read.
TuningEstimate estimateFileTuning(const std::string& path, double seconds = kTuningSeconds, double startSeconds = 0.0);

// The reference frequency of A that `cents` describes (440 Hz when unknown).
inline double referenceHz(const std::optional<double>& cents) {
    return cents ? 440.0 * std::exp2(*cents / 1200.0) : 440.0;
}

}  // namespace harmora::audio
