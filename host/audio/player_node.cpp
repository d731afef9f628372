/*
 * Moves a schedule through four threads: the main thread builds a Stream and publishes it, the
 * decoder thread fills its ring, the render thread drains the ring and counts what was played, and
 * the completion thread runs the end handler. A natural end is flagged in the Stream and signalled
 * by semaphore; a stop or a new schedule instead queues the Stream with a promise and waits for
 * it. Shared pointers keep a Stream alive for the other threads, while the render thread holds a
 * raw pointer protected by an epoch counter that is odd during a pass.
 */
#include "player_node.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace harmora::audio {

using namespace std::chrono_literals;

// State of one schedule, shared by all the threads. A new schedule gets a new Stream, so counters
// and flags only move forward and are never reset.
struct PlayerNode::Stream {
    // The ring holds two seconds, 96000 frames at 48 kHz, and never fewer than 16384. Its size is
    // read through the member `file`, since `f` has been moved from by then; `file` must therefore
    // stay declared before `ring`.
    Stream(std::shared_ptr<AudioFile> f, int64_t startFrame, int64_t count, CompletionHandler h, int64_t gen)
        : file(std::move(f)),
          start(startFrame),
          frames(count),
          onEnd(std::move(h)),
          generation(gen),
          ring(std::max<size_t>(size_t(file->processingFormat().sampleRate * 2), 16384),
               file->processingFormat().channels) {}

    std::shared_ptr<AudioFile> file;
    const int64_t start;
    const int64_t frames;  // frames to play; reaching the file's end ends it earlier
    CompletionHandler onEnd;
    const int64_t generation;
    FrameRing ring;
    std::unique_ptr<AudioDecoder> decoder;  // decoder thread only

    std::atomic<bool> decodeDone{false};
    std::atomic<int64_t> decoded{0};
    std::atomic<int64_t> played{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> fired{false};
    std::mutex dataMutex;  // only for blocking (offline) reads
    std::condition_variable dataReady;
};

// The threads start in the body, once every member they touch has been constructed.
PlayerNode::PlayerNode() {
    decoder_ = std::thread([this] { decodeLoop(); });
    completer_ = std::thread([this] { completionLoop(); });
}

// stop() comes first because it waits for the completion thread to run the last handler, so that
// thread has to outlive it and is joined last.
PlayerNode::~PlayerNode() {
    stop();
    {
        std::lock_guard lock(decodeMutex_);
        quit_ = true;
    }
    decodeWake_.notify_all();
    decoder_.join();
    doneQuit_ = true;
    doneSignal_.release();
    completer_.join();
}

// The hand-over is a store-then-load on each side (main: pointer, then epoch; render: epoch, then
// pointer). Only sequentially consistent operations forbid both sides missing each other's store,
// so every access below uses the default ordering.
void PlayerNode::waitRenderQuiescent() {
    // If the epoch reads 7, a pass is running and may hold the old pointer. Any other value later
    // means that pass is over, and a pass begun since then has loaded the new pointer.
    const uint64_t epoch = renderEpoch_.load();
    if ((epoch & 1) == 0) return;
    while (renderEpoch_.load() == epoch) std::this_thread::yield();
}

// Unpublishes the stream, waits out the render pass, then cancels it and waits for its handler. It
// must not be called from a completion handler: the wait needs the very thread that handler
// occupies.
void PlayerNode::detachAndFinish() {
    std::shared_ptr<Stream> old = std::move(current_);
    current_.reset();
    renderCurrent_.store(nullptr);
    waitRenderQuiescent();
    if (!old) return;
    old->cancelled = true;
    old->dataReady.notify_all();
    // The handler of a stopped schedule runs on the completion thread; wait for it so that a
    // late end can never be taken for the end of the next schedule.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    {
        std::lock_guard lock(doneMutex_);
        doneQueue_.emplace_back(old, done);
        if (doneWatch_ == old) doneWatch_.reset();
    }
    doneSignal_.release();
    future.wait();
}

