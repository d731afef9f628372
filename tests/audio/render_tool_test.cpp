// harmora-render as a script runs it: what it writes, and what it must never destroy.
#include "audio/audio_file.h"
#include "audio/audio_output.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace harmora;
using test::bytesOf;
using test::writeBytes;

namespace {

// The outcome of one finished run: exit code and everything written to standard error, while
// standard output is not kept. A code of -1 marks a run that did not end normally, which matches
// neither the 0 nor the 2 the tests expect, so such a run also fails at its caller's check.
struct ToolRun {
    int code;
    QString err;
    // Counts newline characters rather than lines of text. Expecting 1 therefore also demands that
    // the message ends in a newline: "error" without one counts as 0.
    int errLines() const { return int(err.count(QLatin1Char('\n'))); }
};

// Starts the tool directly with a list of arguments, with no shell in between, so empty values,
// spaces and leading dashes arrive as the test wrote them. It blocks until the process has ended.
ToolRun renderTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(HARMORA_RENDER_PATH), args);
    // The bound only turns a hang into a failure.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        // After a timeout the process is still running, so it is killed and waited for before its
        // error text is read and the QProcess goes out of scope. A crashed run comes here too, and
        // then there is nothing left to kill.
        p.kill();
        p.waitForFinished();
        // ADD_FAILURE records the failure and carries on. The fatal ASSERT macros return without a
        // value and so cannot be used in a function that returns one.
        ADD_FAILURE() << "harmora-render did not end: " << args.join(QLatin1Char(' ')).toStdString();
        return {-1, QString::fromUtf8(p.readAllStandardError())};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// The song is encoded once and shared by the tests, which must treat it as read-only. Whatever a
// test writes belongs in its own work directory, where leftovers() looks for stray files.
class RenderToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        // Two seconds of tone with a title and a cover, as a tagged library file would be.
        song = dir->filePath(QStringLiteral("song.flac"));
        // Input 0 is the sine and input 1 a red picture; the two maps take the sound from the
        // first and a single frame from the second. The attached_pic disposition makes that PNG
        // frame a cover instead of a video track. Later checks depend on these values: two
        // channels, the title "Round Trip", and 2 s at 44100 Hz, which is 88200 frames.
        ASSERT_TRUE(test::runFfmpeg({"-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=44100:duration=2",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "color=c=red:s=32x32:d=1",
                                     "-map",
                                     "0:a",
                                     "-map",
                                     "1:v",
                                     "-frames:v",
                                     "1",
                                     "-ac",
                                     "2",
                                     "-c:a",
                                     "flac",
                                     "-c:v",
                                     "png",
                                     "-disposition:v",
                                     "attached_pic",
                                     "-metadata",
                                     "title=Round Trip",
                                     song}));
    }
    // Destroying the QTemporaryDir also removes the directory and the song in it, so this has to
    // wait until the last test of the suite is done.
    static void TearDownTestSuite() { delete dir; }

    // GoogleTest builds a new fixture object for each test, so the directory and its files go away
    // with that object and one test cannot see another's output.
    void SetUp() override { work = std::make_unique<QTemporaryDir>(); }

    QString at(const QString& name) const { return work->filePath(name); }
    // Anything the tool left behind besides the files the test made.
    QStringList leftovers() const {
        // Hidden is needed because names that begin with a dot are otherwise skipped, and System
        // adds special files and broken links. The filter matches the text anywhere in a name, so
        // a prefix or random suffix around it does not hide a file.
        return QDir(work->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)
            .filter(QStringLiteral(".harmora-render"));
    }

    // Static because SetUpTestSuite runs before a fixture object exists.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString song;
    std::unique_ptr<QTemporaryDir> work;
};

