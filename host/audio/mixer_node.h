#pragma once
#include <atomic>

namespace harmora::audio {

// Sits between the player and the pitch unit; its output volume is the playback volume.
class MixerNode {
public:
    void setOutputVolume(float v) { volume_.store(v); }
    float outputVolume() const { return volume_.load(); }

private:
    std::atomic<float> volume_{1.0f};
};

}  // namespace harmora::audio
