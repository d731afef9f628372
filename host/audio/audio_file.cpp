/*
 * Opens audio files with FFmpeg and decodes them to interleaved float at the file's own rate and
 * channel count. AudioFile::open() settles the length and decodes one frame ahead, then keeps that
 * decoder for the first openDecoder() call. In the decoder, read() empties a buffer of converted
 * samples that decodeMore() refills through takeFrame(), while seek() lands at or before the
 * target and leaves the surplus to be dropped. A decoder that runs from the start to the end
 * reports its frame count, and a length far from the claimed one is kept in a table shared by the
 * whole process.
 */
#include "audio_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace harmora::audio {
namespace {

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw AudioError("The audio file \"" + path + "\" couldn't be opened: " + why);
}

// FFmpeg's free functions take the address of a pointer and null it, so these deleters pass the
// address of their own copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// A channel layout that frees what it holds.
struct Layout {
    // Zeroed from the start, so that uninit in the destructor is valid even if no layout was ever
    // stored.
    AVChannelLayout value{};
    Layout() = default;
    // A layout may own a heap-allocated channel map, and a plain copy would free it twice.
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    ~Layout() { av_channel_layout_uninit(&value); }
};

// Lengths learned by decoding a file to its end, for files whose container claims another.
// Keyed by path and checked against the file's size and modification time.
struct DecodedLength {
    int64_t size = -1;
    int64_t mtimeNs = 0;
    int64_t frames = 0;
};
// Guards the map below; callers of decodedLengths() hold it for as long as they use the reference
// or an iterator.
std::mutex decodedMutex;
std::unordered_map<std::string, DecodedLength>& decodedLengths() {
    static std::unordered_map<std::string, DecodedLength> map;
    return map;
}

// Gives size and modification time in nanoseconds: 5 s and 7 ns become 5000000007. None when the
// file cannot be queried, in which case nothing is remembered or looked up.
std::optional<std::pair<int64_t, int64_t>> fileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

void rememberDecodedLength(const std::string& path, int64_t frames) {
    // Taken before the lock, so that other threads do not wait on the file system.
    const auto stamp = fileStamp(path);
    if (!stamp) return;
    std::lock_guard lock(decodedMutex);
    auto& map = decodedLengths();
    if (map.size() > 4096) map.clear();  // a bound; such files are rare
    map[path] = DecodedLength{stamp->first, stamp->second, frames};
}

std::optional<int64_t> knownDecodedLength(const std::string& path) {
    const auto stamp = fileStamp(path);
    if (!stamp) return std::nullopt;
    std::lock_guard lock(decodedMutex);
    const auto it = decodedLengths().find(path);
    if (it == decodedLengths().end()) return std::nullopt;
    // A changed file makes the entry stale. It stays in the map until a new length for the path
    // overwrites it or the map is cleared.
    if (it->second.size != stamp->first || it->second.mtimeNs != stamp->second) return std::nullopt;
    return it->second.frames;
}

FormatPtr openFormat(const std::string& path) {
    AVFormatContext* raw = nullptr;
    const int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (r < 0) fail(path, avError(r));
    // Wrapped only after a successful open, as avformat_open_input frees the context itself on
    // failure. From here on a throw closes it.
    FormatPtr fmt(raw);
    const int s = avformat_find_stream_info(fmt.get(), nullptr);
    if (s < 0) fail(path, avError(s));
    return fmt;
}

class FfmpegDecoder final : public AudioDecoder {
public:
    explicit FfmpegDecoder(const std::string& path) : path_(path), fmt_(openFormat(path)) {
        const AVCodec* codec = nullptr;
        index_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (index_ < 0 || !codec) fail(path, "no audio stream");
        // The demuxer may then skip the packets of other streams, such as cover art, instead of
        // returning them.
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (int(i) != index_) fmt_->streams[i]->discard = AVDISCARD_ALL;
        stream_ = fmt_->streams[index_];
        ctxOwner_.reset(avcodec_alloc_context3(codec));
        ctx_ = ctxOwner_.get();
        if (!ctx_) fail(path, "out of memory");
        int r = avcodec_parameters_to_context(ctx_, stream_->codecpar);
        if (r < 0) fail(path, avError(r));
        // Tells the decoder the unit of the packet timestamps, which it needs when it adjusts or
        // derives frame times.
        ctx_->pkt_timebase = stream_->time_base;
        r = avcodec_open2(ctx_, codec, nullptr);
        if (r < 0) fail(path, avError(r));
        format_.sampleRate = ctx_->sample_rate;
        format_.channels = ctx_->ch_layout.nb_channels;
        if (format_.sampleRate <= 0 || format_.channels <= 0) fail(path, "unknown sample rate or channel count");
        // The output layout depends on the channel count alone, so the converted data keeps its
        // width even if a later frame arrives in another layout.
        av_channel_layout_default(&outLayout_.value, format_.channels);
        // Streams need not begin at timestamp 0; frame 0 of the file is mapped to this one, both
        // in seek() and in takeFrame().
        startTs_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        packetOwner_.reset(av_packet_alloc());
        frameOwner_.reset(av_frame_alloc());
        packet_ = packetOwner_.get();
        frame_ = frameOwner_.get();
        if (!packet_ || !frame_) fail(path, "out of memory");
    }

