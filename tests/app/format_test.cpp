/*
 * Tables of inputs and expected texts pin how lengths in milliseconds, lengths in whole seconds
 * and song counts are shown.
 */
#include "utilities/format_duration.h"

#include <gtest/gtest.h>

using namespace harmora::app;

namespace {

// Part seconds are dropped, so 59999 ms is still 0:59, and minutes never roll into hours.
TEST(FormatDuration, MinutesAndZeroPaddedSeconds) {
    const struct {
        std::optional<std::int64_t> ms;
        const char* text;
    } cases[] = {
        {std::nullopt, ""}, {0, "--:--"},    {-5, "--:--"},    {1, "0:00"},      {999, "0:00"},
        {59999, "0:59"},    {60000, "1:00"}, {185000, "3:05"}, {185400, "3:05"}, {3600000, "60:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.ms), QString::fromLatin1(c.text)) << c.ms.value_or(-1);
}

TEST(FormatMinutes, WholeSecondsNeverShowANegativeSecondsPart) {
    // Minutes truncate toward zero while seconds wrap into 0 to 59: -65 gives -1 and 55.
    const struct {
        std::int64_t s;
        const char* text;
    } cases[] = {{0, "0:00"}, {5, "0:05"}, {125, "2:05"}, {3600, "60:00"}, {-5, "0:55"}, {-65, "-1:55"}};
    for (const auto& c : cases) EXPECT_EQ(formatMinutes(c.s), QString::fromLatin1(c.text)) << c.s;
}

}  // namespace

TEST(FormatSongCount, BelowTwoIsSingularAndNothingIsEmpty) {
    const struct {
        std::optional<std::int64_t> n;
        const char* text;
    } cases[] = {{std::nullopt, ""}, {0, "0 song"}, {1, "1 song"}, {2, "2 songs"}, {12, "12 songs"}};
    // The -1 only labels a failure of the missing count.
    for (const auto& c : cases) EXPECT_EQ(formatSongCount(c.n), QString::fromLatin1(c.text)) << c.n.value_or(-1);
}
