/*
 * Turns the loudest sample of each frame into the gain that keeps it at the ceiling, takes the
 * minimum of those gains over a window, shapes it with a release envelope and a moving average,
 * and applies the average to delayed audio. The window is one frame longer than the delay, so when
 * a frame leaves the delay line, the envelope values being averaged all respect that frame's own
 * limit. prepare() sizes the buffers and has to come first: without it process() leaves the audio
 * untouched.
 */
#include "peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace harmora::audio {

void PeakLimiter::prepare(int channels, double sampleRate) {
    channels_ = std::max(channels, 1);
    lookahead_ = std::max<size_t>(1, size_t(std::lround(sampleRate * kLookaheadSeconds)));
    release_ = 1.0 - std::exp(-1.0 / (sampleRate * kReleaseSeconds));
    const size_t window = lookahead_ + 1;
    delay_.assign(size_t(channels_), std::vector<float>(lookahead_, 0.0f));
    // One slot more than the window, because a new entry is pushed before the expired one is
    // dropped, so window + 1 entries can exist for a moment.
    minValue_.assign(window + 1, 1.0f);
    minIndex_.assign(window + 1, 0);
    avgRing_.assign(window, 1.0);
    reset();
}

void PeakLimiter::reset() {
    for (auto& d : delay_) std::fill(d.begin(), d.end(), 0.0f);
    std::fill(avgRing_.begin(), avgRing_.end(), 1.0);
    delayPos_ = 0;
    minHead_ = minSize_ = 0;
    frameIndex_ = 0;
    envelope_ = 1.0;
    avgPos_ = 0;
    avgSum_ = double(avgRing_.size());
    belowUnity_ = 0;
    sinceResum_ = 0;
}

void PeakLimiter::process(float* const* planar, size_t frames) {
    if (delay_.empty()) return;
    const size_t window = lookahead_ + 1;
    const size_t cap = minValue_.size();
    for (size_t i = 0; i < frames; ++i) {
        float peak = 0.0f;
        for (int c = 0; c < channels_; ++c) peak = std::max(peak, std::fabs(planar[c][i]));
        // A peak of 1.978 asks for 0.989 / 1.978 = 0.5; a peak at or below the ceiling asks for 1.
        const float required = peak > kCeiling ? kCeiling / peak : 1.0f;

        // Sliding minimum: drop larger values from the back and expired ones from the front.
        while (minSize_ > 0 && minValue_[(minHead_ + minSize_ - 1) % cap] >= required) --minSize_;
        minValue_[(minHead_ + minSize_) % cap] = required;
        minIndex_[(minHead_ + minSize_) % cap] = frameIndex_;
        ++minSize_;
        // The entry just pushed has age 0, so this loop cannot empty the queue and the head stays
        // valid for the read below.
        while (frameIndex_ - minIndex_[minHead_] >= window) {
            minHead_ = (minHead_ + 1) % cap;
            --minSize_;
        }
        const float held = minValue_[minHead_];

        // Falls at once, recovers slowly; never above what the held minimum allows.
        envelope_ = held < envelope_ ? double(held) : std::min(double(held), envelope_ + (held - envelope_) * release_);
        // The last 0.001 dB of the recovery is a step nobody hears; after it the signal is exact.
        if (1.0 - envelope_ < 1e-4) envelope_ = 1.0;

        const double leaving = avgRing_[avgPos_];
        belowUnity_ -= leaving < 1.0;
        belowUnity_ += envelope_ < 1.0;
        avgSum_ += envelope_ - leaving;
        avgRing_[avgPos_] = envelope_;
        avgPos_ = (avgPos_ + 1) % window;
        if (++sinceResum_ >= window) {  // keeps the running sum from drifting
            sinceResum_ = 0;
            avgSum_ = 0.0;
            for (double v : avgRing_) avgSum_ += v;
        }
        // Counting the entries below 1 yields exactly 1.0f at rest, where a rounded sum could be
        // slightly off and alter the samples.
        const float gain = belowUnity_ == 0 ? 1.0f : float(avgSum_ / double(window));

        for (int c = 0; c < channels_; ++c) {
            float& slot = delay_[size_t(c)][delayPos_];
            const float delayed = slot;
            slot = planar[c][i];
            float y = delayed * gain;
            // Rounding in the average or the product could land a hair above the ceiling.
            if (gain != 1.0f) y = std::clamp(y, -kCeiling, kCeiling);
            planar[c][i] = y;
        }
        delayPos_ = (delayPos_ + 1) % lookahead_;
        ++frameIndex_;
    }
}

}  // namespace harmora::audio
