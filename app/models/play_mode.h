#pragma once
// The order in which the player moves on. The values' indexes are stored in the preferences.
namespace harmora::app {

enum class PlayMode { normal, shuffle, repeatOne, repeatAll };

inline constexpr int kPlayModeCount = 4;

}  // namespace harmora::app
