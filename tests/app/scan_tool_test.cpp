// harmora-scan as a person runs it on a folder: the counters, the song lines, the support folder it
// keeps, and the one-line refusals.
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>

namespace {

// The outcome of one run. The code stays -1 when the tool does not end normally, so it matches
// none of the exit codes 0, 1 and 2 that the tests expect.
struct ScanResult {
    int code = -1;
    QStringList out, err;
};

// Blocks until the tool ends. It returns a value, so a run that hangs or crashes is recorded with
// ADD_FAILURE, which does not stop the test, and the caller goes on with code -1 and empty lists.
ScanResult scan(const QStringList& args, const QString& workDir) {
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(HARMORA_SCAN_PATH), args);
    ScanResult r;
    // The limit is 120000 ms, two minutes. waitForFinished is also false when the program could
    // not start, and a crash shows only in exitStatus. After the kill, the second wait lets the
    // process end before p is destroyed.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "harmora-scan did not end: " << args.join(QLatin1Char(' ')).toStdString();
        return r;
    }
    r.code = p.exitCode();
    // Without SkipEmptyParts the final newline would add an empty last element, and a silent
    // standard error would be a list of one empty string. The tests rely on out.last() being real
    // text and on err.isEmpty().
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

// Encoding is slow, so the songs are made once for the suite and only read by the tests.
// SetUpTestSuite leaves its result in ok, and a test that uses the shared folders asserts it
// first.
class ScanToolTest : public ::testing::Test {
protected:
    // Music/a.mp3, Music/Live/b.flac (no album tag), Music/Live/Deep/c.ogg, a zero-byte
    // Music/empty.mp3 and Music/notes.txt; apart from them Odd/ with one song whose name and tags
    // hold control characters.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        music = dir->path() + QStringLiteral("/Music");
        odd = dir->path() + QStringLiteral("/Odd");
        QDir().mkpath(music + QStringLiteral("/Live/Deep"));
        QDir().mkpath(odd);
        // The order matters to ffmpeg: the input first, then the tags and codec as output options,
        // and the output path last, whose suffix picks the container. One second of sine wave is
        // what the song lines later show as 0:01.
        const auto encode = [](const QString& path, const QStringList& tags, const QStringList& codec) {
            QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=440:duration=1")};
            for (const QString& t : tags) args << QStringLiteral("-metadata") << t;
            return harmora::test::runFfmpeg(args + codec + QStringList{path});
        };
        // The chain stops at the first encode that fails. The last file carries a line break and a
        // tab in its name, and a line break, carriage return, tab, backslash, \x01 and \x7f in its
        // tags, so each kind of escape is met.
        ok = encode(music + QStringLiteral("/a.mp3"), {"title=Alpha", "artist=A", "album=One", "genre=Rock"},
                    {"-c:a", "libmp3lame"}) &&
             encode(music + QStringLiteral("/Live/b.flac"), {"title=Beta", "artist=B", "genre=Jazz"},
                    {"-c:a", "flac"}) &&
             encode(music + QStringLiteral("/Live/Deep/c.ogg"), {"title=Gamma", "artist=A", "album=One", "genre=Rock"},
                    {"-c:a", "libvorbis"}) &&
             encode(odd + QStringLiteral("/line\nbreak\tand tab.flac"),
                    {"title=Two\nLines\r\x01", "artist=A\tB", "album=C:\\D\x7f"}, {"-c:a", "flac"});
        // Opening for writing is enough to create the file, and it stays at zero bytes. Neither it
        // nor notes.txt is counted: the folder holds five files and the tests expect "found files:
        // 3".
        QFile empty(music + QStringLiteral("/empty.mp3"));
        ok = ok && empty.open(QIODevice::WriteOnly);
        QFile notes(music + QStringLiteral("/notes.txt"));
        ok = ok && notes.open(QIODevice::WriteOnly) && notes.write("not audio") > 0;
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the folder and all the songs in it from the
        // disk.
        delete dir;
        dir = nullptr;
    }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString music, odd;
    static inline bool ok = false;
};

