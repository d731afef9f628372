/*
 * Turns blocks of float samples into an encoded file. Samples pass through the resampler into the
 * encoder's sample format and rate, then through a FIFO that cuts them into frames of the length
 * the encoder accepts, then through the encoder, whose packets go to the muxer. The constructor
 * sets up that chain, opens the file and writes the header; write() pushes blocks through it;
 * finish() empties the stages in the same order before the trailer. State owns the FFmpeg objects
 * of the output side, so an exception at any step releases what was allocated so far.
 */
#include "audio_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace harmora::audio {
namespace {

// One output type. The encoder is looked up by name, so an entry is usable only if the FFmpeg at
// hand was built with that encoder.
struct Container {
    const char* extension;
    const char* muxer;
    const char* encoder;
    // Multiplied by the channel count: stereo ogg gets 2 × 128000 = 256000 bit/s.
    int64_t bitRatePerChannel;  // 0: lossless
    bool holdsCover;
};

constexpr Container kContainers[] = {
    {"wav", "wav", "pcm_f32le", 0, false},      {"flac", "flac", "flac", 0, true},
    {"ogg", "ogg", "libvorbis", 128000, false}, {"opus", "opus", "libopus", 96000, false},
    {"mp3", "mp3", "libmp3lame", 160000, true}, {"m4a", "ipod", "aac", 128000, true},
};

// Container-level keys of the source that would be wrong in the new file.
constexpr const char* kDroppedTags[] = {"encoder", "major_brand", "minor_version", "compatible_brands"};

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Walks the preferences in order, not the codec's list: an encoder listing S16 before S32 still
// gets S32.
AVSampleFormat chooseSampleFormat(const AVCodec* codec) {
    // Float where the encoder takes it, so nothing is rounded before the encoder's own quantiser.
    const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S32,
                                        AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S16P};
    // No list means the codec states no restriction, so the input's own float layout is kept.
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLT;
    for (AVSampleFormat want : preferred)
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == want) return want;
    return codec->sample_fmts[0];
}

// With 44100 wanted and 8000, 24000 and 48000 on offer, `higher` ends at 48000 and is returned.
// With 96000 wanted, `higher` stays 0 and the result is `highest`, 48000.
int chooseSampleRate(const AVCodec* codec, int rate) {
    if (!codec->supported_samplerates) return rate;
    // The source's own rate when allowed, else the nearest higher one (Opus: 48 kHz).
    int higher = 0, highest = 0;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && (higher == 0 || *r < higher)) higher = *r;
        highest = std::max(highest, *r);
    }
    return higher ? higher : highest;
}

}  // namespace

// Handles start out null so that the destructor copes with a constructor that stopped at any step.
struct AudioWriter::State {
    std::string path;
    AVFormatContext* out = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* cover = nullptr;
    int coverIndex = -1;
    int channels = 0;
    int inRate = 0;
    // Samples per channel handed to the encoder at a time, and the FIFO level at which encoding
    // starts.
    int frameSize = 0;
    bool smallLastFrame = true;
    // Timestamp of the next frame, counted in samples at the encoder's rate because its time base
    // is 1/sample_rate.
    int64_t nextPts = 0;
    // Points into `converted`; convert() sets it anew on each call, since a resize may move that
    // storage.
    std::vector<uint8_t*> planes;
    std::vector<uint8_t> converted;

    // A zero code leaves out FFmpeg's own text, for failures that come without an error number.
    [[noreturn]] void fail(const std::string& step, int code = 0) const {
        throw AudioError("cannot write \"" + path + "\": " + step + (code ? ": " + avError(code) : std::string()));
    }

    // finish() leaves pb null once it has closed the file, so the file is closed here only when
    // writing stopped early. Freeing the format context frees its streams too, which is why
    // `stream` has no line of its own.
    ~State() {
        av_packet_free(&cover);
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&enc);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    // Must run before the header is written, since it sets metadata and may add a second stream. A
    // source that cannot be opened or probed contributes nothing and raises no error.
    void copyTagsAndCover(const std::string& source, bool holdsCover, bool streamTags) {
        AVFormatContext* in = nullptr;
        if (source.empty() || avformat_open_input(&in, source.c_str(), nullptr, nullptr) < 0) return;
        if (avformat_find_stream_info(in, nullptr) >= 0) {
            AVDictionary* tags = nullptr;
            // The file's tags go in first, so they win over stream tags with the same key.
            av_dict_copy(&tags, in->metadata, 0);
            const int audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            // Ogg keeps its comments on the stream; the other demuxers put them on the file.
            if (audio >= 0) av_dict_copy(&tags, in->streams[audio]->metadata, AV_DICT_DONT_OVERWRITE);
            // Setting a key to null deletes it.
            for (const char* key : kDroppedTags) av_dict_set(&tags, key, nullptr, 0);
            av_dict_copy(&out->metadata, tags, 0);
            if (streamTags) av_dict_copy(&stream->metadata, tags, 0);
            av_dict_free(&tags);

            // Takes the first attached picture that has data and ignores later ones.
            for (unsigned i = 0; holdsCover && i < in->nb_streams; ++i) {
                const AVStream* pic = in->streams[i];
                if (!(pic->disposition & AV_DISPOSITION_ATTACHED_PIC) || pic->attached_pic.size <= 0) continue;
                AVStream* st = avformat_new_stream(out, nullptr);
                if (!st || avcodec_parameters_copy(st->codecpar, pic->codecpar) < 0) break;
                // The tag belongs to the source container; zero lets the new muxer choose its own.
                st->codecpar->codec_tag = 0;
                st->disposition = AV_DISPOSITION_ATTACHED_PIC;
                av_dict_copy(&st->metadata, pic->metadata, 0);
                // The clone holds its own reference to the picture data, so it survives closing
                // the input below.
                cover = av_packet_clone(&pic->attached_pic);
                coverIndex = st->index;
                break;
            }
        }
        avformat_close_input(&in);
    }

