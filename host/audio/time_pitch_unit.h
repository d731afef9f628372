#pragma once
// Pitch shift in cents with the tempo held at exactly 1.0 (Rubber Band, real-time mode).
// The stretcher's start delay is compensated: after restart(), output frame k is input frame k.
// At 0 cents the unit passes its input through unchanged, cross-fading to and from the shifted
// signal, so a pitch change is heard at once and without a click.
#include "audio_format.h"
#include "peak_limiter.h"
#include "ring_buffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace harmora::audio {

// Supplies interleaved input frames to the unit on the render thread.
class PitchSource {
public:
    virtual ~PitchSource() = default;
    // Fills up to n frames; returns the count. `exhausted` is set when no more will ever come.
    virtual size_t pull(float* interleaved, size_t n, bool& exhausted) = 0;
};

class TimePitchUnit {
public:
    // "best": the standard analysis window, which keeps bass partials in tune and the stereo
    // image in place on recorded music. "balanced": the short window, for weak machines.
    enum class Quality { Best, Balanced };
    static int optionsFor(Quality quality);
    // Reads "best" or "balanced"; anything else is Best.
    static Quality parseQuality(const std::string& word);
    // Rubber Band option bits of the best quality (bench/fidelity_bench measures the choice).
    static int defaultOptions() { return optionsFor(Quality::Best); }
    // Parses "finer,short,…" (as HARMORA_RUBBERBAND) into option bits; unknown words are ignored.
    static int parseOptions(const std::string& words);

    TimePitchUnit();
    ~TimePitchUnit();

    // The shifter's range in cents; values outside it are clamped.
    static constexpr float kMaxCents = 2400.0f;
    // Any thread. The new pitch is taken up by the next render pass. A non-finite value is
    // ignored: the render path must never see one.
    void setPitch(float cents) {
        if (std::isfinite(cents)) cents_.store(std::clamp(cents, -kMaxCents, kMaxCents));
    }
    float pitch() const { return cents_.load(); }

    // Not while rendering; taken up by the next prepare(). On by default: shifting raises true
    // peaks (by up to 5 dB on loud masters), and the limiter keeps them below full scale.
    void setLimiterEnabled(bool on) { limiterEnabled_ = on; }

    // Not while rendering. Builds the stretcher for the format.
    void prepare(const AudioFormat& format, size_t maxBlock, int options);
    bool prepared() const { return stretcher_ != nullptr; }

    // --- render thread ---
    // Starts a new stream: clears the stretcher and arranges the start-delay compensation.
    void restart();
    // Renders up to `frames` interleaved output frames; fewer when the source has nothing yet.
    size_t render(float* out, size_t frames, PitchSource& source);

private:
    void applyPitch();
    bool feed(PitchSource& source, bool& exhausted);

    std::atomic<float> cents_{0.0f};
    float appliedCents_ = 0.0f;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    bool limiterEnabled_ = true;
    PeakLimiter limiter_;  // on the shifted signal only: the dry path stays bit-exact
    AudioFormat format_;
    size_t maxBlock_ = 0;
    size_t startPad_ = 0;
    size_t startDelay_ = 0;
    size_t padPending_ = 0;
    size_t dropPending_ = 0;
    float wetGain_ = 0.0f;  // 0 = dry, 1 = shifted
    float wetTarget_ = 0.0f;
    float wetStep_ = 0.0f;
    bool sourceExhausted_ = false;
    std::unique_ptr<FrameRing> dry_;  // input frames awaiting their shifted counterpart
    std::vector<float> interleavedIn_, dryOut_;
    std::vector<std::vector<float>> planarIn_, planarOut_;
    std::vector<float*> inPtrs_, outPtrs_;
};

}  // namespace harmora::audio
