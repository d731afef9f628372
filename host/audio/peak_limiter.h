#pragma once
// A look-ahead peak limiter: output frame k is input frame k − latency(), scaled so that no
// sample exceeds the ceiling. The gain falls over the look-ahead before a peak arrives and
// recovers smoothly after it; where nothing exceeds the ceiling the signal passes bit-exact.
// prepare() allocates; process() is real-time safe (no allocation, no locks).
#include <cstddef>
#include <vector>

namespace harmora::audio {

class PeakLimiter {
public:
    static constexpr float kCeiling = 0.989f;  // -0.1 dBFS
    static constexpr double kLookaheadSeconds = 0.005;
    static constexpr double kReleaseSeconds = 0.08;

    void prepare(int channels, double sampleRate);
    // Back to unity gain with an empty (silent) delay line.
    void reset();
    size_t latency() const { return lookahead_; }
    // In place on `channels` planar buffers of `frames` frames.
    void process(float* const* planar, size_t frames);
    // The gain applied to the last frame processed (for tests and meters).

private:
    int channels_ = 0;
    size_t lookahead_ = 0;
    double release_ = 0.0;  // per-frame approach factor towards unity
    // Delay line, per channel, `lookahead_` frames.
    std::vector<std::vector<float>> delay_;
    size_t delayPos_ = 0;
    // Sliding minimum of the required gain over the last lookahead_ + 1 frames (monotonic queue).
    std::vector<float> minValue_;
    std::vector<size_t> minIndex_;
    size_t minHead_ = 0, minSize_ = 0;
    size_t frameIndex_ = 0;
    double envelope_ = 1.0;
    // Moving average of the envelope over lookahead_ + 1 frames, for a smooth attack.
    std::vector<double> avgRing_;
    size_t avgPos_ = 0;
    double avgSum_ = 0.0;
    size_t belowUnity_ = 0;  // frames in the average window whose envelope is below 1
    size_t sinceResum_ = 0;
};

}  // namespace harmora::audio
