#pragma once
// The engine's output behind one narrow interface: the sound device, a null sink, a WAV capture.
#include "audio_error.h"
#include "audio_format.h"

#include <functional>
#include <memory>
#include <string>

namespace harmora::audio {

// Called on the output's real-time thread: fill `frames` interleaved frames. Must not block,
// allocate, throw or log.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void render(float* interleaved, size_t frames) = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Main thread. Opens the output for `format` and starts pulling; throws AudioError.
    virtual void start(const AudioFormat& format, RenderCallback& cb) = 0;
    // Main thread. Stops pulling and releases the device; when it returns no render runs.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Main thread, polled: the device went away while running (it is then stopped).
    virtual bool takeDeviceLost() { return false; }
    virtual std::string name() const = 0;
};

// `choice` is "sdl", "null" or "capture:PATH.wav"; throws AudioError for an unknown one.
std::unique_ptr<AudioOutput> makeOutput(const std::string& choice);
std::unique_ptr<AudioOutput> makeSdlOutput();
// A sink consuming at `speed` × real time (1 = real time; tests may run a faster clock).
// `observer`, when given, sees every block on the output thread (benchmarks).
using BlockObserver = std::function<void(const float* interleaved, size_t frames, int channels)>;
std::unique_ptr<AudioOutput> makeNullOutput(double speed = 1.0, BlockObserver observer = {});
// Writes exactly what would be heard to a 32-bit float WAV file, at real-time pace.
std::unique_ptr<AudioOutput> makeCaptureOutput(const std::string& path, double speed = 1.0);

}  // namespace harmora::audio
