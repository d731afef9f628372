// harmora's own answers (--help, --version) and the arguments it leaves to the player.
#include "command_line.h"
#include "harmora_version.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

using harmora::host::infoAnswer;
using harmora::host::usageText;

// The first information option in front of "--" decides the answer: {"--version", "--help"} gives
// the version, and a file name before the option does not hide it. An answer of nullopt means the
// arguments are left to the player; "--helpful" lands there because an option has to match as a
// whole word, not by its beginning.
TEST(CommandLineTest, AnswersHelpAndVersionAndLeavesEverythingElseToThePlayer) {
    const std::string version = std::string("harmora ") + HARMORA_VERSION + "\n";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> answer;
    } cases[] = {
        {{}, std::nullopt},
        {{"--help"}, usageText()},
        {{"-h"}, usageText()},
        {{"--version"}, version},
        {{"song.flac", "--version"}, version},
        {{"--version", "--help"}, version},
        {{"/music/a.mp3", "file:///music/b%20c.ogg", "/music"}, std::nullopt},
        {{"-platform", "xcb"}, std::nullopt},
        // After "--" a file may be named like an option.
        {{"--", "--help"}, std::nullopt},
        {{"--helpful"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(infoAnswer(c.args), c.answer) << "harmora " << shown;
    }
}

// Every HARMORA_ variable the player reads is in its help, so a new one cannot go unmentioned.
TEST(CommandLineTest, HelpNamesEveryEnvironmentVariableThePlayerReads) {
    const QString help = QString::fromStdString(usageText());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: harmora [OPTION...] [FILE|FOLDER|URI...]\n")));
    // Captures a name only where it stands as a literal right after the bracket:
    // qgetenv("HARMORA_X") yields HARMORA_X. A name passed through a constant is not seen, so
    // reads must keep the literal form to be covered here.
    const QRegularExpression read(QStringLiteral("(?:qEnvironmentVariable\\w*|qgetenv|getenv)\\(\"(HARMORA_\\w+)\""));
    QSet<QString> names;
    for (const char* folder : {"host", "app", "platform", "channel", "tuning"}) {
        QDirIterator it(QStringLiteral(HARMORA_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = read.globalMatch(text); m.hasNext();) names << m.next().captured(1);
        }
    }
    EXPECT_TRUE(names.contains(QStringLiteral("HARMORA_AUDIO_OUTPUT")));  // the search itself works
    // The "=" ends the name, so a variable whose name begins a longer one is not taken as
    // documented: HARMORA_AUDIO is not found in "HARMORA_AUDIO_OUTPUT=".
    for (const QString& name : names) EXPECT_TRUE(help.contains(name + QLatin1Char('='))) << name.toStdString();
}
