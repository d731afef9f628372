/*
 * Decodes audio into interleaved samples and measures them. Decoded::channel picks out one
 * channel, the form that measureFrequency and rms work on, and centsBetween turns two frequencies
 * into a musical distance.
 */
#include "support/signal.h"

#include "audio/audio_file.h"

#include <cmath>

namespace harmora::test {

std::vector<float> Decoded::channel(int c) const {
    std::vector<float> out(frames());
    for (size_t i = 0; i < out.size(); ++i) out[i] = samples[i * size_t(channels) + size_t(c)];
    return out;
}

Decoded decodeFile(const std::string& path) {
    auto file = audio::AudioFile::open(path);
    Decoded d;
    d.sampleRate = file->processingFormat().sampleRate;
    d.channels = file->processingFormat().channels;
    auto dec = file->openDecoder();
    std::vector<float> buf(4096 * size_t(d.channels));
    for (;;) {
        const int n = dec->read(buf.data(), 4096);
        if (n <= 0) break;
        // read counts frames, so n frames are n × channels floats: 4096 stereo frames fill all
        // 8192.
        d.samples.insert(d.samples.end(), buf.begin(), buf.begin() + long(n) * d.channels);
    }
    return d;
}

double measureFrequency(const std::vector<float>& x, double sampleRate, size_t from, size_t to) {
    to = std::min(to, x.size());
    double first = -1, last = -1;
    long crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // A straight line between the two samples gives the crossing: from -0.25 to 0.75 it
            // lies 0.25 after sample i - 1. The divisor cannot be zero, as the signs differ.
            const double t = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // Crossings enclose one period fewer than their number: 101 of them over 10000 samples at
    // 44100 Hz give 441 Hz.
    return double(crossings - 1) * sampleRate / (last - first);
}

double centsBetween(double measuredHz, double expectedHz) { return 1200.0 * std::log2(measuredHz / expectedHz); }

double rms(const std::vector<float>& x, size_t from, size_t to) {
    to = std::min(to, x.size());
    if (to <= from) return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

}  // namespace harmora::test
