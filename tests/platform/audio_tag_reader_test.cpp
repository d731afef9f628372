/*
 * Makes small audio files, tags them and checks that reading them back gives the same values. In
 * most tests ffmpeg encodes a tone with its text tags, TagLib adds what ffmpeg did not write, and
 * reader->read() turns the file into an AudioTags that is compared with the input. Genres take one
 * more step through app::normalizeGenre(), since readers may hand over either a number or a name.
 * The tests of one suite share a temporary folder and one JPEG cover, both made before the first
 * test, so file names must not clash between tests by accident. Unreadable input must end in
 * TagReadError, and the last tests cover reader lookup in a registry and the genre table itself.
 */
#include "services/genre_names.h"
#include "platform/audio_tag_reader.h"
#include "support/fixtures.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

using namespace harmora;
using harmora::test::runFfmpeg;

namespace {

// Fills the array in 32-bit words, so n must be a multiple of 4; a remainder would stay
// uninitialised. 64 << 10 is 65536 bytes, thus 16384 words. A fixed seed gives the same bytes on
// every run, which keeps a failure repeatable.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), n / 4);
    return bytes;
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that needs
// content has to check for it.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so this helper must return void, and after a
// failure the caller still runs on. The bytes are flushed when f is destroyed at the end, before a
// reader opens the path.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The length is passed along because picture data contains zero bytes, at which a plain C string
// would end.
TagLib::ByteVector vec(const QByteArray& b) { return TagLib::ByteVector(b.constData(), unsigned(b.size())); }

// The frame is a bare pointer because addFrame() hands ownership to the tag, which deletes it.
// Callers must not delete it or add it to a second tag. The MIME type is fixed, even when the test
// passes random bytes as the picture.
TagLib::ID3v2::AttachedPictureFrame* apic(const QByteArray& picture) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/jpeg");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(vec(picture));
    return frame;
}

// Ownership passes to the Xiph comment in addPicture(), as with the ID3v2 frame above.
TagLib::FLAC::Picture* xiphPicture(const QByteArray& picture) {
    auto* p = new TagLib::FLAC::Picture;
    p->setMimeType("image/jpeg");
    p->setType(TagLib::FLAC::Picture::FrontCover);
    p->setData(vec(picture));
    return p;
}

// Embeds `picture` in the formats whose pictures ffmpeg cannot write.
bool attachWithTagLib(const QString& path, const QString& ext, const QByteArray& picture) {
    // Held in a named variable because the TagLib constructors below take a bare char pointer into
    // it.
    const QByteArray name = QFile::encodeName(path);
    if (ext == QLatin1String("ogg")) {
        TagLib::Ogg::Vorbis::File f(name.constData());
        f.tag()->addPicture(xiphPicture(picture));
        return f.save();
    }
    if (ext == QLatin1String("opus")) {
        TagLib::Ogg::Opus::File f(name.constData());
        f.tag()->addPicture(xiphPicture(picture));
        return f.save();
    }
    if (ext == QLatin1String("wma")) {
        TagLib::ASF::File f(name.constData());
        TagLib::ASF::Picture p;
        p.setMimeType("image/jpeg");
        p.setType(TagLib::ASF::Picture::FrontCover);
        p.setPicture(vec(picture));
        // ASF keeps pictures as ordinary attributes under this fixed name. setAttribute() replaces
        // an earlier value, so the file ends up with exactly this one picture.
        f.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(p));
        return f.save();
    }
    if (ext == QLatin1String("wav")) {
        TagLib::RIFF::WAV::File f(name.constData());
        // The picture goes into an ID3v2 chunk, while the text tags ffmpeg wrote to the WAV file
        // stay in its INFO chunk. The reader therefore has to combine both.
        f.ID3v2Tag()->addFrame(apic(picture));
        return f.save();
    }
    if (ext == QLatin1String("aiff")) {
        TagLib::RIFF::AIFF::File f(name.constData());
        f.tag()->addFrame(apic(picture));
        return f.save();
    }
    if (ext == QLatin1String("mp3")) {
        TagLib::MPEG::File f(name.constData());
        // The argument true creates the ID3v2 tag when the file has none, so the result can be
        // used without a null check.
        f.ID3v2Tag(true)->addFrame(apic(picture));
        return f.save();
    }
    // An extension without a branch, such as "flac" or "aac", counts as a failure, so a wrong
    // table entry stops the test at its ASSERT_TRUE.
    return false;
}

class AudioTagReaderTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. One frame of a plain red 32x32 source is
    // enough for a real JPEG, whose bytes are later compared exactly.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        cover = dir->filePath(QStringLiteral("cover.jpg"));
        runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", cover});
    }
    // Deleting the QTemporaryDir also removes the folder and every file the tests left in it.
    static void TearDownTestSuite() { delete dir; }
    QString file(const QString& name) const { return dir->filePath(name); }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString cover;
    std::shared_ptr<AudioTagReader> reader = makeTagLibReader();
};

// One row of the format table. The extension names the output file and also selects the branch in
// attachWithTagLib(), so both must know the same spelling.
struct FormatCase {
    const char* ext;
    QStringList encoder;
    bool albumArtist;    // WAV INFO has no album-artist field
    bool ffmpegPicture;  // otherwise TagLib attaches it
};

TEST_F(AudioTagReaderTest, ReadsTheSevenValuesOfEveryFormat) {
    const QByteArray jpeg = readFile(cover);
    ASSERT_FALSE(jpeg.isEmpty());
    const FormatCase cases[] = {
        {"mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3"}, true, true},
        {"flac", {"-c:a", "flac"}, true, true},
        {"m4a", {"-c:a", "aac"}, true, true},
        {"ogg", {"-c:a", "libvorbis"}, true, false},
        {"opus", {"-c:a", "libopus", "-ar", "48000"}, true, false},
        {"wma", {"-c:a", "wmav2"}, true, false},
        {"aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}, true, false},
        {"wav", {"-c:a", "pcm_s16le"}, false, false},
        {"aac", {"-c:a", "aac", "-f", "adts", "-write_id3v2", "1"}, false, false},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.ext);
        const QString path = file(QStringLiteral("tagged.%1").arg(QLatin1String(c.ext)));
        QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};
        // The cover becomes input 1 next to the tone as input 0, and must be named before any
        // output option. "-c:v copy" keeps the JPEG from being encoded again; otherwise the byte
        // comparison at the end would fail.
        if (c.ffmpegPicture)
            args += {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"};
        args += {"-ac",       "2",
                 "-metadata", "title=Fjörd Song",
                 "-metadata", "artist=Ann Artist",
                 "-metadata", "album=Greatest",
                 "-metadata", "album_artist=The Band",
                 "-metadata", "genre=(13)"};
        // ffmpeg applies output options to the next file named, so the encoder options have to
        // precede the path.
        args += c.encoder;
        args += path;
        ASSERT_TRUE(runFfmpeg(args));
        // Raw AAC gets no picture by either route: ffmpeg is not asked for one and
        // attachWithTagLib() would return false. Its picture check is skipped below for the same
        // reason.
        const bool viaTagLib = !c.ffmpegPicture && QLatin1String(c.ext) != QLatin1String("aac");
        if (viaTagLib) {
            ASSERT_TRUE(attachWithTagLib(path, QLatin1String(c.ext), jpeg));
        }

        const AudioTags tags = reader->read(path);
        EXPECT_EQ(tags.title, QStringLiteral("Fjörd Song"));
        EXPECT_EQ(tags.trackArtists, QStringList{QStringLiteral("Ann Artist")});
        EXPECT_EQ(tags.album, QStringLiteral("Greatest"));
        if (c.albumArtist) {
            EXPECT_EQ(tags.albumArtist, QStringLiteral("The Band"));
        }
        ASSERT_TRUE(tags.genre.has_value());
        // ID3v2 readers already turn numbered genres into names; the rest is left to normalisation.
        EXPECT_EQ(app::normalizeGenre(tags.genre), QStringLiteral("Pop"));
        ASSERT_TRUE(tags.durationMs.has_value());
        // Lossy encoders work in whole frames and add padding, so the length is not exactly 2000
        // ms. An MP3 frame of 1152 samples at 44100 Hz alone lasts about 26 ms.
        EXPECT_NEAR(double(*tags.durationMs), 2000.0, 100.0);
        if (QLatin1String(c.ext) != QLatin1String("aac")) {
            EXPECT_EQ(tags.picture, jpeg);
        }
    }
}

