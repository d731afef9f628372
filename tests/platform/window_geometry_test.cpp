// The window opens on a screen: at a fitting size the first time, where it was left afterwards.
#include "platform/window_geometry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harmora;

namespace {

const QRect kLaptop(0, 0, 1280, 800 - 32);      // 1280×800 less a panel
// The top edge at 27 shows whether centring adds the screen's origin: a height of 515 in 573
// leaves 29 above, so the window starts at 27 + 29 = 56.
const QRect kNetbook(0, 27, 1024, 600 - 27);    // 1024×600, panel on top
const QRect kHiDpiAt2(0, 0, 1280, 800);         // 2560×1600 at scale 2
const QRect kBig(0, 0, 1920, 1080 - 40);
const QRect kSecondRight(1920, 0, 1280, 1024);  // a second screen to the right of kBig

// The minimum is asked for this screen and not taken from the constant, which a small screen could
// not satisfy.
bool fits(const QRect& window, const QRect& screen) {
    return screen.contains(window) && window.width() >= minimumWindowSize(screen).width() &&
           window.height() >= minimumWindowSize(screen).height();
}

// The expected first size is the smaller of 1280×820 and 90 % of the screen, rounded down: the
// laptop's 1280×768 gives 1152×691, centred at (64, 38). A saved size that still fits is kept even
// when its position is lost, so 1000×700 moves to (1920 - 1000) / 2 = 460 and (1040 - 700) / 2 =
// 170. The maximised flag survives a change of size.
TEST(WindowGeometry, OpensWhereItFitsAndKeepsWhatStillFits) {
    using Saved = std::optional<WindowPlacement>;
    struct Case {
        const char* what;
        QList<QRect> screens;
        Saved saved;
        WindowPlacement expected;
    } cases[] = {
        {"first start, large screen: the preferred size, centred", {kBig}, {}, {QRect(320, 110, 1280, 820), false}},
        {"first start, laptop: 90 % of its height", {kLaptop}, {}, {QRect(64, 38, 1152, 691), false}},
        {"first start, netbook: fits under the panel", {kNetbook}, {}, {QRect(51, 56, 921, 515), false}},
        {"first start, scale 2 on 2560×1600", {kHiDpiAt2}, {}, {QRect(64, 40, 1152, 720), false}},
        {"saved on the screen: kept", {kBig}, WindowPlacement{QRect(10, 20, 900, 600), false},
         {QRect(10, 20, 900, 600), false}},
        {"saved maximised: kept", {kLaptop}, WindowPlacement{QRect(0, 0, 1000, 700), true},
         {QRect(0, 0, 1000, 700), true}},
        {"saved on a second screen that is still there", {kBig, kSecondRight},
         WindowPlacement{QRect(2000, 100, 1000, 700), false}, {QRect(2000, 100, 1000, 700), false}},
        {"saved on a second screen that is gone: centred on the primary", {kBig},
         WindowPlacement{QRect(2000, 100, 1000, 700), false}, {QRect(460, 170, 1000, 700), false}},
        {"saved larger than the screen now: the first start's size", {kLaptop},
         WindowPlacement{QRect(0, 0, 1800, 1000), true}, {QRect(64, 38, 1152, 691), true}},
        {"saved on a big screen, now at scale 2: fits again", {kHiDpiAt2},
         WindowPlacement{QRect(300, 100, 1600, 900), false}, {QRect(64, 40, 1152, 720), false}},
        {"saved smaller than the minimum: grown to it, centred", {kBig},
         WindowPlacement{QRect(0, 0, 300, 200), false}, {QRect(580, 280, 760, 480), false}},
        {"no screen yet", {}, {}, {QRect(0, 0, 1280, 820), false}},
    };
    for (const Case& c : cases) {
        // The checks below print no row name of their own; the trace adds it to each failure.
        SCOPED_TRACE(c.what);
        const WindowPlacement got = placeWindow(c.screens, c.saved);
        EXPECT_EQ(got.geometry, c.expected.geometry);
        EXPECT_EQ(got.maximized, c.expected.maximized);
        // Without a screen there is nothing to fit into, and the loop would leave the flag false.
        if (!c.screens.isEmpty()) {
            bool onAScreen = false;
            // One screen has to hold the whole window; lying across two does not count.
            for (const QRect& s : c.screens) onAScreen = onAScreen || fits(got.geometry, s);
            EXPECT_TRUE(onAScreen);
        }
    }
}

TEST(WindowGeometry, TheMinimumNeverExceedsTheScreen) {
    EXPECT_EQ(minimumWindowSize(kBig), kMinimumWindowSize);
    // Smaller than the usual minimum both ways, so the screen's own size becomes the limit.
    EXPECT_EQ(minimumWindowSize(QRect(0, 0, 640, 400)), QSize(640, 400));
    EXPECT_LE(minimumWindowSize(kNetbook).height(), kNetbook.height());
}

TEST(WindowGeometry, ThePlacementIsKeptInTheStateFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set before the first path is asked for, so that the test reads and writes in the temporary
    // folder and not in the user's own state.
    qputenv("XDG_STATE_HOME", dir.path().toUtf8());
    EXPECT_EQ(windowStatePath(), dir.path() + "/Harmora/window.json");
    EXPECT_FALSE(readWindowPlacement().has_value());

    // A negative x and the maximised flag must come back unchanged: reading does not fit the
    // window to a screen, which is left to placeWindow.
    const WindowPlacement p{QRect(-5, 30, 1000, 640), true};
    // The temporary folder starts empty and the test makes no Harmora folder itself, yet the write
    // has to succeed.
    writeWindowPlacement(p);
    EXPECT_EQ(readWindowPlacement(), p);

    // A damaged or foreign file: as at a first start.
    for (const QByteArray& text : {QByteArray("{not json"), QByteArray(R"({"x":1,"y":2,"width":"wide","height":3})"),
                                   QByteArray(R"({"x":1,"y":2,"width":0,"height":0})")}) {
        QFile f(windowStatePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // Closing flushes QFile's buffer; the read below opens the file on its own and could miss
        // the bytes otherwise.
        f.close();
        EXPECT_FALSE(readWindowPlacement().has_value()) << text.constData();
    }
    // The XDG rules have relative paths ignored, so the default below the home folder applies.
    // Only the end is compared, as the home folder differs between machines.
    qputenv("XDG_STATE_HOME", "relative/path");
    EXPECT_TRUE(windowStatePath().endsWith("/.local/state/Harmora/window.json"));
    // The variable belongs to the whole process and would reach the tests that run after this one.
    qunsetenv("XDG_STATE_HOME");
}

}  // namespace
