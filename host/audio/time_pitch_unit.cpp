/*
 * Shifts pitch without changing timing: render() takes what the stretcher has ready and calls
 * feed() for more input when it has nothing. Each source frame goes both into the stretcher and
 * into a dry ring, and the two are cross-faded, so at 0 cents the output is the untouched source.
 * The stretcher keeps running even then, which leaves both paths aligned for the next pitch
 * change. prepare() must come before render(), which returns 0 without it, and restart() begins a
 * new stream with the same buffers.
 */
#include "time_pitch_unit.h"

#include "lib_log.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace harmora::audio {

using RubberBand::RubberBandStretcher;

int TimePitchUnit::optionsFor(Quality quality) {
    // R3 in both; channels kept together for a stable stereo image; the consistent pitch method,
    // because the default one clicks when the pitch changes while playing. The short window costs
    // well under half the CPU but blurs bass partials and widens the stereo image.
    int o = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
            RubberBandStretcher::OptionThreadingNever | RubberBandStretcher::OptionChannelsTogether |
            RubberBandStretcher::OptionPitchHighConsistency;
    if (quality == Quality::Balanced) o |= RubberBandStretcher::OptionWindowShort;
    return o;
}

// Any word other than "balanced", including an empty one, selects Best.
TimePitchUnit::Quality TimePitchUnit::parseQuality(const std::string& word) {
    return word == "balanced" ? Quality::Balanced : Quality::Best;
}

// Words are matched exactly and unknown ones are skipped, without trimming: "finer, short" sets
// only the finer engine, because " short" keeps its space. Real-time mode is always on, as
// applyPitch() changes the scale between blocks.
int TimePitchUnit::parseOptions(const std::string& words) {
    int o = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever;
    std::stringstream in(words);
    std::string w;
    while (std::getline(in, w, ',')) {
        if (w == "finer") o |= RubberBandStretcher::OptionEngineFiner;
        else if (w == "short") o |= RubberBandStretcher::OptionWindowShort;
        else if (w == "together") o |= RubberBandStretcher::OptionChannelsTogether;
        else if (w == "smooth") o |= RubberBandStretcher::OptionTransientsSmooth;
        else if (w == "crisp") o |= RubberBandStretcher::OptionTransientsCrisp;
        else if (w == "quality") o |= RubberBandStretcher::OptionPitchHighQuality;
        else if (w == "consistency") o |= RubberBandStretcher::OptionPitchHighConsistency;
        else if (w == "formant") o |= RubberBandStretcher::OptionFormantPreserved;
    }
    return o;
}

TimePitchUnit::TimePitchUnit() = default;
TimePitchUnit::~TimePitchUnit() = default;

void TimePitchUnit::prepare(const AudioFormat& format, size_t maxBlock, int options) {
    format_ = format;
    maxBlock_ = maxBlock;
    const int ch = format.channels;
    stretcher_ = std::make_unique<RubberBandStretcher>(size_t(format.sampleRate), size_t(ch), rubberBandLogger(),
                                                       options, 1.0, 1.0);
    stretcher_->setMaxProcessSize(maxBlock);
    appliedCents_ = cents_.load();
    // 1200 cents double the frequency and -1200 halve it. The scale is set before the pad and
    // delay are queried, since they can depend on it.
    stretcher_->setPitchScale(std::pow(2.0, double(appliedCents_) / 1200.0));
    startPad_ = stretcher_->getPreferredStartPad();
    startDelay_ = stretcher_->getStartDelay();
    // A default-constructed limiter has zero latency and passes audio through, so the rest of the
    // code needs no check for a disabled one. This must precede restart(), which reads the
    // latency.
    if (limiterEnabled_) limiter_.prepare(ch, format.sampleRate);
    else limiter_ = PeakLimiter();
    wetGain_ = wetTarget_ = appliedCents_ == 0.0f ? 0.0f : 1.0f;
    // Holds the source frames whose shifted counterparts are still inside the stretcher. If it
    // overflowed, write() would drop frames and the dry signal would run ahead of the shifted one.
    dry_ = std::make_unique<FrameRing>(startPad_ + startDelay_ + maxBlock * 8 + 65536, ch);
    interleavedIn_.assign(maxBlock * ch, 0.0f);
    dryOut_.assign(maxBlock * ch, 0.0f);
    planarIn_.assign(ch, std::vector<float>(maxBlock, 0.0f));
    planarOut_.assign(ch, std::vector<float>(maxBlock, 0.0f));
    inPtrs_.resize(ch);
    outPtrs_.resize(ch);
    for (int c = 0; c < ch; ++c) {
        inPtrs_[c] = planarIn_[c].data();
        outPtrs_[c] = planarOut_[c].data();
    }
    restart();
}

void TimePitchUnit::restart() {
    if (!stretcher_) return;
    stretcher_->reset();
    applyPitch();
    // applyPitch() may just have started a fade; a new stream has nothing to fade from, so it
    // begins at the target.
    wetGain_ = wetTarget_;
    wetStep_ = 0.0f;
    // Queried again because applyPitch() may have changed the scale.
    startPad_ = stretcher_->getPreferredStartPad();
    startDelay_ = stretcher_->getStartDelay();
    padPending_ = startPad_;
    limiter_.reset();
    // The limiter delays the shifted signal by its look-ahead; dropping that too keeps output
    // frame k at input frame k.
    dropPending_ = startDelay_ + limiter_.latency();
    sourceExhausted_ = false;
    // The ring has no clear operation, so it is read empty through a buffer that holds maxBlock_
    // frames.
    std::vector<float>& scratch = dryOut_;
    while (dry_->readable() > 0) dry_->read(scratch.data(), std::min(dry_->readable(), maxBlock_));
}

