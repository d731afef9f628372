/*
 * Implements the audio outputs and the factory that picks one by name. SdlOutput lets the sound
 * device's callback pull audio; PacedOutput runs its own thread that renders a block, hands it to
 * the virtual sink() and sleeps until the next is due. NullOutput and CaptureOutput build on the
 * latter, one passing blocks to an observer and the other writing them to a WAV file. In both
 * designs start() first stops a previous run, and stop() ends the pulling before resources are
 * released.
 */
#include "audio_output.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace harmora::audio {
namespace {

class SdlOutput final : public AudioOutput {
public:
    ~SdlOutput() override {
        stop();
        // Balances the one SDL_InitSubSystem call that start() makes however often it runs.
        if (initialized_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void start(const AudioFormat& format, RenderCallback& cb) override {
        stop();
        if (!initialized_) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                throw AudioError(std::string("The audio system could not be initialised: ") + SDL_GetError());
            initialized_ = true;
        }
        cb_ = &cb;
        SDL_AudioSpec want{};
        want.freq = int(format.sampleRate);
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(format.channels);
        want.samples = 1024;
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Passing 0 for the allowed changes makes SDL convert to the device's format itself, so
        // the callback gets the rate, layout and sample type asked for.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) throw AudioError(std::string("The audio device could not be opened: ") + SDL_GetError());
        channels_ = format.channels;
        // The device opens paused, so cb_ and channels_ are both set before the first callback
        // reads them.
        SDL_PauseAudioDevice(device_, 0);
    }

    void stop() override {
        if (device_ != 0) {
            // Waits for a running callback to end before returning.
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
    }

    bool isRunning() const override { return device_ != 0; }

    bool takeDeviceLost() override {
        // An open device reports STOPPED once it is gone. stop() clears device_, so a loss is
        // reported once.
        if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
            stop();
            return true;
        }
        return false;
    }

    std::string name() const override { return "sdl"; }

private:
    static void callback(void* self, Uint8* stream, int len) {
        auto* o = static_cast<SdlOutput*>(self);
        // SDL gives the length in bytes: 8192 bytes of stereo float are 8192 / (4 × 2) = 1024
        // frames.
        const size_t frames = size_t(len) / (sizeof(float) * size_t(o->channels_));
        o->cb_->render(reinterpret_cast<float*>(stream), frames);
    }

    bool initialized_ = false;
    SDL_AudioDeviceID device_ = 0;
    RenderCallback* cb_ = nullptr;
    int channels_ = 0;
};

// Pulls blocks on its own thread at a fixed pace and hands them to sink().
class PacedOutput : public AudioOutput {
public:
    // A speed of zero or below would make the block period infinite or negative, so it falls back
    // to real time.
    explicit PacedOutput(double speed) : speed_(speed > 0 ? speed : 1.0) {}
    ~PacedOutput() override { stopThread(); }

