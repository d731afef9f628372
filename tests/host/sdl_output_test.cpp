// The sound-device output, on SDL's dummy driver (a device that consumes in real time).
#include "host_fixture.h"
#include "support/fixtures.h"

using namespace harmora;

namespace {

class SdlOutputTest : public test::HostFixture {
protected:
    static void SetUpTestSuite() {
        // SDL looks at this variable when its audio starts, so it must be set before startApp.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        startApp("sdl");
    }
};

TEST_F(SdlOutputTest, ASongPlaysThroughTheDeviceToItsEnd) {
    const QString tone = dir.filePath(QStringLiteral("short.ogg"));
    ASSERT_TRUE(test::makeTone(tone, 440, 1.0));
    ASSERT_EQ(call(QStringLiteral("playWithLocalPath"), pathArg(tone)).value, QVariant(true));
    EXPECT_TRUE(host::MainWindow::audioEngine().isRunning());
    EXPECT_TRUE(waitFor([&] { return call(QStringLiteral("trackPosition")).value.toDouble() > 0.2; }));
    // The device runs in real time, so the one-second tone needs about a second to end; the 10 s
    // are a limit for slow machines, not a fixed wait.
    EXPECT_TRUE(waitFor([&] { return songEnded == 1; }, 10000));
}

}  // namespace