    // Called with the frame count when a read from the very start reaches the end of the file.
    void setEndObserver(std::function<void(int64_t)> observer) { onEnd_ = std::move(observer); }

    const AudioFormat& format() const { return format_; }
    AVFormatContext* formatContext() const { return fmt_.get(); }
    AVStream* stream() const { return stream_; }

    // Decodes until at least one frame is pending; false when the file has none.
    bool primeFirstFrame() { return decodeMore(); }

    // Only positions the demuxer and resets the decoder; the next read() decodes and drops up to
    // the exact frame. Negative positions are treated as 0.
    void seek(int64_t frame) override {
        frame = std::max<int64_t>(frame, 0);
        // Returning here keeps the frame that open() decoded ahead, and leaves seeked_ false so
        // that the length can still be reported at the end.
        if (frame == 0 && !delivered_ && !seeked_) return;  // still at the very start
        // Frame 44100 at 44100 Hz in a time base of 1/90000 is tick 90000, counted from startTs_.
        const int64_t ts = startTs_ + av_rescale_q(frame, AVRational{1, int(format_.sampleRate)}, stream_->time_base);
        // Backward means at or before the target. A landing point after it could not be repaired
        // by dropping frames.
        int r = av_seek_frame(fmt_.get(), index_, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0) r = avformat_seek_file(fmt_.get(), index_, INT64_MIN, ts, ts, 0);
        if (r < 0) {
            // Not seekable: decode again from the start and drop up to the frame.
            r = avformat_seek_file(fmt_.get(), index_, INT64_MIN, startTs_, startTs_, 0);
            if (r < 0) throw AudioError("Seeking in \"" + path_ + "\" failed: " + avError(r));
        }
        // Discards frames of the old position, and also lets a decoder that was drained at the end
        // of the file accept packets again.
        avcodec_flush_buffers(ctx_);
        pending_.clear();
        pendingPos_ = 0;
        eof_ = false;
        flushed_ = false;
        // The landing point is not known yet, so the next frame's timestamp has to set cursor_.
        needPts_ = true;
        seeked_ = true;
        dropUntil_ = frame;
        cursor_ = 0;
    }

    // Returns fewer frames than asked only when decodeMore() has nothing further, and 0 once the
    // end is reached.
    int read(float* out, int maxFrames) override {
        int done = 0;
        const int ch = format_.channels;
        while (done < maxFrames) {
            // Refilling waits until the buffer is used up, because takeFrame() overwrites it.
            if (pendingPos_ >= pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
                if (!decodeMore()) break;
                continue;
            }
            const size_t availFrames = (pending_.size() - pendingPos_) / ch;
            const size_t n = std::min<size_t>(availFrames, size_t(maxFrames - done));
            std::memcpy(out + size_t(done) * ch, pending_.data() + pendingPos_, n * ch * sizeof(float));
            pendingPos_ += n * ch;
            done += int(n);
        }
        if (done > 0) delivered_ = true;
        return done;
    }

private:
    // Follows FFmpeg's send and receive scheme: take frames until the decoder asks for input, then
    // feed it one packet. Returns true as soon as pending_ holds samples, and false once eof_ is
    // set, which only seek() clears.
    bool decodeMore() {
        while (!eof_) {
            int r = avcodec_receive_frame(ctx_, frame_);
            if (r == 0) {
                const bool got = takeFrame();
                av_frame_unref(frame_);
                if (got) return true;
                // The frame was dropped or gave no samples, so the next one is tried.
                continue;
            }
            if (r == AVERROR_EOF) {
                eof_ = true;
                // Without a seek cursor_ has counted every converted frame from 0, so it is the
                // decoded length. After a seek it would not be.
                if (!seeked_ && onEnd_) onEnd_(cursor_);
                break;
            }
            if (r != AVERROR(EAGAIN)) {
                // Giving up after too many errors does not call the observer, since the count is
                // then no measure of the file's length.
                if (++errors_ > 100) eof_ = true;
                continue;
            }
            // Input was already closed, so a request for more of it is treated as the end.
            if (flushed_) {
                eof_ = true;
                if (!seeked_ && onEnd_) onEnd_(cursor_);
                break;
            }
            r = av_read_frame(fmt_.get(), packet_);
            if (r < 0) {
                // A null packet starts draining: the decoder hands out the frames it still holds
                // before it reports the end.
                avcodec_send_packet(ctx_, nullptr);
                flushed_ = true;
                continue;
            }
            if (packet_->stream_index == index_) {
                if (avcodec_send_packet(ctx_, packet_) < 0 && ++errors_ > 100) eof_ = true;
            }
            // The packet is reused for the next read, so its data is released whether or not it
            // belonged to this stream.
            av_packet_unref(packet_);
        }
        return false;
    }

