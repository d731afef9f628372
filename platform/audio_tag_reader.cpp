/*
 * Reads tags, duration and cover picture from an audio file, first with TagLib and, when that
 * declines, with libavformat. Each backend returns an empty optional for a file it cannot use, and
 * the reader throws only after both have done so. Both pass their texts through the same number
 * and flag helpers, so a track of "3/12" becomes 3 whichever one read it. The reader object holds
 * no state; each read opens the file anew.
 */
#include "audio_tag_reader.h"

#include "file_names.h"

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/tfilestream.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <mutex>

namespace harmora {

namespace {

constexpr int kFrontCover = 3;  // the picture type of a front cover in ID3v2, FLAC and ASF

// The true asks TagLib for UTF-8, which fromStdString() expects; the default is Latin-1 and would
// lose other scripts.
QString qstr(const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); }
// Copies the data, so the picture outlives the TagLib object it came from.
QByteArray bytes(const TagLib::ByteVector& v) { return QByteArray(v.data(), qsizetype(v.size())); }

// Chooses the front cover when there is one, else the first picture.
struct PicturePick {
    std::optional<QByteArray> picture;
    bool front = false;
    // Once a front cover is held nothing replaces it, and another kind is taken only while nothing
    // is held. Offered a back cover and then two front covers, it ends with the first front cover.
    // Empty data is ignored and so cannot block a later picture.
    void offer(const QByteArray& data, bool isFront) {
        if (data.isEmpty() || front) return;
        if (!picture || isFront) {
            picture = data;
            front = isFront;
        }
    }
};

void fromId3v2(const TagLib::ID3v2::Tag* tag, PicturePick& pick) {
    if (!tag) return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
        if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            pick.offer(bytes(apic->picture()), apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover);
}

void fromXiph(TagLib::Ogg::XiphComment* tag, PicturePick& pick) {
    if (!tag) return;
    for (TagLib::FLAC::Picture* p : tag->pictureList()) pick.offer(bytes(p->data()), p->type() == kFrontCover);
}

// The concrete file class decides which tag blocks are searched; a class not listed here gives no
// picture.
std::optional<QByteArray> embeddedPicture(TagLib::File* file) {
    PicturePick pick;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        fromId3v2(mpeg->ID3v2Tag(), pick);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        // FLAC's own picture blocks are offered first, so a front cover there wins over one in the
        // Xiph comment or the ID3v2 tag. A front cover in those still beats another kind found
        // here.
        for (TagLib::FLAC::Picture* p : flac->pictureList()) pick.offer(bytes(p->data()), p->type() == kFrontCover);
        fromXiph(flac->xiphComment(), pick);
        fromId3v2(flac->ID3v2Tag(), pick);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        // MP4 cover items carry no picture type, so none counts as a front cover and the first
        // non-empty one is kept.
        if (TagLib::MP4::Tag* tag = mp4->tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList())
                pick.offer(bytes(art.data()), false);
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        fromXiph(vorbis->tag(), pick);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        fromXiph(opus->tag(), pick);
    } else if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
        fromXiph(oggFlac->tag(), pick);
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        if (TagLib::ASF::Tag* tag = asf->tag(); tag && tag->contains("WM/Picture"))
            for (const TagLib::ASF::Attribute& a : tag->attribute("WM/Picture")) {
                const TagLib::ASF::Picture p = a.toPicture();
                if (p.isValid()) pick.offer(bytes(p.picture()), p.type() == TagLib::ASF::Picture::FrontCover);
            }
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag()) fromId3v2(wav->ID3v2Tag(), pick);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag()) fromId3v2(aiff->tag(), pick);
    }
    return pick.picture;
}

