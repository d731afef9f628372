// Without any sound device the engine cannot start: the failure is reported on the console,
// retried once after 0.3 s, and the host goes on answering.
#include "host_fixture.h"
#include "platform/console.h"
#include "support/fixtures.h"

#include <cstdlib>

using namespace harmora;

namespace {

class NoDeviceTest : public test::HostFixture {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        startApp("sdl");
    }
};

TEST_F(NoDeviceTest, StartFailureIsReportedRetriedOnceAndNothingBreaks) {
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::makeTone(tone, 440, 1.0));
    QStringList lines;
    setConsoleObserver([&lines](const QString& line) { lines << line; });
    testing::internal::CaptureStdout();
    const channel::MethodReply r = call(QStringLiteral("playWithLocalPath"), pathArg(tone));
    const bool retried =
        waitFor([&] { return !lines.filter(QStringLiteral("Retry failed starting audio engine: ")).isEmpty(); });
    setConsoleObserver({});
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(retried) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(r.isSuccess());
    EXPECT_EQ(r.value, QVariant(false));  // not an "error": the file is fine, the device is not
    EXPECT_EQ(console.find("Error starting audio engine: "), 0u) << console;
    EXPECT_NE(console.find("\nRetry failed starting audio engine: "), std::string::npos) << console;
    EXPECT_FALSE(host::MainWindow::audioEngine().isRunning());

    EXPECT_EQ(call(QStringLiteral("resume")).value.toString(), QStringLiteral("playing"));
    EXPECT_EQ(call(QStringLiteral("trackPosition")).value.toDouble(), 0.0);
    EXPECT_EQ(call(QStringLiteral("seek"), QVariantMap{{QStringLiteral("seconds"), 0}}).value.toString(),
              QStringLiteral("not_playing"));
    EXPECT_EQ(call(QStringLiteral("stop")).value.toString(), QStringLiteral("stopped"));
}

}  // namespace