    // Encodes whole frames from the FIFO; with `all`, also the last partial one.
    void encodeQueued(bool all) {
        // With 10000 samples queued and a frameSize of 4096, two frames go out and 1808 samples
        // wait for the next write, or for `all`.
        while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(av_audio_fifo_size(fifo), frameSize);
            // This clears the frame's properties along with its buffer, so they are set again
            // below. The encoder may still hold the previous buffer, hence a new one for each
            // frame.
            av_frame_unref(frame);
            frame->format = enc->sample_fmt;
            frame->sample_rate = enc->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            // Encoders without a short last frame get it padded with silence.
            frame->nb_samples = (n < frameSize && !smallLastFrame) ? frameSize : n;
            int r = av_frame_get_buffer(frame, 0);
            if (r < 0) fail("out of memory", r);
            // Silences the whole buffer before the first n samples are overwritten: with a
            // frameSize of 1024 and n = 300, a padded frame ends in 724 silent samples.
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, channels, enc->sample_fmt);
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), n) != n) fail("FIFO read");
            frame->pts = nextPts;
            nextPts += frame->nb_samples;
            send(frame);
        }
    }

    // Sends one frame, or null to start draining, then collects packets until the encoder has none
    // ready. Emptying it each time keeps the next avcodec_send_frame from being refused with
    // EAGAIN.
    void send(AVFrame* f) {
        int r = avcodec_send_frame(enc, f);
        if (r < 0) fail("encoding failed", r);
        while ((r = avcodec_receive_packet(enc, packet)) == 0) {
            // Writing the header may have changed the stream's time base, so packet times are
            // converted from the encoder's.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(out, packet);
            if (r < 0) fail("writing failed", r);
        }
        // EAGAIN means the encoder wants more input, EOF that draining is complete; both end the
        // loop normally.
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) fail("encoding failed", r);
    }

    // Null data with 0 frames flushes the samples the resampler has held back.
    void convert(const float* data, int frames) {
        // An upper bound that includes samples buffered by earlier calls; `got` is the real count.
        const int capacity = swr_get_out_samples(swr, frames);
        if (capacity < 0) fail("resampling failed", capacity);
        if (capacity == 0) return;
        int lineSize = 0;
        const int bytes = av_samples_get_buffer_size(&lineSize, channels, capacity, enc->sample_fmt, 0);
        if (bytes < 0) fail("out of memory", bytes);
        converted.resize(size_t(bytes));
        planes.resize(size_t(channels));
        av_samples_fill_arrays(planes.data(), &lineSize, converted.data(), channels, capacity, enc->sample_fmt, 0);
        // Interleaved input is a single plane, so one pointer serves for any channel count.
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(data)};
        const int got = swr_convert(swr, planes.data(), capacity, data ? in : nullptr, frames);
        if (got < 0) fail("resampling failed", got);
        // The FIFO grows as needed, so a short write means that an allocation failed.
        if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), got) != got)
            fail("out of memory");
    }
};

// A dot before the last slash belongs to a directory: "v1.2/song" gives an empty string,
// "a/Song.FLAC" gives "flac".
std::string AudioWriter::extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // std::tolower is undefined for negative values, which a plain char can have in non-ASCII
    // names.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The output is opened only after the encoder, resampler and buffers are ready, so an unknown type
