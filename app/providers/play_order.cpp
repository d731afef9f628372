/*
 * Works out one step forward or back from a PlayOrder without changing it; the caller stores the
 * result. A step without an index means there is no song to go to, and outside shuffle the
 * position comes back as it was.
 */
#include "providers/play_order.h"

namespace harmora::app {

PlayStep nextInOrder(const PlayOrder& o) {
    const int n = o.count;
    switch (o.mode) {
    case PlayMode::shuffle: {
        int p = o.shufflePosition;
        if (p >= n - 1 && n > 1) p = -1;  // past the end of the order: round again
        // With 4 songs, position 1 leads to place 2; position 3 became -1 above and leads to place
        // 0. A single song has no next.
        if (p < n - 1) return {o.shuffleOrder[size_t(p + 1)], p + 1};
        return {std::nullopt, o.shufflePosition};
    }
    case PlayMode::repeatOne:
        return {o.current, o.shufflePosition};
    case PlayMode::normal:
    case PlayMode::repeatAll:
        if (o.current < n - 1) return {o.current + 1, o.shufflePosition};
        if (o.mode == PlayMode::repeatAll) return {0, o.shufflePosition};
        return {std::nullopt, o.shufflePosition};
    }
    return {std::nullopt, o.shufflePosition};
}

PlayStep previousInOrder(const PlayOrder& o, int lastPlayed) {
    const int n = o.count;
    if (o.mode == PlayMode::repeatOne) return {o.current, o.shufflePosition};
    if (o.mode == PlayMode::shuffle) {
        int p = o.shufflePosition;
        const int c = int(o.shuffleOrder.size());
        if (p == 0 && c > 1) p = c;  // before the start of the order: from its end
        if (p > 0) return {o.shuffleOrder[size_t(p - 1)], p - 1};
        return {std::nullopt, o.shufflePosition};
    }
    if (o.mode == PlayMode::repeatAll && o.current == 0 && n > 1) return {n - 1, o.shufflePosition};
    // With lastPlayed 4 the step goes to 3, whatever current is; with -1 and current 2 it goes to
    // 1.
    const int j = lastPlayed >= 0 ? lastPlayed : o.current;
    if (j > 0) return {j - 1, o.shufflePosition};
    return {std::nullopt, o.shufflePosition};
}

}  // namespace harmora::app
