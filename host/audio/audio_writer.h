#pragma once
// Encodes interleaved float audio into a file through libavformat, in the container named by an
// extension, carrying over the tags and cover picture of the file it was made from.
#include "audio_error.h"
#include "audio_format.h"

#include <memory>
#include <string>

namespace harmora::audio {

class AudioWriter {
public:
    // Lower-case extension of `path` without the dot; empty when there is none.
    static std::string extensionOf(const std::string& path);

    // Creates `path` as a file of the container `extension` names: wav (32-bit float), flac, ogg
    // (Vorbis), opus, mp3 or m4a (AAC). `format` is what write() receives; the encoder's own sample
    // format and rate are converted to. Tags and, where the container holds one, the attached
    // picture are copied from `tagSource` (none when empty or unreadable). Throws AudioError for an
    // unknown extension, an encoder this FFmpeg lacks, or a failed open.
    AudioWriter(const std::string& path, const std::string& extension, const AudioFormat& format,
                const std::string& tagSource);
    // Leaves an unfinished file as it is: the caller removes it.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Throws AudioError naming the failed step.
    void write(const float* interleaved, size_t frames);
    // Drains the encoder and completes the file; the file is whole only once this returned.
    void finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace harmora::audio