// TagLib has no raw AAC support: an ID3v2 block in front of ADTS frames is read by libavformat.
TEST_F(AudioTagReaderTest, RawAacTakesTagsAndPictureFromLibavformat) {
    const QString adts = file(QStringLiteral("plain.aac"));
    ASSERT_TRUE(harmora::test::makeTone(adts, 440, 2));
    const QByteArray jpeg = readFile(cover);
    TagLib::ID3v2::Tag tag;
    tag.setTitle(TagLib::String("Raw Title", TagLib::String::UTF8));
    tag.setArtist(TagLib::String("Raw Artist", TagLib::String::UTF8));
    tag.setAlbum(TagLib::String("Raw Album", TagLib::String::UTF8));
    tag.addFrame(apic(jpeg));
    // render() gives the whole tag as bytes, header included, so it can simply be put in front of
    // the untouched ADTS stream.
    const TagLib::ByteVector header = tag.render();
    const QString path = file(QStringLiteral("tagged-raw.aac"));
    writeFile(path, QByteArray(header.data(), header.size()) + readFile(adts));

    const AudioTags tags = reader->read(path);
    EXPECT_EQ(tags.title, QStringLiteral("Raw Title"));
    EXPECT_EQ(tags.trackArtists, QStringList{QStringLiteral("Raw Artist")});
    EXPECT_EQ(tags.album, QStringLiteral("Raw Album"));
    EXPECT_EQ(tags.picture, jpeg);
    ASSERT_TRUE(tags.durationMs.has_value());
    // ADTS has no field for the total length, so the duration has to be worked out from the
    // stream. The margin is 300 ms here, against 100 ms in the format table.
    EXPECT_NEAR(double(*tags.durationMs), 2000.0, 300.0);
}

TEST_F(AudioTagReaderTest, KeepsEveryTrackArtistAndAHugePicture) {
    const QString path = file(QStringLiteral("many.mp3"));
    ASSERT_TRUE(harmora::test::makeTone(path, 440, 1));
    {
        // The inner scope closes this handle before attachWithTagLib() opens and rewrites the same
        // file.
        TagLib::FileRef f(QFile::encodeName(path).constData());
        TagLib::PropertyMap map;
        map["TITLE"] = TagLib::StringList("Duet");
        TagLib::StringList artists;
        artists.append(TagLib::String("Ann", TagLib::String::UTF8));
        // The comma belongs to the name. A reader that split artists at commas would return four
        // entries instead of three.
        artists.append(TagLib::String("Bob, Jr.", TagLib::String::UTF8));
        artists.append(TagLib::String("Čeněk", TagLib::String::UTF8));
        map["ARTIST"] = artists;
        f.file()->setProperties(map);
        ASSERT_TRUE(f.save());
    }
    // 24 << 20 is 25165824 bytes, or 24 MiB, far larger than a usual cover, to show that the
    // picture is neither cut nor dropped.
    const QByteArray huge = randomBytes(24 << 20, 7);
    ASSERT_TRUE(attachWithTagLib(path, QStringLiteral("mp3"), huge));

    const AudioTags tags = reader->read(path);
    EXPECT_EQ(tags.trackArtists, (QStringList{"Ann", "Bob, Jr.", "Čeněk"}));
    ASSERT_TRUE(tags.picture.has_value());
    EXPECT_EQ(tags.picture->size(), huge.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 24 MiB arrays, as
    // EXPECT_EQ would try to.
    EXPECT_TRUE(*tags.picture == huge);
}

TEST_F(AudioTagReaderTest, FilesThatAreNotAudioFailTheRead) {
    QByteArray truncatedFlac;
    {
        const QString whole = file(QStringLiteral("whole.flac"));
        ASSERT_TRUE(harmora::test::makeTone(whole, 440, 1));
        // A FLAC file opens with a 4-byte marker, a 4-byte block header and 34 bytes of stream
        // information. Cutting at 20 leaves the right marker but ends 12 bytes into that block, so
        // a check of the marker alone would accept the file.
        truncatedFlac = readFile(whole).left(20);
    }
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.mp3", {}},
        {"empty.aac", {}},
        {"random.mp3", randomBytes(64 << 10, 1)},
        {"random.flac", randomBytes(64 << 10, 2)},
        {"random.m4a", randomBytes(64 << 10, 3)},
        {"random.aac", randomBytes(64 << 10, 4)},
        {"random.wav", randomBytes(64 << 10, 5)},
        {"text.ogg", QByteArray("OggS but not really\n").repeated(50)},
        {"cut.flac", truncatedFlac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QLatin1String(c.name));
        writeFile(path, c.bytes);
        EXPECT_THROW(reader->read(path), TagReadError);
    }
    EXPECT_THROW(reader->read(file(QStringLiteral("does-not-exist.mp3"))), TagReadError);
}