void PlayerNode::scheduleSegment(std::shared_ptr<AudioFile> file, int64_t startFrame, int64_t frameCount,
                                 CompletionHandler onEnd) {
    detachAndFinish();
    // Read before `file` is moved into the Stream. With a length of 1500, start 1000 and count 500
    // touch the end, so the count becomes the int64 maximum and only the decoder's end of data
    // finishes the schedule.
    const int64_t len = file->length();
    // A segment that reaches the file's end plays whatever the decoder still finds there.
    if (startFrame + frameCount >= len) frameCount = std::numeric_limits<int64_t>::max();
    auto s = std::make_shared<Stream>(std::move(file), startFrame, frameCount, std::move(onEnd), nextGeneration_++);
    {
        // Watched before the decoder can see the stream, so even a schedule that ends at once
        // finds its watcher in place.
        std::lock_guard lock(doneMutex_);
        doneWatch_ = s;
    }
    {
        std::lock_guard lock(decodeMutex_);
        decodeTarget_ = s;
    }
    decodeWake_.notify_all();
    current_ = s;
    renderCurrent_.store(s.get());
}

void PlayerNode::play() { state_ = State::Playing; }

void PlayerNode::pause() {
    // A stopped node stays stopped, so playerSampleTime() keeps returning nothing.
    if (state_ == State::Playing) state_ = State::Paused;
}

void PlayerNode::stop() {
    state_ = State::Stopped;
    detachAndFinish();
    std::lock_guard lock(decodeMutex_);
    decodeTarget_.reset();
}

std::optional<int64_t> PlayerNode::playerSampleTime() const {
    if (state_ == State::Stopped) return std::nullopt;
    const Stream* s = current_.get();
    return s ? s->played.load() : 0;
}

PlayerNode::Stream* PlayerNode::beginRender() {
    // The epoch must turn odd before the pointer is loaded; the other way round, a detach could
    // see an even epoch and release the stream this pass is about to use.
    renderEpoch_.fetch_add(1);
    return renderCurrent_.load();
}

void PlayerNode::endRender() { renderEpoch_.fetch_add(1); }

// Generations start at 1, so 0 can stand for no stream.
int64_t PlayerNode::renderGeneration(const Stream* s) const { return s ? s->generation : 0; }
int PlayerNode::renderChannels(const Stream* s) const { return s ? s->ring.channels() : 0; }

size_t PlayerNode::renderRead(Stream* s, float* out, size_t n, bool& exhausted) {
    size_t got = s->ring.read(out, n);
    if (got == 0 && blocking_ && !s->decodeDone.load(std::memory_order_acquire)) {
        // The decoder notifies without holding dataMutex, so a wake-up can slip in between the
        // check and the sleep; the 2 ms limit bounds that delay.
        std::unique_lock lock(s->dataMutex);
        while (s->ring.readable() == 0 && !s->decodeDone && !s->cancelled) s->dataReady.wait_for(lock, 2ms);
        lock.unlock();
        got = s->ring.read(out, n);
    }
    // decodeDone is tested before the ring: once it is set nothing more is written, so an empty
    // ring is final. A read that takes the last frames does not report exhaustion; the next one
    // does.
    exhausted = got == 0 && s->decodeDone.load(std::memory_order_acquire) && s->ring.readable() == 0;
    return got;
}

bool PlayerNode::renderEnded(const Stream* s) const { return s->ended.load(std::memory_order_acquire); }
int64_t PlayerNode::renderPlayedFrames(const Stream* s) const { return s->played.load(std::memory_order_relaxed); }
bool PlayerNode::renderExhausted(const Stream* s) const {
    return s->decodeDone.load(std::memory_order_acquire) && s->ring.readable() == 0;
}

