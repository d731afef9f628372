// What `harmora ARGS…` opens: the arguments' bytes to the addresses one run hands another, then to
// what each names on this machine, as the receiving run reads them.
#include "app_test_support.h"
#include "integration/open_targets.h"
#include "platform/file_names.h"
#include "platform/open_arguments.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace harmora;
using Kind = app::OpenTarget::Kind;

namespace {

class OpenArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path());
        for (const QByteArray name : {"song.flac", "a b#1.ogg", "caf\xe9.mp3", "M\xc3\xba" "sica.flac", "notes.txt",
                                      "-dash.mp3", "LOUD.MP3"}) {
            const int fd = ::open((root + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0) << name.constData();
            ASSERT_EQ(::write(fd, "x", 1), 1);
            ::close(fd);
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Album")));
    }
    // QDir cannot name a file whose name is not UTF-8, so it cannot remove it either.
    void TearDown() override { ::unlink((root + "/caf\xe9.mp3").constData()); }

    QTemporaryDir dir;
    QByteArray root;
};

TEST_F(OpenArgumentsTest, EachArgumentNamesWhatItOpensWithTheSameBytes) {
    const QByteArray r = root;
    const struct {
        QByteArray argument;
        Kind kind;
        QByteArray path;  // relative to the folder; "-" for none
    } cases[] = {
        {"song.flac", Kind::song, "song.flac"},
        {"./Album/../song.flac", Kind::song, "song.flac"},
        {r + "/Album/", Kind::folder, "Album"},
        {"file://" + r + "/a%20b%231.ogg", Kind::song, "a b#1.ogg"},
        {"file://localhost" + r + "/song.flac", Kind::song, "song.flac"},
        {"FILE:" + r + "/LOUD.MP3", Kind::song, "LOUD.MP3"},
        {r + "/caf\xe9.mp3", Kind::song, "caf\xe9.mp3"},  // Latin-1, not UTF-8
        {"file://" + r + "/caf%E9.mp3", Kind::song, "caf\xe9.mp3"},
        {"file://" + r + "/caf\xe9.mp3", Kind::song, "caf\xe9.mp3"},
        {"file://" + r + "/M%C3%BAsica.flac", Kind::song, "M\xc3\xbasica.flac"},
        {"file://" + r + "/M\xc3\xbasica.flac", Kind::song, "M\xc3\xbasica.flac"},
        {"file://" + r + "/Album", Kind::folder, "Album"},
        {"nothere.mp3", Kind::missing, "nothere.mp3"},
        {"notes.txt", Kind::unsupported, "notes.txt"},
        {"https://example.com/a.mp3", Kind::unsupported, "-"},
        {"file://otherhost/x.mp3", Kind::unsupported, "-"},
        {"-dash.mp3", Kind::song, "-dash.mp3"},  // after "--"
    };
    // One command line with all of them: the order is kept; an option is not a name, up to "--".
    std::vector<const char*> argv{"harmora", "--verbose"};
    for (const auto& c : cases) {
        if (c.argument.startsWith('-')) argv.push_back("--");
        argv.push_back(c.argument.constData());
    }

    const QStringList addresses =
        platform::openAddresses(platform::nameArguments(int(argv.size()), argv.data()), root);
    for (const QString& address : addresses)  // the session bus takes UTF-8 only: these are ASCII
        EXPECT_TRUE(std::all_of(address.begin(), address.end(), [](QChar c) { return c.unicode() < 0x80; }))
            << address.toStdString();
    const QList<app::OpenTarget> targets = app::openTargetsOf(addresses);

    ASSERT_EQ(size_t(targets.size()), std::size(cases)) << addresses.join(QLatin1Char('\n')).toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const app::OpenTarget& t = targets[qsizetype(i)];
        SCOPED_TRACE(c.argument.toStdString() + " -> " + t.address.toStdString());
        EXPECT_EQ(int(t.kind), int(c.kind));
        if (c.path == "-") EXPECT_TRUE(t.path.isEmpty()) << t.path.toStdString();
        else EXPECT_EQ(platform::pathToBytes(t.path), root + '/' + c.path);
        // The receiving run reads the address it was handed the same way.
        const app::OpenTarget again = app::openTargetsOf({t.address}).front();
        EXPECT_EQ(again.path, t.path);
    }
}

TEST(OpenProblemTextTest, OneMessageNamesWhatCannotBeOpened) {
    const auto target = [](Kind kind, const char* path, const char* address = "") {
        return app::OpenTarget{kind, QString::fromUtf8(path), QString::fromUtf8(address)};
    };
    const struct {
        QList<app::OpenTarget> refused;
        QString text;
    } cases[] = {
        {{}, {}},
        {{target(Kind::missing, "/music/gone.mp3")}, QStringLiteral("Can't open \"gone.mp3\": it does not exist.")},
        {{target(Kind::unsupported, "/home/u/notes.txt")},
         QStringLiteral("Can't open \"notes.txt\": it is not a supported audio file.")},
        {{target(Kind::unsupported, "", "https://example.com/a.mp3")},
         QStringLiteral("Can't open \"https://example.com/a.mp3\": only files on this computer can be opened.")},
        {{target(Kind::unsupported, "/x/caf\uef80\uefe9.mp3")},  // kept bytes shown as a replacement
         QStringLiteral("Can't open \"caf\ufffd\ufffd.mp3\": it is not a supported audio file.")},
        {{target(Kind::missing, "/a"), target(Kind::unsupported, "/b.txt"), target(Kind::unreadable, "/c.mp3"),
          target(Kind::missing, "/d")},
         QStringLiteral("Can't open 4 files: \"a\", \"b.txt\", \"c.mp3\" and 1 more. Harmora plays audio files and "
                        "adds folders.")},
    };
    for (const auto& c : cases) EXPECT_EQ(app::openProblemText(c.refused), c.text);
}

}  // namespace
