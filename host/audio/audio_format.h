#pragma once

namespace harmora::audio {

// Deinterleaved 32-bit float at the file's own rate and channel count.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool sameShape(const AudioFormat& o) const { return sampleRate == o.sampleRate && channels == o.channels; }
    bool operator==(const AudioFormat&) const = default;
};

}  // namespace harmora::audio
