#pragma once
// Signal measurements for audio tests and benchmarks.
#include <string>
#include <vector>

namespace harmora::test {

struct Decoded {
    double sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    std::vector<float> channel(int c) const;
};

// Decodes a whole file with the player's own decoder.
Decoded decodeFile(const std::string& path);

// Frequency of a steady tone from interpolated upward zero crossings over [from, to) frames.
double measureFrequency(const std::vector<float>& mono, double sampleRate, size_t from, size_t to);

double centsBetween(double measuredHz, double expectedHz);

// Root-mean-square level over [from, to).
double rms(const std::vector<float>& mono, size_t from, size_t to);

}  // namespace harmora::test
