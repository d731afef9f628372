/*
 * Opens real audio files and checks the length they report, the frames their decoders deliver and
 * the errors they raise. The fixtures are made on the spot with ffmpeg or written byte by byte
 * into a temporary folder that each test has to itself. Most checks follow one path: a path string
 * goes to AudioFile::open, the opened file hands out a decoder, and the decoder is read until it
 * returns no more frames. Reading to the end matters beyond the count, because a damaged file
 * reports its true length only to an open that comes afterwards.
 */
#include "audio/audio_file.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using namespace harmora;
using harmora::audio::AudioError;
using harmora::audio::AudioFile;

namespace {

class AudioFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string at(const QString& name) const { return dir.filePath(name).toStdString(); }
};

TEST_F(AudioFileTest, EveryLibraryExtensionOpensWithItsLength) {
    for (const test::ExtensionCase& c : test::audioExtensions()) {
        SCOPED_TRACE(c.ext);
        const QString path = dir.filePath(QStringLiteral("tone.") + QLatin1String(c.ext));
        ASSERT_TRUE(test::makeTone(path, 440, 3.0));
        const auto file = AudioFile::open(path.toStdString());
        EXPECT_EQ(file->processingFormat().channels, 2);
        EXPECT_NEAR(file->durationSeconds(), 3.0, 0.06);
        // the decoder delivers about as many frames as the length promises
        auto dec = file->openDecoder();
        // read() counts frames while the buffer holds interleaved samples, so 4096 stereo frames
        // need twice as many floats.
        std::vector<float> buf(4096 * 2);
        int64_t total = 0;
        for (int n; (n = dec->read(buf.data(), 4096)) > 0;) total += n;
        // The same 0.06 s tolerance as for the duration, turned into frames: at 44100 Hz it is
        // 2646.
        EXPECT_NEAR(double(total), double(file->length()), file->processingFormat().sampleRate * 0.06);
    }
}

TEST_F(AudioFileTest, SeekingIsSampleAccurateOnLosslessFiles) {
    // A ramp makes every frame's position readable from its value.
    const QString path = dir.filePath(QStringLiteral("ramp.flac"));
    // The doubled backslash reaches ffmpeg as one and keeps the comma inside mod() from ending the
    // filter. The ramp starts over every 32768 frames: frame 44100 is 11332 steps into its second
    // run and reads about 0.346.
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=mod(n\\,32768)/32768:s=44100:d=3", "-c:a", "flac",
                                 "-sample_fmt", "s32", path}));
    auto file = AudioFile::open(path.toStdString());
    for (int64_t frame : {0LL, 1LL, 44100LL, 100000LL}) {
        // A new decoder for each position, so every seek starts from a freshly opened stream and
        // not from where the last one ended. The ramp has one channel, so a single float holds the
        // frame.
        auto dec = file->openDecoder();
        dec->seek(frame);
        float v = 0;
        ASSERT_EQ(dec->read(&v, 1), 1);
        EXPECT_NEAR(v, float(frame % 32768) / 32768.0f, 1e-4) << "frame " << frame;
    }
}

