// What harmora answers by itself, before it starts a window: --help and --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harmora::host {

// The text of `harmora --help`.
std::string usageText();

// The text to print when the arguments (without the program's name) ask for help or the
// version, else nothing and the player starts. The first of them counts; after "--" every
// argument is a file.
std::optional<std::string> infoAnswer(const std::vector<std::string>& args);

// Prints infoAnswer's text and gives the exit status when there is one. Needs neither a display
// nor the single-instance lock, so it works on a console and beside a running player.
std::optional<int> answerInfoOptions(int argc, char** argv);

}  // namespace harmora::host
