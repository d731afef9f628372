#pragma once
// Where the next and previous controls go in a queue, per play mode: pure arithmetic on indexes,
// so that every mode can be checked against a table. The player does the playing.
#include "models/play_mode.h"

#include <optional>
#include <span>

namespace harmora::app {

struct PlayOrder {
    PlayMode mode = PlayMode::normal;
    int count = 0;                      // songs in the queue
    int current = 0;                    // the playing song's index
    std::span<const int> shuffleOrder;  // shuffle only: a permutation of the queue holding `current`
    int shufflePosition = 0;            // shuffle only: where `current` is in shuffleOrder
};

struct PlayStep {
    std::optional<int> index;  // the song to play; none when there is no next (previous) song
    int shufflePosition = 0;   // the shuffle position after the step
};

PlayStep nextInOrder(const PlayOrder& order);
// `lastPlayed` is the queue index of the song the history ends with, or -1: outside shuffle and
// repeat, "previous" goes to the song before that one.
PlayStep previousInOrder(const PlayOrder& order, int lastPlayed);

}  // namespace harmora::app