TEST_F(RenderToolTest, RefusesAnOutputThatIsTheInputOrNotAFile) {
    const QString in = at(QStringLiteral("in.flac"));
    // The test offers its input as the output, so it works on a copy: a wrong overwrite then
    // damages this file and not the song the other tests read.
    ASSERT_TRUE(QFile::copy(song, in));
    const QByteArray original = bytesOf(in);
    // Both names lead to the same file as in.flac. The symbolic link can be resolved to the
    // input's path, but the hard link is an equal name with a path of its own, so comparing paths
    // is not enough to recognise it.
    ASSERT_EQ(::symlink(in.toUtf8().constData(), at(QStringLiteral("link.flac")).toUtf8().constData()), 0);
    ASSERT_EQ(::link(in.toUtf8().constData(), at(QStringLiteral("hard.flac")).toUtf8().constData()), 0);
    // The directory carries a supported extension, so a refusal cannot be put down to an unknown
    // format.
    QDir(work->path()).mkdir(QStringLiteral("folder.wav"));
    // This has to exist for "/sub/../in.flac" to resolve at all, since the system walks through
    // sub before going back up.
    QDir(work->path()).mkdir(QStringLiteral("sub"));

    const QStringList outputs = {
        in,
        work->path() + QStringLiteral("/sub/../in.flac"),
        at(QStringLiteral("link.flac")),
        at(QStringLiteral("hard.flac")),
        QStringLiteral("/dev/null"),
        at(QStringLiteral("folder.wav")),
    };
    for (const QString& out : outputs) {
        SCOPED_TRACE(out.toStdString());
        const ToolRun r = renderTool({QStringLiteral("--cents"), QStringLiteral("100"), in, out});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.errLines(), 1) << r.err.toStdString();
        // The message must quote the path as it was given: for the second entry that is the
        // spelling with "/sub/../", not the shortened one.
        EXPECT_TRUE(r.err.contains(out)) << r.err.toStdString();
        EXPECT_EQ(bytesOf(in), original);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    // A render moved over /dev/null would leave a regular file there if the test runs with enough
    // rights, so the device type is checked after the loop.
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("folder.wav"))).isDir());
}

TEST_F(RenderToolTest, RefusesALinkAsOutputAndLeavesWhatItNames) {
    const QString other = at(QStringLiteral("other.wav"));
    writeBytes(other, "the user's earlier render");
    // Three kinds of link: relative to an existing file, absolute to the same file, and one whose
    // target does not exist. The last must be refused too, although a plain existence check, which
    // follows links, reports nothing there.
    const struct {
        const char* link;
        const char* to;
    } cases[] = {
        {"to-other.wav", "other.wav"},
        {"to-other-by-path.wav", nullptr},  // the absolute path of other.wav
        {"dangling.wav", "gone.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const QString out = at(QString::fromLatin1(c.link));
        // A relative target is resolved from the directory that holds the link, so "other.wav"
        // means the file in the work directory whatever the current directory of the test is.
        const QByteArray to = c.to ? QByteArray(c.to) : other.toUtf8();
        ASSERT_EQ(::symlink(to.constData(), out.toUtf8().constData()), 0);
        const ToolRun r = renderTool({song, out});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.errLines(), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("harmora-render: ")));
        EXPECT_TRUE(r.err.contains(out)) << r.err.toStdString();
        // isSymLink looks at the entry itself, so this fails if the link was replaced by a
        // rendered file, while the next two checks catch a write that went through the link.
        EXPECT_TRUE(QFileInfo(out).isSymLink());
        EXPECT_EQ(bytesOf(other), QByteArray("the user's earlier render"));
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("gone.wav"))));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(RenderToolTest, RefusesAnInputThatIsNotARegularFileWithoutOpeningIt) {
    // Nothing ever writes to the FIFO: opening it would wait for ever.
    const QString fifo = at(QStringLiteral("pipe.flac"));
    // If the tool did open the pipe, the run would hang until renderTool's time limit and come
    // back with code -1 instead of 2.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    // Named like a song, so that the kind of file and not its extension has to cause the refusal.
    QDir(work->path()).mkdir(QStringLiteral("folder.flac"));
    const QString out = at(QStringLiteral("out.wav"));
    for (const QString& in : {fifo, at(QStringLiteral("folder.flac")), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(in.toStdString());
        const ToolRun r = renderTool({in, out});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.errLines(), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("harmora-render: ")));
        EXPECT_TRUE(r.err.contains(in)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    // A link to a song is the song.
    const QString link = at(QStringLiteral("link.flac"));
    // Links are treated differently on the two sides: as an input the link is followed to the
    // song, while as an output it is refused.
    ASSERT_EQ(::symlink(song.toUtf8().constData(), link.toUtf8().constData()), 0);
    const ToolRun r = renderTool({link, out});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(out).isFile());
}

