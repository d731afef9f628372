// The export both harmora-render and the window use: what it writes, what it refuses, and what a
// cancel leaves.
#include "audio/audio_file.h"
#include "audio/retune_export.h"
#include "tuning/tuning.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace harmora;
using test::bytesOf;
using test::writeBytes;
using Status = audio::RetuneExportResult::Status;

namespace {

// Takes the file's own title first and then searches the streams until one has it, since
// containers differ in where they keep tags. An unreadable file and a missing title both give an
// empty string.
std::string titleOf(const QString& path) {
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.toUtf8().constData(), nullptr, nullptr) < 0) return {};
    avformat_find_stream_info(f, nullptr);
    const AVDictionaryEntry* e = av_dict_get(f->metadata, "title", nullptr, 0);
    for (unsigned i = 0; !e && i < f->nb_streams; ++i) e = av_dict_get(f->streams[i]->metadata, "title", nullptr, 0);
    // Copied before the context is closed, because the entry's memory goes with it.
    std::string title = e ? e->value : "";
    avformat_close_input(&f);
    return title;
}

// One tagged three-second song serves the whole suite and must stay unchanged; a test that needs a
// writable input copies it into its own work directory.
class RetuneExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        song = dir->filePath(QStringLiteral("song.flac"));
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2",
                                     "-c:a", "flac", "-metadata", "title=Morning Tone", song}));
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override { work = std::make_unique<QTemporaryDir>(); }

    QString at(const QString& name) const { return work->filePath(name); }
    QStringList leftovers() const {
        return QDir(work->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)
            .filter(QStringLiteral(".harmora-render"));
    }
    // Calls the export in this process, with the shift stored at index 4, the one for 432 Hz.
    // Callers set just the options they care about; without any, the defaults apply.
    static audio::RetuneExportResult run(const QString& in, const QString& out, audio::RetuneExportOptions o = {}) {
        return audio::retuneExport(in.toStdString(), out.toStdString(), kPitchShiftCents[4], o);
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString song;
    std::unique_ptr<QTemporaryDir> work;
};

