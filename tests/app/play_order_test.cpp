// The next and previous controls' arithmetic, mode by mode, at the queue's edges.
#include "providers/play_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace harmora::app {
namespace {

// Means "no song to go to" in the table's optional columns; nullopt converts to an empty
// std::optional<int>.
constexpr auto N = std::nullopt;

// One row drives both directions from the same starting state. The rows are filled by position, so
// a field added or moved here must be matched in each row. A lastPlayed of -1 means there is no
// history.
struct Case {
    const char* what;
    PlayMode mode;
    int count;
    int current;
    std::vector<int> order;  // shuffle order
    int position;            // shuffle position
    int lastPlayed;          // previous only
    std::optional<int> next;
    int nextPosition;
    std::optional<int> previous;
    int previousPosition;
};

TEST(PlayOrder, NextAndPreviousForEveryMode) {
    // In "shuffle, middle of the order" song 3 stands at position 1 of {2, 3, 0, 1}, so next is
    // song 0 at position 2 and previous is song 2 at position 0. In "normal, previous follows the
    // history" the step back counts from the last played 3, giving 2, and not from the current 1,
    // which would give 0. Outside shuffle the position comes back as it went in, 0.
    const std::vector<Case> cases = {
        // what                                    mode                 n  i  order        pos last next nPos prev pPos
        {"normal, middle", PlayMode::normal, 3, 1, {}, 0, -1, 2, 0, 0, 0},
        {"normal, last: no next", PlayMode::normal, 3, 2, {}, 0, -1, N, 0, 1, 0},
        {"normal, first: no previous", PlayMode::normal, 3, 0, {}, 0, -1, 1, 0, N, 0},
        {"normal, one song", PlayMode::normal, 1, 0, {}, 0, -1, N, 0, N, 0},
        {"normal, previous follows the history", PlayMode::normal, 4, 1, {}, 0, 3, 2, 0, 2, 0},
        {"normal, history at the first song", PlayMode::normal, 4, 2, {}, 0, 0, 3, 0, N, 0},
        {"repeat all, last wraps to first", PlayMode::repeatAll, 3, 2, {}, 0, -1, 0, 0, 1, 0},
        {"repeat all, first wraps to last", PlayMode::repeatAll, 3, 0, {}, 0, -1, 1, 0, 2, 0},
        {"repeat all, first ignores the history", PlayMode::repeatAll, 3, 0, {}, 0, 2, 1, 0, 2, 0},
        {"repeat all, one song", PlayMode::repeatAll, 1, 0, {}, 0, -1, 0, 0, N, 0},
        {"repeat one, replays in both directions", PlayMode::repeatOne, 3, 1, {}, 0, 2, 1, 0, 1, 0},
        {"shuffle, middle of the order", PlayMode::shuffle, 4, 3, {2, 3, 0, 1}, 1, -1, 0, 2, 2, 0},
        {"shuffle, end of the order rounds again", PlayMode::shuffle, 4, 1, {2, 3, 0, 1}, 3, -1, 2, 0, 0, 2},
        {"shuffle, start of the order from its end", PlayMode::shuffle, 4, 2, {2, 3, 0, 1}, 0, -1, 3, 1, 1, 3},
        {"shuffle ignores the history", PlayMode::shuffle, 3, 0, {1, 0, 2}, 1, 2, 2, 2, 1, 0},
        {"shuffle, one song", PlayMode::shuffle, 1, 0, {0}, 0, -1, N, 0, N, 0},
    };
    // The checks are EXPECTs, so a failing row does not hide the rows after it, and the trace
    // names the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayOrder order{c.mode, c.count, c.current, c.order, c.position};
        const PlayStep next = nextInOrder(order);
        EXPECT_EQ(next.index, c.next);
        EXPECT_EQ(next.shufflePosition, c.nextPosition);
        const PlayStep previous = previousInOrder(order, c.lastPlayed);
        EXPECT_EQ(previous.index, c.previous);
        EXPECT_EQ(previous.shufflePosition, c.previousPosition);
    }
}

}  // namespace
}  // namespace harmora::app
