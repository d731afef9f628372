/*
 * Keeps two frame counters that only grow: their difference is the fill level and each one modulo
 * the capacity is a position, so full and empty stay distinct without a spare slot. One thread may
 * write and one may read, and the capacity must not be zero.
 */
#pragma once
// Lock-free single-producer/single-consumer ring of interleaved float frames.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace harmora::audio {

class FrameRing {
public:
    FrameRing(size_t capacityFrames, int channels)
        : channels_(channels), capacity_(capacityFrames), data_(capacityFrames * size_t(channels)) {}

    int channels() const { return channels_; }
    // The caller's own counter can be relaxed; the other side's needs acquire. For the consumer
    // the result can only grow meanwhile, as writable() can for the producer.
    size_t readable() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed); }
    size_t writable() const {
        return capacity_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }

    // Producer side.
    size_t write(const float* in, size_t frames) {
        frames = std::min(frames, writable());
        const size_t w = write_.load(std::memory_order_relaxed);
        copyIn(w % capacity_, in, frames);
        // Released after the copy, so a reader that sees the new count also sees the samples.
        write_.store(w + frames, std::memory_order_release);
        return frames;
    }

    // Consumer side.
    size_t read(float* out, size_t frames) {
        frames = std::min(frames, readable());
        const size_t r = read_.load(std::memory_order_relaxed);
        copyOut(r % capacity_, out, frames);
        read_.store(r + frames, std::memory_order_release);
        return frames;
    }

private:
    void copyIn(size_t at, const float* in, size_t frames) {
        // With capacity 8, position 6 and 5 frames, 2 go to the end and 3 to the start.
        const size_t first = std::min(frames, capacity_ - at);
        std::memcpy(&data_[at * channels_], in, first * channels_ * sizeof(float));
        std::memcpy(&data_[0], in + first * channels_, (frames - first) * channels_ * sizeof(float));
    }
    void copyOut(size_t at, float* out, size_t frames) const {
        const size_t first = std::min(frames, capacity_ - at);
        std::memcpy(out, &data_[at * channels_], first * channels_ * sizeof(float));
        std::memcpy(out + first * channels_, &data_[0], (frames - first) * channels_ * sizeof(float));
    }

    const int channels_;
    const size_t capacity_;
    std::vector<float> data_;
    // Separate 64-byte lines keep the two threads from contending for one cache line.
    alignas(64) std::atomic<size_t> write_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace harmora::audio
