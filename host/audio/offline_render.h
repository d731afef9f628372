#pragma once
// Renders a whole file through the player's graph (player → mixer → pitch) in manual rendering
// mode, as fast as the machine allows. Output has the file's own rate, channel count and length.
#include "audio_file.h"
#include "time_pitch_unit.h"

#include <functional>

namespace harmora::audio {

// `sink` receives consecutive interleaved blocks; returning false aborts. Throws AudioError when
// the file cannot be opened. Returns the number of frames delivered.
struct RenderSettings {
    TimePitchUnit::Quality quality = TimePitchUnit::Quality::Best;
    bool limiter = true;
};
int64_t renderFileOffline(const std::shared_ptr<AudioFile>& file, double cents,
                          const std::function<bool(const float* interleaved, size_t frames)>& sink,
                          const RenderSettings& settings = {});

}  // namespace harmora::audio