TEST_F(RetuneExportTest, WritesTheToneAt432WithTheTagsAndReportsItsProgress) {
    // The mask belongs to the whole process, so the old one is put back after the loop. With 027
    // an ordinary new file gets 0666 & ~027 = 0640. A temporary file made with private 0600 rights
    // and then renamed would fail the mode check below.
    const mode_t oldMask = ::umask(027);
    for (const char* ext : {"flac", "wav"}) {
        SCOPED_TRACE(ext);
        const QString out = at(QStringLiteral("song (432 Hz).") + QLatin1String(ext));
        std::vector<double> seen;
        audio::RetuneExportOptions o;
        o.progress = [&](double f) { seen.push_back(f); };
        const auto r = run(song, out, o);
        ASSERT_TRUE(r.ok()) << r.error;

        const test::Decoded d = test::decodeFile(out.toStdString());
        // Both formats are lossless and add no padding, so the length must be exact: 3 * 44100 =
        // 132300 frames.
        ASSERT_EQ(d.frames(), size_t(3 * 44100));
        const std::vector<float> left = d.channel(0);
        // Leaves out half a second at each end, 22050 samples, so the measurement covers the
        // steady part of the tone.
        const double hz = test::measureFrequency(left, 44100, 22050, left.size() - 22050);
        EXPECT_NEAR(test::centsBetween(hz, 440.0), kPitchShiftCents[4], 0.1) << "measured " << hz << " Hz";
        EXPECT_EQ(titleOf(out), "Morning Tone");

        // Progress has to come in many steps, not go backwards, be above zero from the first call
        // and finish at exactly 1.
        ASSERT_GT(seen.size(), 10u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_GT(seen.front(), 0.0);
        EXPECT_DOUBLE_EQ(seen.back(), 1.0);
        struct stat st {};
        ASSERT_EQ(::stat(out.toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    ::umask(oldMask);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RetuneExportTest, RefusesOutputsItMustNotWriteAndTouchesNothing) {
    const QString in = at(QStringLiteral("in.flac"));
    ASSERT_TRUE(QFile::copy(song, in));
    const QByteArray original = bytesOf(in);
    const QString other = at(QStringLiteral("other.flac"));
    writeBytes(other, "an earlier export");
    ASSERT_EQ(::symlink(other.toUtf8().constData(), at(QStringLiteral("link.flac")).toUtf8().constData()), 0);
    QDir(work->path()).mkdir(QStringLiteral("folder.flac"));

    // The first five cases allow replacing, so their refusal cannot come from the name being
    // taken. The last is a plain file that could be written, and the separate status exists lets a
    // caller tell a taken name from an output that is refused outright.
    const struct {
        QString output;
        bool replace;
        Status status;
    } cases[] = {
        {in, true, Status::failed},
        {work->path() + QStringLiteral("/./in.flac"), true, Status::failed},
        {at(QStringLiteral("link.flac")), true, Status::failed},
        {at(QStringLiteral("folder.flac")), true, Status::failed},
        {at(QStringLiteral("song.xyz")), true, Status::failed},
        {other, false, Status::exists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        audio::RetuneExportOptions o;
        o.replace = c.replace;
        const auto r = run(in, c.output, o);
        EXPECT_EQ(r.status, c.status);
        // The message names the output as the caller spelled it, including "/./", and stays on one
        // line.
        EXPECT_NE(r.error.find(c.output.toStdString()), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_EQ(bytesOf(in), original);
        EXPECT_EQ(bytesOf(other), QByteArray("an earlier export"));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    // The loop compares contents, which would still match if the link had been replaced by a copy,
    // so the kind of each entry is checked as well.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("link.flac"))).isSymLink());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("folder.flac"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("song.xyz"))));
}

TEST_F(RetuneExportTest, ACancelOrAFileThatAppearsLeavesWhatIsThereAndNoTemporaryFile) {
    const QString out = at(QStringLiteral("out.flac"));
    const struct {
        const char* name;
        bool existing;  // an earlier export is in place
        bool cancel;    // the listener cancels a third of the way in
        bool appear;    // else another program makes the output a third of the way in
        Status status;
    } cases[] = {
        {"cancel over an earlier export", true, true, false, Status::cancelled},
        {"cancel of a new file", false, true, false, Status::cancelled},
        {"a file appears under the name", false, false, true, Status::exists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        if (c.existing) writeBytes(out, "an earlier export");
        // Declared before the options that point to it and made anew for each case, so a cancel
        // does not carry over into the next one.
        std::atomic<bool> cancel{false};
        double last = 0;
        audio::RetuneExportOptions o;
        o.cancel = &cancel;
        // Replacing is off just for the case where the file appears. The name is free when the
        // export starts, so the clash can be noticed only by a check made after the work has
        // begun.
        o.replace = !c.appear;
        // Acts from inside the export, which makes the moment repeatable without a second thread.
        // Calls below a third do nothing, and once cancel is set later calls just record their
        // value in last. The existence test means the other program's file is written once.
        o.progress = [&](double f) {
            last = f;
            if (f < 1.0 / 3 || cancel) return;
            if (c.cancel) cancel = true;
            if (c.appear && !QFileInfo::exists(out)) writeBytes(out, "another program's file");
        };
        const auto r = run(song, out, o);
        EXPECT_EQ(r.status, c.status) << r.error;
        if (c.cancel) {
            // The cancel is asked for at about a third, so progress that reaches half would mean
            // the export went on working long after it.
            EXPECT_LT(last, 0.5);
        }
        // What must remain depends on the case: the earlier export, the other program's file, or
        // nothing at all under the name.
        if (c.existing) {
            EXPECT_EQ(bytesOf(out), QByteArray("an earlier export"));
        } else if (c.appear) {
            EXPECT_EQ(bytesOf(out), QByteArray("another program's file"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(out));
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

}  // namespace