    // Converts the received frame to interleaved float; false when all of it was dropped.
    bool takeFrame() {
        if (frame_->nb_samples <= 0) return false;
        // Only the first frame after a seek is placed by its timestamp. Later ones advance cursor_
        // by the samples converted, so rounding in the timestamps cannot open gaps or overlaps.
        if (needPts_) {
            const int64_t ts = frame_->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE)
                cursor_ = av_rescale_q(ts - startTs_, stream_->time_base, AVRational{1, int(format_.sampleRate)});
            needPts_ = false;
        }
        // The resampler is built from the first frame and rebuilt whenever sample format, rate or
        // layout changes in the middle of the stream.
        if (!swr_ || frame_->format != swrInFormat_ || frame_->sample_rate != swrInRate_ ||
            av_channel_layout_compare(&frame_->ch_layout, &swrInLayout_.value) != 0) {
            swr_.reset();
            SwrContext* raw = nullptr;
            const int r = swr_alloc_set_opts2(&raw, &outLayout_.value, AV_SAMPLE_FMT_FLT, int(format_.sampleRate),
                                              &frame_->ch_layout, AVSampleFormat(frame_->format), frame_->sample_rate,
                                              0, nullptr);
            // Takes ownership before the checks, so a context that fails to initialise is freed.
            SwrPtr fresh(raw);
            if (r < 0 || swr_init(fresh.get()) < 0) {
                ++errors_;
                return false;
            }
            swr_ = std::move(fresh);
            swrInFormat_ = frame_->format;
            swrInRate_ = frame_->sample_rate;
            av_channel_layout_uninit(&swrInLayout_.value);
            av_channel_layout_copy(&swrInLayout_.value, &frame_->ch_layout);
        }
        const int ch = format_.channels;
        // An upper bound that includes samples the resampler holds back; the buffer is cut to the
        // real count after the conversion.
        const int capacity = swr_get_out_samples(swr_.get(), frame_->nb_samples);
        if (capacity <= 0) return false;
        pending_.resize(size_t(capacity) * ch);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(pending_.data())};
        const int got = swr_convert(swr_.get(), outPlanes, capacity, const_cast<const uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
        if (got <= 0) {
            pending_.clear();
            return false;
        }
        pending_.resize(size_t(got) * ch);
        pendingPos_ = 0;
        const int64_t first = cursor_;
        cursor_ += got;
        // Say the target is 10000 and this frame covers 9216 to 10239: 784 frames are skipped and
        // 240 stay pending. A frame covering 8192 to 9215 is dropped whole, and decodeMore() goes
        // on to the next.
        if (dropUntil_ > first) {
            const int64_t drop = std::min<int64_t>(dropUntil_ - first, got);
            pendingPos_ = size_t(drop) * ch;
            if (drop == got) {
                pending_.clear();
                pendingPos_ = 0;
                return false;
            }
        }
        return true;
    }

    std::string path_;
    // Owns the stream that stream_ points to. Declared before the codec, packet and frame, it is
    // destroyed after them.
    FormatPtr fmt_;
    AVStream* stream_ = nullptr;
    // Owned from the moment they are allocated, so a constructor that throws frees them.
    CodecPtr ctxOwner_;
    PacketPtr packetOwner_;
    FramePtr frameOwner_;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrPtr swr_;
    Layout outLayout_;
    Layout swrInLayout_;
    std::function<void(int64_t)> onEnd_;
    int swrInFormat_ = -1;
    int swrInRate_ = -1;
    int index_ = -1;
    AudioFormat format_;
    int64_t startTs_ = 0;
    int64_t cursor_ = 0;     // file frame of the next converted sample
    int64_t dropUntil_ = 0;  // frames before this are dropped after a seek
    bool needPts_ = false;
    bool seeked_ = false;
    // Set once read() has handed out samples; a frame merely decoded ahead does not count.
    bool delivered_ = false;
    bool eof_ = false;
    bool flushed_ = false;
    // A running total over the decoder's life, not reset by seek() or by a good frame.
    int errors_ = 0;
    std::vector<float> pending_;
    // Counted in floats, not frames, and always a multiple of the channel count.
    size_t pendingPos_ = 0;
};