// The leading number of "3", "3/12" or "2004-05-01"; nothing for anything else or for 0.
std::optional<std::int64_t> leadingNumber(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    // At most nine digits are taken, which keeps the conversion far from overflow. isDigit() also
    // accepts digits of other scripts, hence the bound at '9'. "3/12" stops after one digit and
    // gives 3; "-5" has no leading digit and gives nothing.
    qsizetype digits = 0;
    while (digits < t.size() && digits < 9 && t[digits].isDigit() && t[digits].unicode() <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    const std::int64_t n = t.left(digits).toLongLong();
    return n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
}

// A missing tag stays unknown, while one that is present but not 1, true or yes means false. Case
// and outer spaces do not count, so " YES " is true.
std::optional<bool> flag(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
}

// A key with an empty value list counts as missing; of several values only the first is used.
std::optional<QString> first(const TagLib::PropertyMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    return qstr(it->second.front());
}

// TagLib's warnings about odd files would otherwise go to standard error for every such file.
class QuietListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

std::optional<AudioTags> readWithTagLib(const QString& path) {
    // TagLib keeps the bare listener pointer for the whole process, so the listener must be
    // static. call_once keeps concurrent first reads from setting it twice.
    static QuietListener quiet;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&quiet); });

    const QByteArray name = platform::pathToBytes(path);
    // Read-only: a file opened for writing ends with a close-write event, which the folder watch
    // takes for a change and answers with another build.
    TagLib::FileStream stream(name.constData(), true);
    if (!stream.isOpen()) return std::nullopt;
    // Declared after the stream and so destroyed before it: the file object reads through the
    // stream but does not own it.
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    // A file without audio (an empty one, say) is not read here, so libavformat gets its chance.
    if (ref.isNull() || !ref.file()->isValid() || !ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
        return std::nullopt;
    AudioTags tags;
    TagLib::PropertyMap map = ref.file()->properties();
    // A WAV file's ID3v2 chunk hides its INFO chunk from properties(); take both.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file()); wav && wav->hasInfoTag()) {
        // INFO only fills gaps: when both chunks hold a TITLE, the one already in the map stays.
        const TagLib::PropertyMap info = wav->InfoTag()->properties();
        for (const auto& [key, values] : info)
            if (!map.contains(key)) map.insert(key, values);
    }
    tags.title = first(map, "TITLE");
    // All artist values are kept, in file order. Without any, the field stays unset instead of
    // holding an empty list.
    if (const auto it = map.find("ARTIST"); it != map.end() && !it->second.isEmpty()) {
        QStringList artists;
        for (const TagLib::String& a : it->second) artists.append(qstr(a));
        tags.trackArtists = artists;
    }
    tags.album = first(map, "ALBUM");
    tags.albumArtist = first(map, "ALBUMARTIST");
    tags.genre = first(map, "GENRE");
    tags.compilation = flag(first(map, "COMPILATION"));
    tags.discNumber = leadingNumber(first(map, "DISCNUMBER"));
    tags.trackNumber = leadingNumber(first(map, "TRACKNUMBER"));
    tags.year = leadingNumber(first(map, "DATE"));
    tags.durationMs = ref.audioProperties()->lengthInMilliseconds();
    tags.picture = embeddedPicture(ref.file());
    return tags;
}

struct FormatContext {
    AVFormatContext* ctx = nullptr;
    // Covers every early return below. A failed open leaves ctx null, which avformat_close_input()
    // accepts.
    ~FormatContext() { avformat_close_input(&ctx); }
};

// With flags 0 the key must match in full, but its case is ignored.
std::optional<QString> dictValue(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e ? std::optional<QString>(QString::fromUtf8(e->value)) : std::nullopt;
}

std::optional<AudioTags> readWithAvformat(const QString& path) {
    FormatContext in;
    const QByteArray name = platform::pathToBytes(path);
    if (avformat_open_input(&in.ctx, name.constData(), nullptr, nullptr) < 0) return std::nullopt;
    // Random bytes are "detected" as some format with a minimal score: that is not audio.
    if (in.ctx->probe_score < AVPROBE_SCORE_EXTENSION) return std::nullopt;
    // Some formats do not state their codec parameters in the header; this reads packets to find
    // them, before the sample rate is checked.
    if (avformat_find_stream_info(in.ctx, nullptr) < 0) return std::nullopt;
    const int audio = av_find_best_stream(in.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio < 0) return std::nullopt;
    const AVStream* stream = in.ctx->streams[audio];
    if (stream->codecpar->sample_rate <= 0) return std::nullopt;

    AudioTags tags;
    // Container tags first; some formats keep them on the stream.
    const auto value = [&](const char* key) {
        auto v = dictValue(in.ctx->metadata, key);
        return v ? v : dictValue(stream->metadata, key);
    };
    tags.title = value("title");
    // The text becomes a single list entry, with no splitting at separators.
    if (auto artist = value("artist")) tags.trackArtists = QStringList{*artist};
    tags.album = value("album");
    tags.albumArtist = value("album_artist");
    tags.genre = value("genre");
    tags.compilation = flag(value("compilation"));
    tags.discNumber = leadingNumber(value("disc"));
    tags.trackNumber = leadingNumber(value("track"));
    tags.year = leadingNumber(value("date"));
    // The duration counts in microseconds (AV_TIME_BASE is 1000000), so 2500000 becomes 2500 ms.
    // An unknown duration is a negative value and leaves the field unset.
    if (in.ctx->duration > 0) tags.durationMs = av_rescale(in.ctx->duration, 1000, AV_TIME_BASE);
    // The first attached picture wins, whatever its kind. Its bytes are copied because the packet
    // is freed with the context.
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        const AVStream* s = in.ctx->streams[i];
        if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) && s->attached_pic.size > 0) {
            tags.picture = QByteArray(reinterpret_cast<const char*>(s->attached_pic.data), s->attached_pic.size);
            break;
        }
    }
    return tags;
}

class TagLibReader : public AudioTagReader {
public:
    AudioTags read(const QString& path) const override {
        if (std::optional<AudioTags> tags = readWithTagLib(path)) return *tags;
        if (std::optional<AudioTags> tags = readWithAvformat(path)) return *tags;
        throw TagReadError(QStringLiteral("cannot read the tags of %1").arg(path).toStdString());
    }
};

}  // namespace

std::shared_ptr<AudioTagReader> makeTagLibReader() { return std::make_shared<TagLibReader>(); }

std::shared_ptr<AudioTagReader> audioTagReader(const PluginRegistry* registry) {
    if (registry)
        if (auto reader = registry->service<AudioTagReader>(kAudioTagReaderService)) return reader;
    // Made on the first call that needs it, then shared by later callers that find no registered
    // reader.
    static const std::shared_ptr<AudioTagReader> fallback = makeTagLibReader();
    return fallback;
}

}  // namespace harmora