// One row of the table: a command line and what it must give. Paths are written as placeholders
// because the temporary folders are known only at run time; the loop fills them in for args,
// lines, absent and error.
struct Case {
    const char* name;
    QStringList args;  // "{music}", "{odd}" and "{keep}" stand for the fixture folders
    int code;
    QStringList lines;   // present in standard output, whole
    // An empty string is a prefix of any line, so {""} demands that standard output is empty.
    QStringList absent;  // no line of standard output starts with these
    QString error;       // the one line of standard error; empty: none
    // Further checks on the support folder after the run; empty for rows that need none.
    std::function<void(const QString& keep)> after;
};

// Album One is shared by a.mp3 and c.ogg, and b.flac, which has no album tag, counts under its
// folder name Live, hence two albums. Artists are A and B, genres Rock and Jazz. Nothing comes
// from a cache in a first run, so all three files are read.
const QStringList kCounters{"found files: 3", "folders: 2", "scanned files: 3", "songs: 3", "albums: 2",
                            "artists: 2",     "genres: 2",  "read files: 3",    "cache hits: 0"};

TEST_F(ScanToolTest, CountsListsKeepsAndRefuses) {
    ASSERT_TRUE(ok);
    const QList<Case> cases{
        {"counters and songs",
         {"--list", "{music}"},
         0,
         kCounters + QStringList{"{music}/a.mp3\tAlpha\tA\tOne\t0:01\tunknown", "{music}/Live/b.flac\tBeta\tB\tLive\t0:01\tunknown",
                                 "{music}/Live/Deep/c.ogg\tGamma\tA\tOne\t0:01\tunknown"},
         {},
         {},
         {}},
        {"counters only without --list", {"{music}"}, 0, kCounters, {"{music}/"}, {}, {}},
        {"control characters in the path and tags are escaped",
         {"--list", "{odd}"},
         0,
         {"songs: 1", "{odd}/line\\nbreak\\tand tab.flac\tTwo\\nLines\\r\\x01\tA\\tB\tC:\\\\D\\x7f\t0:01\tunknown"},
         {},
         {},
         {}},
        {"a folder inside another is walked once", {"--list", "{music}/Live", "{music}"}, 0, kCounters, {}, {}, {}},
        {"a relative folder",
         {"--list", "Music/Live"},
         0,
         {"found files: 2", "folders: 1", "songs: 2", "{music}/Live/b.flac\tBeta\tB\tLive\t0:01\tunknown"},
         {},
         {},
         {}},
        {"the support folder is kept",
         {"--keep", "{keep}", "{music}"},
         0,
         {"songs: 3"},
         {"{music}/"},
         {},
         [](const QString& keep) {
             EXPECT_GT(QFileInfo(keep + QStringLiteral("/data/Harmora/library.db")).size(), 0);
             EXPECT_GT(QFileInfo(keep + QStringLiteral("/data/Harmora/metadata_cache.json")).size(), 0);
             QFile prefs(keep + QStringLiteral("/config/Harmora/preferences.json"));
             // ASSERT_TRUE returns from this lambda only, which works because the lambda returns
             // void; the loop over the rows goes on.
             ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
             EXPECT_TRUE(prefs.readAll().contains(QFile::encodeName(music)));
             // the build a watched change starts, over the kept library: nothing is read again
             const ScanResult again =
                 scan({QStringLiteral("--keep"), keep, QStringLiteral("--changed-only"), music}, dir->path());
             // The second run uses the same support folder, so the counters turn round: the first
             // run read 3 files with 0 cache hits, this one reads 0 with 3 hits.
             EXPECT_EQ(again.code, 0);
             for (const char* line : {"songs: 3", "scanned files: 3", "read files: 0", "cache hits: 3"})
                 EXPECT_TRUE(again.out.contains(QLatin1String(line))) << line << "\n" << again.out.join(u'\n').toStdString();
         }},
        {"--changed-only without a kept library",
         {"--changed-only", "{music}"},
         2,
         {},
         {""},
         "harmora-scan: --changed-only needs --keep DIR",
         {}},
        {"a missing folder",
         {"--list", "{music}", "{music}/gone"},
         2,
         {},
         {""},
         "harmora-scan: no such folder: {music}/gone",
         {}},
        {"a file for a folder", {"{music}/a.mp3"}, 2, {}, {""}, "harmora-scan: not a folder: {music}/a.mp3", {}},
        {"no folder",
         {"--list"},
         2,
         {},
         {""},
         "harmora-scan: usage: harmora-scan [--list] [--keep DIR [--changed-only]] [--verbose] FOLDER...",
         {}},
        {"--keep without its folder", {"{music}", "--keep"}, 2, {}, {""}, "harmora-scan: --keep needs a folder", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh folder, so no row finds the library of another. The support folder
        // inside it does not exist yet, and the tool has to create it.
        QTemporaryDir keepDir;
        const QString keep = keepDir.path() + QStringLiteral("/support");
        // Takes the string by value because replace edits in place, and the rows of the table are
        // const.
        const auto fill = [&](QString s) {
            return s.replace(QStringLiteral("{music}"), music)
                .replace(QStringLiteral("{odd}"), odd)
                .replace(QStringLiteral("{keep}"), keep);
        };
        QStringList args;
        for (const QString& a : c.args) args << fill(a);
        // Relative folders are taken from the working directory.
        const ScanResult r = scan(args, dir->path());

        EXPECT_EQ(r.code, c.code);
        // QStringList::contains compares whole lines, so "songs: 3" is not satisfied by "songs:
        // 30". Order and additional lines are not checked here.
        for (const QString& line : c.lines) EXPECT_TRUE(r.out.contains(fill(line))) << fill(line).toStdString();
        for (const QString& prefix : c.absent)
            for (const QString& line : r.out) EXPECT_FALSE(line.startsWith(fill(prefix))) << line.toStdString();
        if (c.code == 0) {
            // Must stop the test here, since last() on an empty list is not allowed.
            ASSERT_FALSE(r.out.isEmpty());
            // The time differs from run to run, so only its form is checked: "elapsed: 0.125 s"
            // matches, "elapsed: 0.1 s" does not.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^elapsed: \\d+\\.\\d{3} s$")).match(r.out.last()).hasMatch())
                << r.out.last().toStdString();
            EXPECT_TRUE(r.err.isEmpty()) << r.err.join(QLatin1Char('\n')).toStdString();
        } else {
            // Comparing the whole list also proves that the refusal is a single line.
            EXPECT_EQ(r.err, QStringList{fill(c.error)});
        }
        if (c.after) c.after(keep);
    }
}

// A kept library.db that is damaged is set aside and written anew, and said on standard error; one
// that cannot be written fails the run instead of reporting success.
TEST_F(ScanToolTest, AKeptDatabaseThatIsDamagedOrReadOnlyIsReported) {
    ASSERT_TRUE(ok);
    QTemporaryDir keepDir;
    const QString keep = keepDir.path() + QStringLiteral("/support");
    const QString db = keep + QStringLiteral("/data/Harmora/library.db");
    ASSERT_EQ(scan({QStringLiteral("--keep"), keep, music}, dir->path()).code, 0);

    {
        // The inner block closes the file at its end, so the bytes are on disk before the next
        // scan opens it.
        QFile damaged(db);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(8192, 'z'));
    }
    ScanResult r = scan({QStringLiteral("--keep"), keep, music}, dir->path());
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("songs: 3")));
    ASSERT_EQ(r.err.size(), 1);
    EXPECT_TRUE(r.err[0].startsWith(QStringLiteral("harmora-scan: the library database was damaged (")))
        << r.err[0].toStdString();
    // The damaged file is not thrown away: it stays beside the new one under a name that begins
    // with library.db.damaged-.
    EXPECT_EQ(QDir(QFileInfo(db).path()).entryList({QStringLiteral("library.db.damaged-*")}).size(), 1);
    EXPECT_TRUE(scan({QStringLiteral("--keep"), keep, music}, dir->path()).err.isEmpty()) << "the new one is fine";

    // an immutable file: read-only for root as well
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), db}) != 0) {
        std::cout << "[ SKIPPED  ] read-only: chattr +i is not allowed here\n";
        return;
    }
    r = scan({QStringLiteral("--keep"), keep, music}, dir->path());
    // The flag has to go before any check can end the test, or the temporary folder could not be
    // deleted.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), db});
    // A failed save ends with 1, while the refused command lines in the table above end with 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringList{QStringLiteral(
                         "harmora-scan: the library database could not be saved: the file can only be read")});
}

