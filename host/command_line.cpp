/*
 * Looks through the arguments for a question the program can answer without starting, prints the
 * answer and gives an exit status. Without such a question the caller gets nullopt and carries on.
 */
#include "command_line.h"

#include "harmora_version.h"

#include <cstdio>

namespace harmora::host {

std::string usageText() {
    // The raw string goes out verbatim, so indentation and line breaks here are what the user
    // sees.
    return R"(Usage: harmora [OPTION...] [FILE|FOLDER|URI...]
Plays the given audio files, or offers to add the given folder to the library.
Without arguments it opens the library. One player runs per session: starting it again hands
the files to the running one, or raises its window.

Options:
  -h, --help    Show this help and exit.
  --version     Show the version and exit.
Qt's own options (for example -platform xcb) are taken too.

Environment:
  HARMORA_AUDIO_OUTPUT=sdl|null|capture:PATH.wav
                Where the sound goes: the sound device (sdl, the default), nowhere at
                real-time pace (null), or a 32-bit float WAV file; overrides "audioOutput"
                in ~/.config/Harmora/settings.json.
  HARMORA_RUBBERBAND=OPTIONS
                The pitch shifter's options, for example finer,short (for benchmarks).
  HARMORA_DEBUG_AUDIO=1
                Shows FFmpeg's and Rubber Band's own messages.
  HARMORA_PICK_FOLDER=FOLDER
                The folder picker answers FOLDER at once, without a dialog (automation).
  HARMORA_STALL_LOG=1
                Prints each turn of the event loop that kept the window waiting over 16 ms.

Files: settings in ~/.config/Harmora/, the library in ~/.local/share/Harmora/, web images
in ~/.cache/Harmora/, the window's size and place in ~/.local/state/Harmora/window.json.
)";
}

std::optional<std::string> infoAnswer(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") break;
        // Other arguments are passed over, so "song.mp3 --help" still prints the help.
        if (a == "-h" || a == "--help") return usageText();
        if (a == "--version") return std::string("harmora ") + HARMORA_VERSION + "\n";
    }
    return std::nullopt;
}

std::optional<int> answerInfoOptions(int argc, char** argv) {
    // Skips the program's name, so argc must be at least 1.
    const std::optional<std::string> text = infoAnswer(std::vector<std::string>(argv + 1, argv + argc));
    if (!text) return std::nullopt;
    std::fputs(text->c_str(), stdout);
    // Flushing forces buffered text out now, so a failed write, such as to a full disk, gives
    // status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace harmora::host