TEST_F(RenderToolTest, AFailedWriteLeavesTheOldOutputAndNoTemporaryFile) {
    const QString out = at(QStringLiteral("out.wav"));
    writeBytes(out, "the user's earlier render");
    // A real write failure: the file-size limit cuts the output off after 8 KiB.
    QProcess p;
    // In bash the first argument after the command string becomes $0, here the tool, and the rest
    // become "$@", here the song and the output. Going over the limit normally raises SIGXFSZ,
    // which kills the process. The empty trap ignores it, and an ignored signal stays ignored
    // across exec, so the tool sees a failing write it can report.
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""),
             QStringLiteral(HARMORA_RENDER_PATH), song, out});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Code 2 with one line of text shows that the tool handled the error itself and was not ended
    // by the signal.
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(out)) << err.toStdString();
    EXPECT_EQ(bytesOf(out), QByteArray("the user's earlier render"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();

    // Without the limit the same command replaces it.
    EXPECT_EQ(renderTool({song, out}).code, 0);
    // Opening the file as audio proves that the earlier text was really replaced, which the exit
    // code alone would not show.
    EXPECT_EQ(audio::AudioFile::open(out.toStdString())->processingFormat().channels, 2);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RenderToolTest, CentsMustBeFiniteAndWithinTwoOctaves) {
    const QString in = at(QStringLiteral("short.wav"));
    ASSERT_TRUE(test::makeTone(in, 440, 0.3));
    const QString out = at(QStringLiteral("out.wav"));
    // Two octaves are 2400 cents, and both ends belong to the range: 2400 passes and 2400.5 does
    // not. "1e999" is too large for a double, "12abc" starts with a number but is not one as a
    // whole, and the empty string arrives as a real argument. "-31.77" and "-2400" check that a
    // leading dash is read as a sign and not as another option.
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {
        {"nan", false},   {"inf", false},   {"-inf", false}, {"1e9", false},   {"2400.5", false},
        {"-2401", false}, {"12abc", false}, {"", false},     {"1e999", false}, {"2400", true},
        {"-2400", true},  {"-31.77", true}, {"0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Several accepted values follow one another, so without this the file from the run before
        // would satisfy the existence check.
        QFile::remove(out);
        const ToolRun r = renderTool({QStringLiteral("--cents"), QString::fromUtf8(c.value), in, out});
        if (c.accepted) {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_TRUE(QFile::exists(out));
        } else {
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.errLines(), 1) << r.err.toStdString();
            EXPECT_FALSE(QFile::exists(out));
        }
    }
}

TEST_F(RenderToolTest, BadInputFilesGiveExactlyOneLineNamingTheFile) {
    writeBytes(at(QStringLiteral("empty.flac")), {});
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    QByteArray noise(48 * 1024, 0);
    for (char& b : noise) b = char(rng());
    writeBytes(at(QStringLiteral("noise.mp3")), noise);
    writeBytes(at(QStringLiteral("notes.mp3")), "Shopping list:\nmilk\neggs\n");
    // An m4a cut short before its index (ffmpeg puts it at the end).
    const QString whole = at(QStringLiteral("whole.m4a"));
    ASSERT_TRUE(test::makeTone(whole, 440, 3.0));
    // The first third holds the start of the file and some sound data but not the index, so it
    // looks like an m4a at first and fails later than the plain noise does.
    writeBytes(at(QStringLiteral("cut.m4a")), bytesOf(whole).left(int(QFileInfo(whole).size() / 3)));

    const QString out = at(QStringLiteral("out.wav"));
    for (const char* name : {"empty.flac", "noise.mp3", "notes.mp3", "cut.m4a"}) {
        SCOPED_TRACE(name);
        const QString in = at(QString::fromLatin1(name));
        const ToolRun r = renderTool({in, out});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.errLines(), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("harmora-render: ")));
        EXPECT_TRUE(r.err.contains(in)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    // --verbose lets the library's own account through as well.
    const ToolRun verbose = renderTool({QStringLiteral("--verbose"), at(QStringLiteral("cut.m4a")), out});
    EXPECT_EQ(verbose.code, 2);
    // More than one line, because the library's messages come in addition to what a quiet run
    // prints for the same file.
    EXPECT_GT(verbose.errLines(), 1);
    EXPECT_TRUE(verbose.err.contains(QStringLiteral("ffmpeg: "))) << verbose.err.toStdString();
}

// Title and cover of a file as libavformat reads them.
struct Tags {
    std::string title;
    bool cover = false;
};

// Reads the file with libavformat directly instead of through AudioFile, so the check does not
// rest on the code under test. A file that cannot be opened gives an empty title and no cover.
// avformat_open_input frees its context on failure, so the early return leaks nothing.
Tags readTags(const QString& path) {
    Tags t;
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.toUtf8().constData(), nullptr, nullptr) < 0) return t;
    avformat_find_stream_info(f, nullptr);
    // The text is copied because the dictionary entry belongs to the context and dies with it in
    // avformat_close_input.
    auto title = [](AVDictionary* d) {
        const AVDictionaryEntry* e = av_dict_get(d, "title", nullptr, 0);
        return e ? std::string(e->value) : std::string();
    };
    t.title = title(f->metadata);
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        // Some containers, Ogg among them, carry their tags on the audio stream instead of the
        // file. The stream's title is used when the file has none, so a title at file level wins.
        if (t.title.empty() && f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            t.title = title(f->streams[i]->metadata);
        if (f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) t.cover = true;
    }
    avformat_close_input(&f);
    return t;
}