// A compilation is one album whatever its track artists, and they all count as artists; numbered
// genres are named alike in MP3 and Ogg.
TEST_F(ScanToolTest, ACompilationIsOneAlbumAndGenresAgree) {
    QTemporaryDir tmp;
    const QString hits = tmp.path() + QStringLiteral("/Hits");
    QDir().mkpath(hits);
    const auto encode = [&](const QString& name, const QStringList& tags, const QStringList& codec) {
        QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5"};
        for (const QString& t : tags) args << QStringLiteral("-metadata") << t;
        return harmora::test::runFfmpeg(args + codec + QStringList{hits + QLatin1Char('/') + name});
    };
    // Both files carry the genre "(42)" and the album artist VA, but only b.ogg is marked as a
    // compilation. The two artists expected below are Ann and Bob, so VA is not counted.
    ASSERT_TRUE(encode("a.mp3", {"title=Zulu", "artist=Ann", "album=Hits", "album_artist=VA", "genre=(42)"},
                       {"-c:a", "libmp3lame"}));
    ASSERT_TRUE(encode("b.ogg", {"title=Alpha", "artist=Bob", "album=Hits", "compilation=1", "album_artist=VA",
                                 "genre=(42)"},
                       {"-c:a", "libvorbis"}));
    // The support folder lies beside Hits, not in it, so the scan does not walk over its own
    // files.
    const ScanResult r = scan({QStringLiteral("--keep"), tmp.path() + QStringLiteral("/keep"), hits}, tmp.path());
    EXPECT_EQ(r.code, 0);
    for (const char* line : {"songs: 2", "albums: 1", "artists: 2", "genres: 1"})
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line << "\n" << r.out.join(u'\n').toStdString();
}

