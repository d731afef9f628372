#pragma once
// Numbered genres as some taggers store them, e.g. "(13)" for Pop.
#include <QString>

#include <optional>

namespace harmora::app {

// Numbered genres named the way ID3 readers name them, so that every format agrees: "(17)", "17"
// and " (17) " give "Rock" (the ID3v1 list with the Winamp extensions, 0 to 191), "(17)Rock Remix"
// gives its refinement "Rock Remix"; an unknown number and any other text stay as they are,
// nothing gives nothing.
std::optional<QString> normalizeGenre(const std::optional<QString>& genre);

// The name of genre `number`, or nothing outside 0..191.
std::optional<QString> numberedGenreName(int number);

}  // namespace harmora::app
