#pragma once
// The audio graph: player node → mixer → time-pitch unit → output. The graph runs in one format
// (the loaded file's); the output pulls it on its own thread, or the caller pulls it as fast as
// it can in manual rendering mode.
#include "audio_output.h"
#include "mixer_node.h"
#include "player_node.h"
#include "time_pitch_unit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace harmora::audio {

class AudioEngine final : private RenderCallback {
public:
    // With no output the engine can only render manually.
    explicit AudioEngine(std::unique_ptr<AudioOutput> output);
    ~AudioEngine() override;

    // Main thread unless noted.
    void attach(PlayerNode& player, MixerNode& mixer, TimePitchUnit& pitch);
    // (Re)connects the graph in `format`; stops the engine first.
    void connect(const AudioFormat& format);
    void disconnectAll();
    // How often the graph was (re)connected; lets callers see that a song kept the graph.
    int connectCount() const { return connectCount_; }
    const AudioFormat& format() const { return format_; }

    // The shifter's quality, taken up by the next connect(). HARMORA_RUBBERBAND, when set,
    // overrides it (benchmarks).
    void setQuality(TimePitchUnit::Quality quality);

    // Throws AudioError with a readable description when the output cannot start.
    void start();
    void stop();
    bool isRunning() const { return running_; }

    // Sample time of the last render pass; none while the engine is not running.
    std::optional<int64_t> lastRenderSampleTime() const;

    // The output device went away or changed: the handler (main thread) may reconnect and restart.
    void setConfigurationChangeHandler(std::function<void()> handler) { onConfigChange_ = std::move(handler); }
    // Main thread, polled by the owner: detects a lost device and raises the notice.
    void pollDevice();

    // Manual rendering: no output; renderOffline() pulls the graph, waiting for decoded data.
    void enableManualRendering();
    // Renders exactly `frames` frames (silence where nothing plays).
    void renderOffline(float* out, size_t frames);

    // Render passes that ran short of decoded audio in the middle of a song (dropouts).
    int64_t underruns() const { return underruns_.load(); }

    static constexpr size_t kMaxBlock = 4096;

private:
    void render(float* out, size_t frames) override;
    void renderBlock(float* out, size_t frames);

    std::unique_ptr<AudioOutput> output_;
    PlayerNode* player_ = nullptr;
    MixerNode* mixer_ = nullptr;
    TimePitchUnit* pitch_ = nullptr;
    AudioFormat format_;
    bool connected_ = false;
    int connectCount_ = 0;
    bool running_ = false;
    bool manual_ = false;
    int rbOptions_;
    bool optionsOverridden_ = false;
    std::function<void()> onConfigChange_;
    std::atomic<int64_t> sampleTime_{0};
    std::atomic<int64_t> underruns_{0};
    int64_t renderGeneration_ = -1;  // render thread
};

}  // namespace harmora::audio