// A file whose name is not UTF-8 is a song, listed under the very bytes of its name.
TEST_F(ScanToolTest, ANameThatIsNotUtf8IsListedByItsBytes) {
    QTemporaryDir tmp;
    const QString made = tmp.path() + QStringLiteral("/made.flac");
    ASSERT_TRUE(harmora::test::runFfmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-metadata", "artist=Ivy", "-c:a", "flac", made}));
    // The byte e9 begins a longer UTF-8 sequence, but a dot follows, so the name is not valid
    // UTF-8. A QString could not carry it unchanged, which is why the song is made under a plain
    // name and renamed with std::rename on raw bytes.
    const QByteArray named = QFile::encodeName(tmp.path()) + "/caf\xe9.flac";
    ASSERT_EQ(std::rename(QFile::encodeName(made).constData(), named.constData()), 0);
    QProcess p;
    // Started directly instead of through scan(), whose fromUtf8 would replace the byte this test
    // looks for.
    p.start(QStringLiteral(HARMORA_SCAN_PATH), {QStringLiteral("--list"), tmp.path()});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    const QList<QByteArray> out = p.readAllStandardOutput().split('\n');
    EXPECT_TRUE(out.contains("songs: 1"));
    // The path column has the raw byte, while the title, taken from the file name as there is no
    // title tag, has the replacement character ef bf bd. The album falls back to the folder name,
    // and 1.5 seconds show as 0:01, the fraction dropped.
    EXPECT_TRUE(out.contains(named + "\tcaf\xef\xbf\xbd\tIvy\t" + QFileInfo(tmp.path()).fileName().toUtf8() + "\t0:01\tunknown"))
        << QByteArray(out.join('\n')).toStdString();
}

}  // namespace