void PlayerNode::renderPlayed(Stream* s, size_t n) {
    int64_t add = int64_t(n);
    // Once the total is known, only real frames count. With 10000 decoded, 9800 played and n =
    // 512, 200 are added, played reaches 10000 and the stream ends.
    if (s->decodeDone.load(std::memory_order_acquire))
        add = std::clamp<int64_t>(s->decoded.load(std::memory_order_acquire) - s->played.load(), 0, add);
    const int64_t played = s->played.fetch_add(add, std::memory_order_acq_rel) + add;
    if (!s->ended.load(std::memory_order_relaxed) && s->decodeDone.load(std::memory_order_acquire) &&
        played >= s->decoded.load(std::memory_order_acquire)) {
        s->ended.store(true, std::memory_order_release);
        doneSignal_.release();
    }
}

void PlayerNode::decodeLoop() {
    constexpr size_t kChunk = 4096;
    std::vector<float> buf;
    for (;;) {
        std::shared_ptr<Stream> s;
        {
            std::unique_lock lock(decodeMutex_);
            // The render thread does not notify when it frees space, so the 5 ms timeout is what
            // notices new room in the ring.
            decodeWake_.wait_for(lock, 5ms, [&] {
                return quit_ || (decodeTarget_ && !decodeTarget_->decodeDone && !decodeTarget_->cancelled &&
                                 decodeTarget_->ring.writable() >= kChunk);
            });
            if (quit_) return;
            s = decodeTarget_;
        }
        if (!s || s->decodeDone || s->cancelled) continue;
        try {
            if (!s->decoder) {
                s->decoder = s->file->openDecoder();
                if (s->start > 0) s->decoder->seek(s->start);
            }
        } catch (const AudioError&) {
            s->decodeDone = true;
            s->dataReady.notify_all();
            continue;
        }
        const int ch = s->ring.channels();
        buf.resize(kChunk * size_t(ch));
        while (!s->cancelled && s->ring.writable() >= kChunk) {
            // A segment of 10000 frames is read as 4096, 4096 and 1808; then `want` is 0 and
            // decoding is done. Taking the minimum in 64 bits keeps the cast to int in range for
            // an open-ended count.
            const int64_t left = s->frames - s->decoded.load();
            const int want = int(std::min<int64_t>(int64_t(kChunk), left));
            const int n = want > 0 ? s->decoder->read(buf.data(), want) : 0;
            if (n <= 0) {
                s->decodeDone.store(true, std::memory_order_release);
                break;
            }
            s->ring.write(buf.data(), size_t(n));
            s->decoded.fetch_add(n, std::memory_order_acq_rel);
            s->dataReady.notify_all();
            // Checked after each chunk, so a new schedule or shutdown need not wait until the ring
            // is full.
            std::lock_guard lock(decodeMutex_);
            if (decodeTarget_ != s || quit_) break;
        }
        s->dataReady.notify_all();
        if (s->decodeDone && s->decoded == 0) {
            // Nothing decodable at all: the schedule ends at once.
            s->ended = true;
            doneSignal_.release();
        }
    }
}

void PlayerNode::completionLoop() {
    while (!doneQuit_) {
        // One permit is enough to drain everything pending; surplus permits only cause an empty
        // pass.
        doneSignal_.try_acquire_for(50ms);
        for (;;) {
            std::shared_ptr<Stream> s;
            std::shared_ptr<std::promise<void>> waiter;
            {
                std::lock_guard lock(doneMutex_);
                if (!doneQueue_.empty()) {
                    std::tie(s, waiter) = std::move(doneQueue_.front());
                    doneQueue_.pop_front();
                } else if (doneWatch_ && doneWatch_->ended.load(std::memory_order_acquire)) {
                    s = std::move(doneWatch_);
                    doneWatch_.reset();
                } else {
                    break;
                }
            }
            // A stream can come by both its natural end and a stop; the exchange lets the handler
            // run once. The promise is fulfilled afterwards in either case, so the waiting thread
            // resumes only when the handler has returned.
            if (!s->fired.exchange(true) && s->onEnd) s->onEnd();
            if (waiter) waiter->set_value();
        }
    }
}

}  // namespace harmora::audio