TEST_F(AudioTagReaderTest, AFakeRegisteredReaderIsTheOneUsed) {
    // Returns the path as the title, so the caller can tell from the result alone that this reader
    // was the one asked.
    struct Fake : AudioTagReader {
        AudioTags read(const QString& path) const override {
            AudioTags t;
            t.title = path;
            return t;
        }
    };
    PluginRegistry registry;
    // With an empty registry or none at all, the lookup must not yield a Fake. Registering one
    // afterwards changes what the same call returns.
    EXPECT_EQ(dynamic_cast<Fake*>(audioTagReader(&registry).get()), nullptr);
    EXPECT_EQ(dynamic_cast<Fake*>(audioTagReader(nullptr).get()), nullptr);
    registry.registerService<AudioTagReader>(kAudioTagReaderService, std::make_shared<Fake>());
    EXPECT_EQ(audioTagReader(&registry)->read(QStringLiteral("/x")).title, QStringLiteral("/x"));
}

// An MP3 reader names numbered genres itself; the other formats keep the text. The same tag gives
// the same genre in every format.
TEST_F(AudioTagReaderTest, NumberedGenresAreNamedAlikeInEveryFormat) {
    const struct {
        const char* ext;
        QStringList encoder;
    } formats[] = {
        {"mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3"}},
        {"ogg", {"-c:a", "libvorbis"}},
        {"flac", {"-c:a", "flac"}},
    };
    const struct {
        const char* tag;
        const char* genre;
    } genres[] = {{"(42)", "Soul"}, {"42", "Soul"}, {"(17)Rock", "Rock"}, {"(13)", "Pop"}, {"Gypsy Jazz", "Gypsy Jazz"}};
    for (const auto& f : formats) {
        for (const auto& g : genres) {
            SCOPED_TRACE(std::string(f.ext) + " " + g.tag);
            const QString path = file(QStringLiteral("genre.%1").arg(QLatin1String(f.ext)));
            // The five genres of a format are written to the same file name in turn, so "-y" is
            // needed to let ffmpeg overwrite the one before.
            QStringList args{"-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-metadata",
                             QStringLiteral("genre=") + QLatin1String(g.tag)};
            ASSERT_TRUE(runFfmpeg(args + f.encoder + QStringList{path}));
            EXPECT_EQ(app::normalizeGenre(reader->read(path).genre), QString::fromLatin1(g.genre));
        }
    }
}

TEST(GenreNames, NumberedGenresBecomeNamesAndAnythingElseStays) {
    // Text after the bracket wins over the number: "(17) Hard Rock " becomes "Hard Rock", not
    // "Rock". Numbers outside the table stay as written, so "(192)" and "1984" are unchanged, as
    // is a bracket that is never closed. No genre stays no genre.
    const struct {
        std::optional<QString> in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral("(13)"), QStringLiteral("Pop")},
        {QStringLiteral("(0)"), QStringLiteral("Blues")},
        {QStringLiteral("(17)"), QStringLiteral("Rock")},
        {QStringLiteral("(40)"), QStringLiteral("Alternative Rock")},
        {QStringLiteral("(80)"), QStringLiteral("Folk")},
        {QStringLiteral("(191)"), QStringLiteral("Psybient")},
        {QStringLiteral("(42)"), QStringLiteral("Soul")},
        {QStringLiteral("42"), QStringLiteral("Soul")},
        {QStringLiteral("(192)"), QStringLiteral("(192)")},
        {QStringLiteral("(255)"), QStringLiteral("(255)")},
        {QStringLiteral("255"), QStringLiteral("255")},
        {QStringLiteral("13"), QStringLiteral("Pop")},
        {QStringLiteral("(13) "), QStringLiteral("Pop")},
        {QStringLiteral(" (13)"), QStringLiteral("Pop")},
        {QStringLiteral("(013)"), QStringLiteral("Pop")},
        {QStringLiteral("(17)Rock"), QStringLiteral("Rock")},
        {QStringLiteral("(17) Hard Rock "), QStringLiteral("Hard Rock")},
        {QStringLiteral("(-1)"), QStringLiteral("(-1)")},
        {QStringLiteral("(1234)"), QStringLiteral("(1234)")},
        {QStringLiteral("(13"), QStringLiteral("(13")},
        {QStringLiteral("1984"), QStringLiteral("1984")},
        {QStringLiteral("2 Tone"), QStringLiteral("2 Tone")},
        {QStringLiteral("pop"), QStringLiteral("pop")},
        {QStringLiteral(""), QStringLiteral("")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or(QStringLiteral("<nothing>")).toStdString());
        EXPECT_EQ(app::normalizeGenre(c.in), c.out);
    }
    int named = 0;
    // Each named number adds one. The expected 192 fits the codes 0 to 191, the range whose two
    // ends the table above also checks.
    for (int n = 0; n < 256; ++n) named += app::numberedGenreName(n).has_value();
    EXPECT_EQ(named, 192);
}

}  // namespace
