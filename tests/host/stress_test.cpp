// Seeks, stops and new songs from the main thread while the output renders as fast as it can:
// every hand-over of the playing stream between the two threads is exercised many times. Run it
// under the address sanitizer preset to see a stream freed while the render thread reads it.
#include "host_fixture.h"
#include "support/fixtures.h"

#include <random>

using namespace harmora;

namespace {

class StressTest : public test::HostFixture {
protected:
    static void SetUpTestSuite() { startApp("null:200"); }
};

TEST_F(StressTest, SeeksStopsAndStartsWhileRenderingNeverLoseTheStream) {
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString b = dir.filePath(QStringLiteral("b.flac"));
    ASSERT_TRUE(test::makeTone(a, 440, 30.0));
    ASSERT_TRUE(test::makeTone(b, 330, 30.0));
    call(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), -31.767}});
    std::mt19937 rng(11);
    int played = 0, seeks = 0;
    for (int i = 0; i < 300; ++i) {
        switch (rng() % 4) {
        case 0:
            played += call(QStringLiteral("playWithLocalPath"), pathArg(rng() % 2 ? a : b)).value == QVariant(true);
            break;
        case 1: {
            const QString r = call(QStringLiteral("seek"), QVariantMap{{QStringLiteral("seconds"), int(rng() % 29)}})
                                  .value.toString();
            seeks += r == QStringLiteral("PlayAt Done");
            break;
        }
        case 2:
            call(QStringLiteral("stop"));
            break;
        default:
            call(QStringLiteral("pause"));
            call(QStringLiteral("resume"));
        }
        if (rng() % 8 == 0) spin(1);
    }
    // the loop really exercised the hand-over, and the host still plays
    EXPECT_GT(played, 30);
    EXPECT_GT(seeks, 10);
    ASSERT_EQ(call(QStringLiteral("playWithLocalPath"), pathArg(a)).value, QVariant(true));
    EXPECT_TRUE(waitFor([&] { return call(QStringLiteral("trackPosition")).value.toDouble() > 0.0; }));
}

}  // namespace