void TimePitchUnit::applyPitch() {
    const float c = cents_.load(std::memory_order_relaxed);
    if (c == appliedCents_) return;
    appliedCents_ = c;
    stretcher_->setPitchScale(std::pow(2.0, double(c) / 1200.0));
    wetTarget_ = c == 0.0f ? 0.0f : 1.0f;
    // ~12 ms cross-fade between the dry and the shifted signal
    const float fadeFrames = float(std::max(64.0, format_.sampleRate * 0.012));
    // At 48 kHz the fade takes 576 frames. Going from 100 to 200 cents, gain and target are both 1
    // and the step is negative; the first frame dips just below 1, which counts as reaching the
    // target, and the gain snaps back to 1.
    wetStep_ = wetTarget_ > wetGain_ ? 1.0f / fadeFrames : -1.0f / fadeFrames;
}

// Gives the stretcher one block: start padding first, then source frames, then silence after the
// end. Returns false only when the source has nothing yet, which tells render() to stop rather
// than spin.
bool TimePitchUnit::feed(PitchSource& source, bool& exhausted) {
    const int ch = format_.channels;
    if (padPending_ > 0) {
        // The padding is not written to the dry ring; it only primes the stretcher.
        const size_t n = std::min(padPending_, maxBlock_);
        for (int c = 0; c < ch; ++c) std::fill_n(planarIn_[c].data(), n, 0.0f);
        stretcher_->process(inPtrs_.data(), n, false);
        padPending_ -= n;
        return true;
    }
    // The floor of 64 guarantees progress even if the stretcher asks for 0. maxBlock_ must be at
    // least 64, as std::clamp requires ordered bounds.
    size_t want = std::clamp<size_t>(stretcher_->getSamplesRequired(), 64, maxBlock_);
    size_t got = 0;
    if (!sourceExhausted_) {
        got = source.pull(interleavedIn_.data(), want, exhausted);
        if (exhausted) sourceExhausted_ = true;
    }
    if (got == 0) {
        if (!sourceExhausted_) return false;  // nothing yet: underrun or not started
        // Past the end: flush the stretcher's tail with silence.
        std::fill_n(interleavedIn_.data(), want * ch, 0.0f);
        got = want;
    }
    for (size_t i = 0; i < got; ++i)
        for (int c = 0; c < ch; ++c) planarIn_[c][i] = interleavedIn_[i * ch + c];
    // Flush silence is written here too, so the dry signal keeps pace with the shifted one through
    // the tail.
    dry_->write(interleavedIn_.data(), got);
    stretcher_->process(inPtrs_.data(), got, false);
    return true;
}

// Returns fewer than `frames` only when the source has nothing to give yet. After its end the
// blocks stay full, first with the tail and then with silence, so the caller decides when to stop.
size_t TimePitchUnit::render(float* out, size_t frames, PitchSource& source) {
    if (!stretcher_) return 0;
    applyPitch();
    const int ch = format_.channels;
    size_t produced = 0;
    bool exhausted = false;
    while (produced < frames) {
        const int avail = stretcher_->available();
        if (avail > 0) {
            if (dropPending_ > 0) {
                const size_t n = std::min({size_t(avail), dropPending_, maxBlock_});
                stretcher_->retrieve(outPtrs_.data(), n);
                // Dropped frames still pass through the limiter to fill its delay line, but no dry
                // frames are read for them. With a start delay of 1000 and a latency of 240, the
                // first 1240 frames go, and the next one matches the first dry frame.
                limiter_.process(outPtrs_.data(), n);
                dropPending_ -= n;
                continue;
            }
            const size_t n = std::min({size_t(avail), frames - produced, maxBlock_});
            stretcher_->retrieve(outPtrs_.data(), n);
            limiter_.process(outPtrs_.data(), n);
            const size_t dryGot = dry_->read(dryOut_.data(), n);
            // Clears what a short read left over from an earlier block.
            if (dryGot < n) std::fill(dryOut_.begin() + long(dryGot * ch), dryOut_.begin() + long(n * ch), 0.0f);
            float* dst = out + produced * ch;
            for (size_t i = 0; i < n; ++i) {
                if (wetStep_ != 0.0f) {
                    wetGain_ += wetStep_;
                    // Snapping to the target makes the gain exactly 0 or 1, which the equality
                    // tests below rely on to copy one signal unchanged.
                    if ((wetStep_ > 0 && wetGain_ >= wetTarget_) || (wetStep_ < 0 && wetGain_ <= wetTarget_)) {
                        wetGain_ = wetTarget_;
                        wetStep_ = 0.0f;
                    }
                }
                for (int c = 0; c < ch; ++c) {
                    const float dry = dryOut_[i * ch + c];
                    if (wetGain_ == 0.0f) dst[i * ch + c] = dry;
                    else if (wetGain_ == 1.0f) dst[i * ch + c] = planarOut_[c][i];
                    else dst[i * ch + c] = dry + (planarOut_[c][i] - dry) * wetGain_;
                }
            }
            produced += n;
            continue;
        }
        if (!feed(source, exhausted)) break;
    }
    return produced;
}

}  // namespace harmora::audio