TEST_F(AudioFileTest, BadInputFailsWithADescription) {
    // A folder with an audio extension: the name alone must not be enough to open it.
    QDir(dir.path()).mkdir(QStringLiteral("folder.mp3"));
    // Opening for writing creates the file, and the temporary object closes it at once, which
    // leaves zero bytes.
    QFile(dir.filePath(QStringLiteral("empty.mp3"))).open(QIODevice::WriteOnly);
    {
        // The braces close the file and flush its buffer before AudioFile opens it by name.
        QFile f(dir.filePath(QStringLiteral("random.flac")));
        f.open(QIODevice::WriteOnly);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        QByteArray bytes(64 * 1024, 0);
        for (char& b : bytes) b = char(rng());
        f.write(bytes);
    }
    {
        QFile f(dir.filePath(QStringLiteral("text.wav")));
        f.open(QIODevice::WriteOnly);
        f.write("this is not audio at all\n");
    }
    // A truncated file still opens and plays what it has.
    ASSERT_TRUE(test::makeTone(dir.filePath(QStringLiteral("whole.mp3")), 440, 2.0));
    {
        QFile whole(dir.filePath(QStringLiteral("whole.mp3")));
        whole.open(QIODevice::ReadOnly);
        QFile cut(dir.filePath(QStringLiteral("cut.mp3")));
        cut.open(QIODevice::WriteOnly);
        cut.write(whole.read(whole.size() / 2));
    }
    for (const char* name : {"missing.mp3", "folder.mp3", "empty.mp3", "random.flac", "text.wav"}) {
        SCOPED_TRACE(name);
        try {
            AudioFile::open(at(QString::fromLatin1(name)));
            ADD_FAILURE() << "opened";
        } catch (const AudioError& e) {
            // The message has to name the file, so a user can tell which one of many failed.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    // Half of a two-second file holds about one second, and the bound of 0.5 leaves room for
    // headers and a broken last frame.
    EXPECT_GT(AudioFile::open(at(QStringLiteral("cut.mp3")))->durationSeconds(), 0.5);
}

TEST_F(AudioFileTest, ADamagedFileReportsTheLengthThatDecodesOnceReadToItsEnd) {
    // A CBR mp3 whose header promises 60 s but whose audio stops after about half a second.
    const QString whole = dir.filePath(QStringLiteral("long.mp3"));
    ASSERT_TRUE(
        test::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:r=44100:d=60", "-c:a", "libmp3lame", "-b:a", "128k", whole}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString damagedPath = dir.filePath(QStringLiteral("damaged.mp3"));
    QFile out(damagedPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // At 128 kbit/s one second takes 16000 bytes, so 8000 bytes keep about half a second while the
    // header still speaks of 60.
    out.write(in.read(8000));
    // Closed explicitly because the next open goes by name and must find all 8000 bytes on disk.
    out.close();

    const auto claimed = AudioFile::open(damagedPath.toStdString());
    ASSERT_GT(claimed->durationSeconds(), 30.0) << "the fixture must claim more than it holds";
    auto dec = claimed->openDecoder();
    std::vector<float> buf(4096 * 2);
    int64_t decoded = 0;
    for (int n; (n = dec->read(buf.data(), 4096)) > 0;) decoded += n;
    // Fewer than 44100 frames is less than one second at this rate, far below the claimed length.
    ASSERT_LT(decoded, 44100);

    // A new open of the same path now reports the counted frames. The full read above has to come
    // first, since without it the header's claim would stand.
    EXPECT_EQ(AudioFile::open(damagedPath.toStdString())->length(), decoded);
    // an intact file keeps its own length, and a changed damaged file is measured afresh
    EXPECT_NEAR(AudioFile::open(whole.toStdString())->durationSeconds(), 60.0, 0.1);
    // QFile::copy refuses to overwrite, so the damaged file is removed first. The intact copy
    // takes over its path, and a length remembered for the path alone would still be the short
    // one.
    QFile::remove(damagedPath);
    QFile::copy(whole, damagedPath);
    EXPECT_NEAR(AudioFile::open(damagedPath.toStdString())->durationSeconds(), 60.0, 0.1);
}

TEST_F(AudioFileTest, UnreadableFileFails) {
    // Permission bits do not stop root from reading, so the open would succeed and the test would
    // fail for no reason.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const QString path = dir.filePath(QStringLiteral("locked.wav"));
    ASSERT_TRUE(test::makeTone(path, 440, 0.5));
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    EXPECT_THROW(AudioFile::open(path.toStdString()), AudioError);
}

// The names mix spaces, brackets, accents, Japanese and a '#', which would cut the path short if
// it were ever treated as a URL.
TEST_F(AudioFileTest, PathsWithSpacesAndNonAsciiCharacters) {
    const QString sub = dir.filePath(QStringLiteral("Sigur Rós – ( )"));
    QDir().mkpath(sub);
    const QString path = sub + QStringLiteral("/Hoppípolla 日本 #1.ogg");
    ASSERT_TRUE(test::makeTone(path, 440, 1.0));
    EXPECT_NEAR(AudioFile::open(path.toStdString())->durationSeconds(), 1.0, 0.05);
}

}  // namespace
