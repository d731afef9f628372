// The sleep timer's countdown, driven tick by tick through an injected tick source.
#include "providers/timer_provider.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

using namespace harmora::app;

namespace {

// Holds the callback instead of scheduling it, so a test decides when a second passes and no real
// time is spent.
class ManualTicks final : public TickSource {
public:
    // A later start replaces the callback of an earlier one, so there are never two countdowns to
    // fire.
    void start(std::function<void()> onTick) override {
        onTick_ = std::move(onTick);
        ++starts;
    }
    // Dropping the callback is also what turns active() false and makes fire() report that nothing
    // is scheduled.
    void stop() override { onTick_ = nullptr; }
    bool active() const override { return bool(onTick_); }
    // Fires one tick; false when none is scheduled.
    bool fire() {
        if (!onTick_) return false;
        auto tick = onTick_;  // the tick may stop itself
        tick();
        return true;
    }
    int starts = 0;

private:
    std::function<void()> onTick_;
};

// Gives each test its own provider and records what it does from outside: stops counts the calls
// to the playback callback, shown collects the text at each changed signal.
class TimerProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }
    TimerProviderTest() {
        auto owned = std::make_unique<ManualTicks>();
        // The raw pointer is taken before ownership moves into the provider. It stays usable only
        // as long as timer lives.
        ticks = owned.get();
        timer = std::make_unique<TimerProvider>(std::move(owned), [this] { ++stops; });
        QObject::connect(timer.get(), &TimerProvider::changed, [this] { shown.push_back(timer->timeLeftText()); });
    }

    ManualTicks* ticks;
    std::unique_ptr<TimerProvider> timer;
    int stops = 0;
    std::vector<QString> shown;  // the text at every notification
};

TEST_F(TimerProviderTest, OneMinuteCountsDownToZeroAndStopsPlaybackOnce) {
    timer->startTimer(1);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->timeLeftText(), QStringLiteral("1:00"));
    ticks->fire();
    EXPECT_EQ(timer->timeLeftText(), QStringLiteral("0:59"));
    // One tick has fired already and the loop adds 58, for i from 2 to 59. After 59 ticks, 60 - 59
    // leaves one second.
    for (int i = 2; i < 60; ++i) ASSERT_TRUE(ticks->fire()) << "tick " << i;
    EXPECT_EQ(timer->timeLeftText(), QStringLiteral("0:01"));
    EXPECT_EQ(stops, 0);
    ASSERT_TRUE(ticks->fire());  // the 60th
    EXPECT_EQ(timer->timeLeftText(), QStringLiteral("0:00"));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_FALSE(ticks->fire()) << "no tick after zero";
    // one notification at the start and one per tick; clearing the flag at zero is not announced
    ASSERT_EQ(shown.size(), 61u);
    EXPECT_EQ(shown.front(), QStringLiteral("1:00"));
    EXPECT_EQ(shown[1], QStringLiteral("0:59"));
    EXPECT_EQ(shown.back(), QStringLiteral("0:00"));
}

TEST_F(TimerProviderTest, OpeningTheDialogEndsTheCountdownAtTheNextTick) {
    timer->startTimer(5);
    ticks->fire();
    // Taken after the start and one tick, so any further notification from dialogOpened() would
    // show as a larger size.
    const size_t notified = shown.size();
    timer->dialogOpened();
    EXPECT_EQ(shown.size(), notified) << "opening the dialog is not announced";
    EXPECT_TRUE(ticks->active());
    // The dialog only marks the countdown as ended, and the next tick acts on it. The text goes
    // from 5:00 to 4:59 with the first tick and to 4:58 with this one, then the tick source is
    // stopped.
    ASSERT_TRUE(ticks->fire());
    EXPECT_EQ(timer->timeLeftText(), QStringLiteral("4:58")) << "it counts down once more";
    EXPECT_FALSE(timer->isRunning());
    EXPECT_FALSE(ticks->active());
    EXPECT_EQ(stops, 0) << "an ended countdown does not stop playback";
}

// Two cases show what remains on display. A new start discards the old rest, so 9:59 gives way to
// 2:00, while stopTimer() keeps it, so 3:00 less one tick stays at 2:59.
TEST_F(TimerProviderTest, StartsReplaceAndStopsCancel) {
    struct Case {
        const char* what;
        std::function<void(TimerProvider&, ManualTicks&)> act;
        bool running;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"999 minutes, the longest a person can type", [](TimerProvider& t, ManualTicks&) { t.startTimer(999); }, true,
         "999:00"},
        {"a start while running replaces the countdown",
         [](TimerProvider& t, ManualTicks& k) {
             t.startTimer(10);
             k.fire();
             t.startTimer(2);
         },
         true, "2:00"},
        {"stopTimer cancels",
         [](TimerProvider& t, ManualTicks& k) {
             t.startTimer(3);
             k.fire();
             t.stopTimer();
         },
         false, "2:59"},
        {"0 minutes starts nothing", [](TimerProvider& t, ManualTicks&) { t.startTimer(0); }, false, "0:00"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh provider, so no remaining time or running state leaks from the
        // case before. The fixture's own timer is not used here.
        auto owned = std::make_unique<ManualTicks>();
        ManualTicks& k = *owned;
        int stopped = 0;
        TimerProvider t(std::move(owned), [&] { ++stopped; });
        c.act(t, k);
        EXPECT_EQ(t.isRunning(), c.running) << c.what;
        EXPECT_EQ(t.timeLeftText(), QString::fromLatin1(c.text)) << c.what;
        // The tick source must be active exactly while the timer runs. A source left active after
        // a cancel would go on ticking.
        EXPECT_EQ(k.active(), c.running) << c.what;
        // Only a countdown that reaches zero stops playback. Replacing, cancelling or asking for 0
        // minutes must not.
        EXPECT_EQ(stopped, 0) << c.what;
    }
}

TEST_F(TimerProviderTest, NineHundredNinetyNineMinutesTickToZero) {
    // The loop below ends only because the provider stops its tick source at zero, which makes
    // fire() return false. That has to happen after 999 * 60 = 59940 ticks.
    timer->startTimer(999);
    int fired = 0;
    while (ticks->fire()) ++fired;
    EXPECT_EQ(fired, 999 * 60);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(timer->timeLeftText(), QStringLiteral("0:00"));
}

}  // namespace