TEST_F(RenderToolTest, EachContainerKeepsTheSoundTagsAndCover) {
    // Opus is expected at 48000 Hz because its decoder works at that rate, not at the song's
    // 44100. The cover column says where the picture must survive; where it is false, a picture in
    // the output is a failure as well.
    const struct {
        const char* ext;
        double rate;
        bool cover;
    } cases[] = {
        {"wav", 44100, false},  {"flac", 44100, true}, {"ogg", 44100, false},
        {"opus", 48000, false}, {"mp3", 44100, true},  {"m4a", 44100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const QString out = at(QStringLiteral("retuned.") + QLatin1String(c.ext));
        const ToolRun r = renderTool({QStringLiteral("--cents"), QStringLiteral("-31.77"), song, out});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty());
        const auto file = audio::AudioFile::open(out.toStdString());
        EXPECT_EQ(file->processingFormat().sampleRate, c.rate);
        EXPECT_EQ(file->processingFormat().channels, 2);
        // within a codec frame plus priming of the two seconds that went in
        EXPECT_NEAR(file->durationSeconds(), 2.0, 0.06);
        const Tags tags = readTags(out);
        EXPECT_EQ(tags.title, "Round Trip");
        EXPECT_EQ(tags.cover, c.cover);
    }
    const ToolRun unknown = renderTool({song, at(QStringLiteral("retuned.xyz"))});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.errLines(), 1) << unknown.err.toStdString();
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("retuned.xyz"))));
    EXPECT_TRUE(leftovers().isEmpty());
}

