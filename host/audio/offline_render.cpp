/*
 * Builds a private playback graph for one file and pulls blocks from it on the calling thread
 * until the player reports the file done or the sink declines.
 */
#include "offline_render.h"

#include "audio_engine.h"

#include <vector>

namespace harmora::audio {

int64_t renderFileOffline(const std::shared_ptr<AudioFile>& file, double cents,
                          const std::function<bool(const float*, size_t)>& sink, const RenderSettings& settings) {
    const AudioFormat fmt = file->processingFormat();
    PlayerNode player;
    MixerNode mixer;
    TimePitchUnit pitch;
    // Declared after the nodes attached to it, so it is destroyed before them.
    AudioEngine engine(nullptr);
    engine.attach(player, mixer, pitch);
    engine.enableManualRendering();
    engine.setQuality(settings.quality);
    pitch.setLimiterEnabled(settings.limiter);
    pitch.setPitch(float(cents));
    engine.connect(fmt);
    engine.start();

    std::atomic<bool> done{false};
    player.scheduleFile(file, [&done] { done = true; });
    player.play();

    constexpr size_t kBlock = AudioEngine::kMaxBlock;
    std::vector<float> buf(kBlock * size_t(fmt.channels));
    int64_t total = 0;
    while (!done) {
        // The player's clock before and after the block tells how much of it counts: if it
        // advances by 100, the sink gets 100 frames, whatever kBlock is.
        const int64_t before = player.playerSampleTime().value_or(0);
        engine.renderOffline(buf.data(), kBlock);
        // Only the frames the schedule played out count; the rest of the last block is padding.
        const int64_t played = player.playerSampleTime().value_or(0) - before;
        if (played > 0) {
            // A refused block is not added to the total.
            if (!sink(buf.data(), size_t(played))) break;
            total += played;
        }
    }
    player.stop();
    return total;
}

}  // namespace harmora::audio