    void start(const AudioFormat& format, RenderCallback& cb) override {
        stop();
        opened(format);
        // Set before the thread exists, or loop() could see false and end at once. If opened()
        // throws, this is not reached and the output stays stopped.
        running_ = true;
        // The format is copied but the callback is held by reference, so it must live until stop()
        // has returned.
        thread_ = std::thread([this, format, &cb] { loop(format, cb); });
    }
    void stop() override {
        // Joining first ensures that sink() is no longer running when closed() releases what it
        // uses.
        stopThread();
        closed();
    }
    bool isRunning() const override { return running_; }

protected:
    virtual void opened(const AudioFormat&) {}
    virtual void sink(const float*, size_t, int) {}
    virtual void closed() {}
    void stopThread() {
        running_ = false;
        // The joinable test lets stop() and the destructors call this repeatedly, or before any
        // start.
        if (thread_.joinable()) thread_.join();
    }

private:
    void loop(AudioFormat format, RenderCallback& cb) {
        constexpr size_t kBlock = 512;
        std::vector<float> buf(kBlock * size_t(format.channels));
        // 512 frames at 48000 Hz last about 10.7 ms; at speed 2 the period halves to about 5.3 ms.
        const auto period = std::chrono::duration<double>(double(kBlock) / format.sampleRate / speed_);
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            cb.render(buf.data(), kBlock);
            sink(buf.data(), kBlock, format.channels);
            // Advances from the previous deadline, not from now, so delays do not add up; after a
            // late block the sleep returns at once until the pace is caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    const double speed_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class NullOutput final : public PacedOutput {
public:
    NullOutput(double speed, BlockObserver observer) : PacedOutput(speed), observer_(std::move(observer)) {}
    // The thread must end here, not in the base destructor: by then observer_ would be gone while
    // loop() could still call sink().
    ~NullOutput() override { stopThread(); }
    std::string name() const override { return "null"; }

protected:
    void sink(const float* data, size_t frames, int channels) override {
        if (observer_) observer_(data, frames, channels);
    }

private:
    BlockObserver observer_;
};

class CaptureOutput final : public PacedOutput {
public:
    CaptureOutput(std::string path, double speed) : PacedOutput(speed), path_(std::move(path)) {}
    ~CaptureOutput() override {
        stopThread();
        closed();
    }
    std::string name() const override { return "capture:" + path_; }

protected:
    void opened(const AudioFormat& format) override {
        // Same shape as before: go on appending; otherwise the capture starts over.
        if (file_ && format.sameShape(format_)) return;
        closed();
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_)
            throw AudioError("The capture file \"" + path_ + "\" could not be written: " + std::strerror(errno));
        format_ = format;
        dataBytes_ = 0;
        writeHeader();
    }
    void sink(const float* data, size_t frames, int channels) override {
        if (!file_) return;
        const size_t n = frames * size_t(channels);
        // Counts what fwrite accepted rather than what was asked, so the sizes in the header
        // follow the samples written.
        dataBytes_ += std::fwrite(data, sizeof(float), n, file_) * sizeof(float);
    }
    void closed() override {
        if (!file_) return;
        writeHeader();
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    // Runs twice per capture: on opening, with zero sizes to reserve the space, and on closing,
    // with the final ones. For 512 stereo frames the data is 4096 bytes, the RIFF size 50 + 4096 =
    // 4146 and the fact count 4096 / 8 = 512.
    void writeHeader() {
        const long pos = std::ftell(file_);
        std::fseek(file_, 0, SEEK_SET);
        auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file_); };
        auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file_); };
        const uint16_t ch = uint16_t(format_.channels);
        const uint32_t rate = uint32_t(format_.sampleRate);
        // Float needs the 18-byte fmt chunk (cbSize) and a fact chunk to be a valid WAVE file.
        std::fwrite("RIFF", 1, 4, file_);
        u32(uint32_t(kHeaderBytes - 8 + dataBytes_));
        std::fwrite("WAVEfmt ", 1, 8, file_);
        u32(18);
        u16(3);  // IEEE float
        u16(ch);
        u32(rate);
        u32(rate * ch * 4);
        u16(uint16_t(ch * 4));
        u16(32);
        u16(0);  // cbSize
        std::fwrite("fact", 1, 4, file_);
        u32(4);
        u32(uint32_t(ch ? dataBytes_ / (4u * ch) : 0));
        std::fwrite("data", 1, 4, file_);
        u32(uint32_t(dataBytes_));
        std::fflush(file_);
        // Returns to the end of the samples after a rewrite. On the first call the position was 0,
        // so the file stays just past the header, where the samples begin.
        if (pos > long(kHeaderBytes)) std::fseek(file_, pos, SEEK_SET);
    }

    // RIFF and its size 8, "WAVEfmt " 8, fmt size 4 and body 18, fact chunk 12, data header 8: 58
    // in all. Change it together with writeHeader().
    static constexpr uint32_t kHeaderBytes = 58;
    std::string path_;
    std::FILE* file_ = nullptr;
    AudioFormat format_;
    uint64_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlOutput() { return std::make_unique<SdlOutput>(); }
std::unique_ptr<AudioOutput> makeNullOutput(double speed, BlockObserver observer) {
    return std::make_unique<NullOutput>(speed, std::move(observer));
}
std::unique_ptr<AudioOutput> makeCaptureOutput(const std::string& path, double speed) {
    return std::make_unique<CaptureOutput>(path, speed);
}

// An empty choice means the sound device. "capture:" is 8 characters long, so without a path after
// it the choice is rejected as unknown.
std::unique_ptr<AudioOutput> makeOutput(const std::string& choice) {
    if (choice.empty() || choice == "sdl") return makeSdlOutput();
    if (choice == "null") return makeNullOutput();
    if (choice.rfind("capture:", 0) == 0 && choice.size() > 8) return makeCaptureOutput(choice.substr(8));
    throw AudioError("Unknown audio output \"" + choice + "\" (expected sdl, null or capture:PATH.wav)");
}

}  // namespace harmora::audio