// Sums packet durations; used when the container only estimates its duration from the bit rate.
int64_t scanLength(const std::string& path, const AudioFormat& format) {
    // A context of its own, so the decoder already open on the file keeps its position.
    FormatPtr fmt = openFormat(path);
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return 0;
    AVStream* st = fmt->streams[index];
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return 0;
    int64_t total = 0;
    while (av_read_frame(fmt.get(), pkt.get()) >= 0) {
        // Nothing is decoded here. 1000 packets of 1152 ticks in a time base of 1/44100 make
        // 1152000 frames at 44100 Hz.
        if (pkt->stream_index == index && pkt->duration > 0) total += pkt->duration;
        av_packet_unref(pkt.get());
    }
    // Converted once at the end, so rounding does not add up over the packets.
    return av_rescale_q(total, st->time_base, AVRational{1, int(format.sampleRate)});
}

// A container whose duration disagrees with what decodes (a damaged file): the decoded
// length is remembered, so the next open of the unchanged file reports it. Codec priming makes
// small differences normal; those are left alone.
std::function<void(int64_t)> endObserver(const std::string& path, int64_t claimed) {
    // Captures by value, because the decoder keeps the observer long after this call has returned.
    return [path, claimed](int64_t decoded) {
        constexpr int64_t kTolerance = 4096;
        // With 1000000 frames claimed, 998000 decoded is within the tolerance and ignored, while
        // 900000 is remembered.
        if (decoded > 0 && std::llabs(decoded - claimed) > kTolerance) rememberDecodedLength(path, decoded);
    };
}

}  // namespace

std::shared_ptr<AudioFile> AudioFile::open(const std::string& path) {
    auto decoder = std::make_unique<FfmpegDecoder>(path);
    std::shared_ptr<AudioFile> file(new AudioFile());
    file->path_ = path;
    file->format_ = decoder->format();

    AVFormatContext* fmt = decoder->formatContext();
    AVStream* st = decoder->stream();
    const AVRational frameBase{1, int(file->format_.sampleRate)};
    const bool estimated = fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    int64_t length = 0;
    // A length learned by decoding goes before what the container claims, then the stream's
    // duration, then the container's. Durations estimated from the bit rate are passed over in
    // favour of the packet scan, which reads the whole file.
    if (const auto known = knownDecodedLength(path)) length = *known;
    else if (!estimated && st->duration != AV_NOPTS_VALUE && st->duration > 0)
        length = av_rescale_q(st->duration, st->time_base, frameBase);
    else if (!estimated && fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        length = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, frameBase);
    else length = scanLength(path, file->format_);

    // Proves that the codec yields audio before the file is reported as open. The frame stays
    // pending and becomes the start of the first read.
    if (!decoder->primeFirstFrame()) fail(path, "no decodable audio");
    if (length <= 0) fail(path, "the file holds no audio frames");
    file->length_ = length;
    // The observer compares against the length reported here, even if that was itself a remembered
    // one.
    decoder->setEndObserver(endObserver(path, length));
    file->spare_ = std::move(decoder);
    return file;
}

std::unique_ptr<AudioDecoder> AudioFile::openDecoder() {
    // The decoder from open() is handed over once, which leaves spare_ null; later calls open the
    // file again and may throw.
    if (spare_) return std::move(spare_);
    auto decoder = std::make_unique<FfmpegDecoder>(path_);
    decoder->setEndObserver(endObserver(path_, length_));
    return decoder;
}

}  // namespace harmora::audio