// Copies the bytes with memcpy because a field may lie at an unaligned offset. WAV numbers are
// little-endian and are taken in the host's order, so this suits little-endian machines. The
// caller must make sure that four bytes exist at the offset.
uint32_t u32(const QByteArray& b, qsizetype at) {
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}
uint16_t u16(const QByteArray& b, qsizetype at) {
    uint16_t v = 0;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

// Checks a 32-bit float WAV file's header: an fmt chunk with cbSize (plain float or extensible)
// and a fact chunk that counts the frames of the data chunk. Returns that count.
uint32_t checkFloatWavHeader(const QByteArray& b, uint16_t expectedChannels) {
    EXPECT_GT(b.size(), 12);
    if (b.size() <= 12) return 0;
    EXPECT_EQ(b.left(4), "RIFF");
    EXPECT_EQ(b.mid(8, 4), "WAVE");
    // The RIFF size leaves out its own first 8 bytes. A writer that does not know the length in
    // advance has to come back and fill this in, and this fails if it did not.
    EXPECT_EQ(u32(b, 4), uint32_t(b.size() - 8));
    qsizetype fmt = -1, fact = -1, data = -1;
    // Steps from chunk to chunk: 8 bytes of header plus the body rounded up to an even length. A
    // body of 5 bytes advances by 8 + 6 = 14, one of 18 by 8 + 18 = 26. The stored offsets point
    // at the chunk header, so a field at byte n of the body is read at offset + 8 + n.
    for (qsizetype at = 12; at + 8 <= b.size(); at += 8 + ((u32(b, at + 4) + 1) & ~1u)) {
        const QByteArray id = b.mid(at, 4);
        if (id == "fmt ") fmt = at;
        if (id == "fact") fact = at;
        if (id == "data") data = at;
    }
    EXPECT_GE(fmt, 0);
    EXPECT_GE(fact, 0);
    EXPECT_GE(data, 0);
    if (fmt < 0 || fact < 0 || data < 0) return 0;
    const uint16_t tag = u16(b, fmt + 8), channels = u16(b, fmt + 10), bits = u16(b, fmt + 22);
    EXPECT_EQ(channels, expectedChannels);
    EXPECT_EQ(bits, 32);
    // The basic format fields take 16 bytes and cbSize another 2. A shorter chunk would make the
    // read at fmt + 24 land outside it.
    EXPECT_GE(u32(b, fmt + 4), 18u) << "no cbSize";
    const uint16_t cbSize = u16(b, fmt + 24);
    if (tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format names float
        // The extension is 2 bytes of valid bits, 4 of channel mask and a 16-byte sub-format, 22
        // in all. The sub-format starts with the plain format tag, so 3 again means float.
        EXPECT_EQ(cbSize, 22);
        EXPECT_EQ(u16(b, fmt + 32), 3);
    } else {
        EXPECT_EQ(tag, 3);
        EXPECT_EQ(cbSize, 0);
    }
    // A frame is 4 bytes per channel: for the two-second stereo song 705600 data bytes / 8 = 88200
    // frames, the number the fact chunk must hold.
    EXPECT_EQ(u32(b, fact + 8), u32(b, data + 4) / (4u * expectedChannels));
    return u32(b, fact + 8);
}

TEST_F(RenderToolTest, FloatWavHasTheExtendedFormatChunkAndAFactChunk) {
    const QString out = at(QStringLiteral("float.wav"));
    ASSERT_EQ(renderTool({song, out}).code, 0);
    EXPECT_EQ(checkFloatWavHeader(bytesOf(out), 2), 88200u);
}

// The capture output writes its own header as it streams; it must be just as complete.
TEST(CaptureOutputHeader, HasCbSizeAndAFactChunkThatCountsTheFrames) {
    // The factor 3 must agree with the channel count passed to start() below, as the buffer holds
    // frames times channels samples.
    struct Ramp : audio::RenderCallback {
        void render(float* interleaved, size_t frames) override {
            for (size_t i = 0; i < frames * 3; ++i) interleaved[i] = 0.25f;
        }
    } ramp;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("heard.wav"));
    {
        auto out = audio::makeCaptureOutput(wav.toStdString(), 50.0);
        // The output calls ramp while it runs, so ramp has to outlive it; it is declared first and
        // the block ends the output before it. One second of three float channels is 48000 * 12 =
        // 576000 bytes, the size the loop waits for.
        out->start(audio::AudioFormat{48000, 3}, ramp);
        // a second of sound at 50 times real time; the bound only guards against a hang
        for (int i = 0; i < 6000 && QFileInfo(wav).size() < 48000 * 12; ++i) QThread::msleep(5);
        out->stop();
    }
    const QByteArray bytes = bytesOf(wav);
    // A lower bound, because sound may still be written between the last size check and stop().
    // The exact agreement of the fact and data chunks is checked inside the helper.
    EXPECT_GE(checkFloatWavHeader(bytes, 3), 48000u);
    EXPECT_EQ(audio::AudioFile::open(wav.toStdString())->processingFormat().channels, 3);
}

}  // namespace

// A recording tuned to A = 443 Hz comes out at true 432 with --match-tuning, and at 443's 432
// without; a tone whose tuning cannot be told (a lone sine) keeps the plain shift.
TEST_F(RenderToolTest, MatchTuningStartsFromTheRecordingsOwnReference) {
    const QString high = at(QStringLiteral("high.flac"));
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i",
                                 // odd harmonics only: one upward zero crossing a period
                                 "aevalsrc=0.3*(sin(2*PI*443*t)+sin(6*PI*443*t)/3):s=44100:d=8", "-ac", "2", high}));
    // The plain shift multiplies by 432/440, so 443 Hz comes out near 434.95 Hz; matching brings
    // it to 432. The two results lie about 11.8 cents apart, far more than the 0.5 cents allowed,
    // so one cannot pass for the other.
    const struct {
        const char* what;
        QString input;
        bool match;
        double expectedHz;
    } cases[] = {
        {"443 matched", high, true, 432.0},
        {"443 not matched", high, false, 443.0 * 432.0 / 440.0},
        {"a lone sine: unknown, the plain shift", song, true, 432.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = at(QStringLiteral("out.wav"));
        QStringList args{QStringLiteral("--frequency"), QStringLiteral("432")};
        if (c.match) args << QStringLiteral("--match-tuning");
        const ToolRun r = renderTool(args << c.input << out);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const test::Decoded d = test::decodeFile(out.toStdString());
        const std::vector<float> mono = d.channel(0);
        // Measures the middle half, from a quarter to three quarters of the frames, to keep the
        // start and end of the render out of the result.
        const double hz = test::measureFrequency(mono, d.sampleRate, d.frames() / 4, d.frames() * 3 / 4);
        EXPECT_LT(std::fabs(test::centsBetween(hz, c.expectedHz)), 0.5) << hz;
    }
}
