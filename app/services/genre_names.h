#pragma once
// Numbered genres as some taggers store them, e.g. "(13)" for Pop.
#include <QString>

#include <optional>

namespace harmora::app {

// The genre name for a text of the exact form "(<number>)" from the ID3v1 list with the Winamp
// extensions (0 to 191, except 42); any other text unchanged, nothing for nothing.
std::optional<QString> normalizeGenre(const std::optional<QString>& genre);

// The name of genre `number`, or nothing for 42 and numbers outside 0..191.
std::optional<QString> numberedGenreName(int number);

}  // namespace harmora::app