// or a missing encoder neither creates nor truncates the file at `path`.
AudioWriter::AudioWriter(const std::string& path, const std::string& extension, const AudioFormat& format,
                         const std::string& tagSource)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = path;
    const Container* c = std::find_if(std::begin(kContainers), std::end(kContainers),
                                      [&](const Container& k) { return extension == k.extension; });
    if (c == std::end(kContainers))
        throw AudioError("cannot write \"" + path + "\": unknown file type \"." + extension +
                         "\" (choose wav, flac, ogg, opus, mp3 or m4a)");
    const AVCodec* codec = avcodec_find_encoder_by_name(c->encoder);
    if (!codec) throw AudioError("cannot write \"" + path + "\": this FFmpeg has no " + c->encoder + " encoder");

    int r = avformat_alloc_output_context2(&s.out, nullptr, c->muxer, path.c_str());
    if (r < 0 || !s.out) s.fail("no " + std::string(c->muxer) + " muxer", r);
    s.stream = avformat_new_stream(s.out, nullptr);
    s.enc = avcodec_alloc_context3(codec);
    if (!s.stream || !s.enc) s.fail("out of memory");

    s.channels = format.channels;
    s.inRate = int(format.sampleRate);
    s.enc->sample_fmt = chooseSampleFormat(codec);
    s.enc->sample_rate = chooseSampleRate(codec, s.inRate);
    av_channel_layout_default(&s.enc->ch_layout, s.channels);
    s.enc->time_base = AVRational{1, s.enc->sample_rate};
    // MP3 tops out at 320 kbit/s whatever the channels.
    if (c->bitRatePerChannel)
        s.enc->bit_rate = std::min<int64_t>(c->bitRatePerChannel * s.channels, extension == "mp3" ? 320000 : INT64_MAX);
    // 24 of the 32 bits: FLAC's widest common depth, and finer than any source it gets.
    if (s.enc->sample_fmt == AV_SAMPLE_FMT_S32 || s.enc->sample_fmt == AV_SAMPLE_FMT_S32P)
        s.enc->bits_per_raw_sample = 24;
    // Has to be set before avcodec_open2: these containers keep the codec's setup data in their
    // header rather than in the packets.
    if (s.out->oformat->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(s.enc, codec, nullptr);
    if (r < 0) s.fail(std::string("cannot open the ") + c->encoder + " encoder", r);
    r = avcodec_parameters_from_context(s.stream->codecpar, s.enc);
    if (r < 0) s.fail("codec parameters", r);
    s.stream->time_base = s.enc->time_base;

    const bool variable = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // frame_size is known only once the encoder is open. An encoder that takes any length, or
    // reports none, gets blocks of 4096.
    s.frameSize = (variable || s.enc->frame_size <= 0) ? 4096 : s.enc->frame_size;
    s.smallLastFrame = variable || s.enc->frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);

    s.copyTagsAndCover(tagSource, c->holdsCover,
                       s.out->oformat == av_guess_format("ogg", nullptr, nullptr) ||
                           s.out->oformat == av_guess_format("opus", nullptr, nullptr));

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, s.channels);
    // Both layouts are the default for the same channel count, so only sample format and rate
    // change and no channels are mixed.
    r = swr_alloc_set_opts2(&s.swr, &s.enc->ch_layout, s.enc->sample_fmt, s.enc->sample_rate, &inLayout,
                            AV_SAMPLE_FMT_FLT, s.inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || (r = swr_init(s.swr)) < 0) s.fail("cannot set up the sample conversion", r);
    s.fifo = av_audio_fifo_alloc(s.enc->sample_fmt, s.channels, s.frameSize);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.fifo || !s.frame || !s.packet) s.fail("out of memory");

    if (!(s.out->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&s.out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) s.fail("cannot open", r);
    }
    r = avformat_write_header(s.out, nullptr);
    if (r < 0) s.fail("cannot write the header", r);
    if (s.cover) {
        // The picture goes first: mp3 and flac hold back audio until they have it.
        s.cover->stream_index = s.coverIndex;
        s.cover->flags |= AV_PKT_FLAG_KEY;
        // Takes over the packet's reference and leaves `cover` blank; ~State still frees the
        // packet itself.
        r = av_interleaved_write_frame(s.out, s.cover);
        if (r < 0) s.fail("cannot write the cover picture", r);
    }
}

AudioWriter::~AudioWriter() = default;

// Works in pieces of at most 65536 frames, which keeps counts within int and the buffers small:
// 150000 frames become 65536, 65536 and 18928.
void AudioWriter::write(const float* interleaved, size_t frames) {
    while (frames > 0) {
        const int n = int(std::min<size_t>(frames, 1 << 16));
        s_->convert(interleaved, n);
        s_->encodeQueued(false);
        interleaved += size_t(n) * size_t(s_->channels);
        frames -= size_t(n);
    }
}

// Call once, after the last write(): the encoder accepts no more frames after the null one. The
// resampler is flushed before the FIFO and the FIFO before the encoder, because each empties into
// the next.
void AudioWriter::finish() {
    State& s = *s_;
    s.convert(nullptr, 0);  // what the resampler still holds
    s.encodeQueued(true);
    s.send(nullptr);
    int r = av_write_trailer(s.out);
    if (r < 0) s.fail("cannot complete the file", r);
    if (s.out->pb) {
        // A failed write of buffered data, as on a full disk, may show only in pb->error, so the
        // buffer is flushed and the error read before closing.
        avio_flush(s.out->pb);
        r = s.out->pb->error;
        if (r < 0) s.fail("writing failed", r);
        r = avio_closep(&s.out->pb);
        if (r < 0) s.fail("cannot close", r);
    }
}

}  // namespace harmora::audio
