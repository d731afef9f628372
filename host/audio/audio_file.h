#pragma once
// An audio file opened for reading through FFmpeg: its processing format, its length in frames,
// and decoders that stream planar float from any frame.
#include "audio_error.h"
#include "audio_format.h"

#include <cstdint>
#include <memory>
#include <string>

namespace harmora::audio {

// Streams decoded frames of one file. Not thread-safe; one thread uses it at a time.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    // Positions the next read at `frame` (sample accurate). Throws AudioError.
    virtual void seek(int64_t frame) = 0;
    // Reads up to `maxFrames` interleaved frames into `out`; 0 means the end of the file.
    // Decoding errors past the first frame end the stream early rather than throw.
    virtual int read(float* out, int maxFrames) = 0;
};

class AudioFile {
public:
    // Opens and probes `path`; throws AudioError with a readable description when the file is
    // missing, unreadable or holds no decodable audio. Blocks for the probe (a few ms).
    static std::shared_ptr<AudioFile> open(const std::string& path);

    const std::string& path() const { return path_; }
    const AudioFormat& processingFormat() const { return format_; }
    // Length in frames of the processing format.
    int64_t length() const { return length_; }
    double durationSeconds() const { return format_.sampleRate > 0 ? double(length_) / format_.sampleRate : 0.0; }

    // A new decoder positioned at frame 0. The first call hands over the decoder used for the
    // probe, so starting right after open costs no second open. Throws AudioError.
    std::unique_ptr<AudioDecoder> openDecoder();

private:
    AudioFile() = default;
    std::string path_;
    AudioFormat format_;
    int64_t length_ = 0;
    std::unique_ptr<AudioDecoder> spare_;
};

}  // namespace harmora::audio
