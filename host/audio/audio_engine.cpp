/*
 * Renders the audio graph block by block: a pass takes the player node's stream, draws it through
 * the pitch unit, scales it by the mixer's volume and fills what is left with silence. The output
 * calls render() and a manual caller renderOffline(), and both end in renderBlock(). start() needs
 * a connect() first, which fixes the format and prepares the shifter.
 */
#include "audio_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace harmora::audio {
namespace {

// Feeds the pitch unit from the player node.
class NodeSource final : public PitchSource {
public:
    NodeSource(PlayerNode& node, PlayerNode::Stream* stream) : node_(node), stream_(stream) {}
    size_t pull(float* out, size_t n, bool& exhausted) override { return node_.renderRead(stream_, out, n, exhausted); }

private:
    PlayerNode& node_;
    PlayerNode::Stream* stream_;
};

}  // namespace

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {
    const char* env = std::getenv("HARMORA_RUBBERBAND");
    // A variable that is set but empty counts as unset.
    optionsOverridden_ = env && *env;
    rbOptions_ = optionsOverridden_ ? TimePitchUnit::parseOptions(env) : TimePitchUnit::defaultOptions();
    if (!output_) manual_ = true;
}

AudioEngine::~AudioEngine() { stop(); }

void AudioEngine::setQuality(TimePitchUnit::Quality quality) {
    if (!optionsOverridden_) rbOptions_ = TimePitchUnit::optionsFor(quality);
}

void AudioEngine::attach(PlayerNode& player, MixerNode& mixer, TimePitchUnit& pitch) {
    player_ = &player;
    mixer_ = &mixer;
    pitch_ = &pitch;
    player.setBlockingReads(manual_);
}

void AudioEngine::connect(const AudioFormat& format) {
    // Stopping comes first because render passes use the format and the shifter that are replaced
    // below.
    stop();
    format_ = format;
    if (pitch_) pitch_->prepare(format, kMaxBlock, rbOptions_);
    renderGeneration_ = -1;
    connected_ = true;
    ++connectCount_;
}

void AudioEngine::disconnectAll() {
    stop();
    connected_ = false;
}

void AudioEngine::start() {
    if (running_) return;
    if (!connected_) throw AudioError("The audio engine has no connected graph to start");
    if (manual_) {
        running_ = true;
        return;
    }
    output_->start(format_, *this);
    // Set only once the output has started, so a throw from it leaves the engine stopped.
    running_ = true;
}

void AudioEngine::stop() {
    if (!running_) return;
    if (output_ && !manual_) output_->stop();
    running_ = false;
}

std::optional<int64_t> AudioEngine::lastRenderSampleTime() const {
    if (!running_) return std::nullopt;
    return sampleTime_.load();
}

void AudioEngine::pollDevice() {
    if (manual_ || !output_ || !running_) return;
    if (output_->takeDeviceLost()) {
        // Cleared before the handler runs, because start() returns at once while running_ is true.
        running_ = false;
        if (onConfigChange_) onConfigChange_();
    }
}

void AudioEngine::enableManualRendering() {
    // Must come before manual_ is set, since stop() skips the output in manual mode.
    stop();
    manual_ = true;
    if (player_) player_->setBlockingReads(true);
}

void AudioEngine::renderOffline(float* out, size_t frames) { render(out, frames); }

void AudioEngine::render(float* out, size_t frames) {
    const size_t ch = size_t(std::max(format_.channels, 1));
    // 10000 frames become passes of 4096, 4096 and 1808, within the block size connect() prepared
    // the shifter for.
    while (frames > 0) {
        const size_t n = std::min(frames, kMaxBlock);
        renderBlock(out, n);
        out += n * ch;
        frames -= n;
    }
}

void AudioEngine::renderBlock(float* out, size_t frames) {
    const size_t ch = size_t(std::max(format_.channels, 1));
    size_t produced = 0;
    PlayerNode::Stream* s = player_ ? player_->beginRender() : nullptr;
    if (s && pitch_ && pitch_->prepared() && player_->isPlaying() && !player_->renderEnded(s) &&
        player_->renderChannels(s) == format_.channels) {
        const int64_t gen = player_->renderGeneration(s);
        // A changed generation restarts the shifter before it pulls from the stream, once per
        // change.
        if (gen != renderGeneration_) {
            pitch_->restart();
            renderGeneration_ = gen;
        }
        NodeSource source(*player_, s);
        produced = pitch_->render(out, frames, source);
        // The mixer's volume is linear, so it is applied after the shifter, where a change is
        // heard at once instead of after the shifter's delay.
        const float volume = mixer_ ? mixer_->outputVolume() : 1.0f;
        if (volume != 1.0f)
            for (size_t i = 0; i < produced * ch; ++i) out[i] *= volume;
        // Read before this pass is reported, so a short first pass is not counted as a dropout.
        const bool started = player_->renderPlayedFrames(s) > 0;
        player_->renderPlayed(s, produced);
        if (produced < frames && started && !player_->renderEnded(s) && !player_->renderExhausted(s))
            underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    // With 200 of 512 stereo frames produced, zeroing starts at float 400 and covers 624 floats.
    if (produced < frames) std::memset(out + produced * ch, 0, (frames - produced) * ch * sizeof(float));
    if (player_) player_->endRender();
    sampleTime_.fetch_add(int64_t(frames), std::memory_order_relaxed);
}

}  // namespace harmora::audio
