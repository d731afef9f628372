#pragma once
// Plays a whole file or a segment of it. Decoding runs ahead on the node's own thread into a
// lock-free ring; the render thread only reads the ring. Completion handlers run on the node's
// completion thread, never on the render or the main thread.
#include "audio_file.h"
#include "ring_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

namespace harmora::audio {

class PlayerNode {
public:
    using CompletionHandler = std::function<void()>;

    PlayerNode();
    ~PlayerNode();
    PlayerNode(const PlayerNode&) = delete;
    PlayerNode& operator=(const PlayerNode&) = delete;

    // Main thread. Replaces whatever was scheduled (its handler runs first, as on stop), and
    // schedules `frameCount` frames from `startFrame` (to the file's end when it reaches it).
    // The player time restarts at 0.
    void scheduleSegment(std::shared_ptr<AudioFile> file, int64_t startFrame, int64_t frameCount,
                         CompletionHandler onEnd);
    void scheduleFile(std::shared_ptr<AudioFile> file, CompletionHandler onEnd) {
        const int64_t n = file->length();
        scheduleSegment(std::move(file), 0, n, std::move(onEnd));
    }

    // Main thread. stop() drops the schedule and runs its handler before returning.
    void play();
    void pause();
    void stop();
    bool isPlaying() const { return state_.load() == State::Playing; }
    bool isStopped() const { return state_.load() == State::Stopped; }

    // Frames of the current schedule played out so far; nothing while stopped.
    std::optional<int64_t> playerSampleTime() const;

    // Set by the engine: waits for decoded data instead of rendering silence (offline rendering).
    void setBlockingReads(bool blocking) { blocking_ = blocking; }

    // --- render thread only ---
    struct Stream;
    // Brackets one render pass; the stream stays valid until endRender(). Null when nothing is
    // scheduled.
    Stream* beginRender();
    void endRender();
    // Reads up to n frames; returns how many. `exhausted` is set when the schedule has no more
    // frames to give (the file or the segment ended).
    size_t renderRead(Stream* s, float* out, size_t n, bool& exhausted);
    // Counts frames played out of `s`; fires the completion once all its frames were played.
    void renderPlayed(Stream* s, size_t n);
    int64_t renderGeneration(const Stream* s) const;
    bool renderEnded(const Stream* s) const;
    // The schedule has handed out all its frames (only the shifter's tail may remain).
    bool renderExhausted(const Stream* s) const;
    int64_t renderPlayedFrames(const Stream* s) const;
    int renderChannels(const Stream* s) const;

private:
    enum class State { Stopped, Playing, Paused };
    void decodeLoop();
    void completionLoop();
    void detachAndFinish();
    void waitRenderQuiescent();

    std::atomic<State> state_{State::Stopped};
    std::shared_ptr<Stream> current_;  // main thread writes under the engine lock; render reads
    std::atomic<Stream*> renderCurrent_{nullptr};
    std::atomic<uint64_t> renderEpoch_{0};  // odd while a render pass runs
    std::atomic<bool> blocking_{false};
    int64_t nextGeneration_ = 1;

    // decoder thread
    std::mutex decodeMutex_;
    std::condition_variable decodeWake_;
    std::shared_ptr<Stream> decodeTarget_;
    bool quit_ = false;
    std::thread decoder_;

    // completion thread: woken by the render thread through the semaphore, never a lock
    // Counting, not binary: several wake-ups may be raised before the completer runs.
    std::counting_semaphore<> doneSignal_{0};
    std::mutex doneMutex_;
    std::deque<std::pair<std::shared_ptr<Stream>, std::shared_ptr<std::promise<void>>>> doneQueue_;
    std::shared_ptr<Stream> doneWatch_;  // the schedule whose natural end is awaited
    std::atomic<bool> doneQuit_{false};
    std::thread completer_;
};

}  // namespace harmora::audio
