// harmora-render [--verbose] [--frequency HZ | --cents C] [--match-tuning] INPUT OUTPUT
// Retunes a whole file through the player's audio graph, rendered offline, at the file's own rate
// and channel count, into the container OUTPUT's extension names (wav: 32-bit float; flac, ogg,
// opus, mp3, m4a) with INPUT's tags and cover. Prints nothing on success; one line and exit code 2
// otherwise. OUTPUT only changes once the new file is whole.
#include "audio/analysis/tuning_estimate.h"
#include "audio/audio_error.h"
#include "audio/lib_log.h"
#include "audio/retune_export.h"
#include "tuning/tuning.h"

#include "harmora_version.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace harmora::audio;
using harmora::centsForFrequency;
using harmora::frequencyListText;

namespace {

constexpr const char* kUsage =
    "usage: harmora-render [--verbose] [--frequency HZ | --cents C] [--match-tuning] INPUT OUTPUT";
constexpr double kMaxCents = 2400.0;

void printHelp() {
    std::printf("%s\n", kUsage);
    std::printf(R"(Retunes INPUT through Harmora's audio graph into OUTPUT, at INPUT's own rate and
channel count. OUTPUT's extension picks the format: .wav (32-bit float), .flac, .ogg (Vorbis),
.opus (48 kHz), .mp3 or .m4a (AAC); INPUT's tags are copied, and its cover for flac, mp3 and m4a.
OUTPUT is only replaced once the new file is complete.

Options:
  --frequency HZ  The reference frequency (default 440), one of
                  %s.
  --cents C       A shift in cents instead, from -2400 to 2400.
  --match-tuning  First brings INPUT to true A = 440 Hz from its own measured reference (its
                  first 20 s); music whose tuning cannot be told keeps the plain shift.
  --verbose       Shows FFmpeg's and Rubber Band's own messages.
  -h, --help      Shows this help and exits.
  --version       Shows the version and exits.

Errors give one line on standard error and exit status 2.
)",
                frequencyListText().c_str());
}

int usage(const std::string& why) {
    std::fprintf(stderr, "harmora-render: %s\n", why.c_str());
    return 2;
}

void printLibraryLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

bool parseNumber(const std::string& v, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(v.c_str(), &end);
    return end != v.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
    double cents = 0.0;
    bool verbose = false, matchTuning = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frequency" || a == "--cents") {
            if (i + 1 >= argc) return usage(a + " needs a value");
            const std::string v = argv[++i];
            double num = 0;
            if (!parseNumber(v, num)) return usage("not a finite number: " + v);
            if (a == "--cents") {
                if (std::fabs(num) > kMaxCents) return usage("--cents must be within -2400...2400, not " + v);
                cents = num;
            } else {
                const auto c = centsForFrequency(num);
                if (!c) return usage("unknown frequency " + v + " Hz (choose one of " + frequencyListText() + ")");
                cents = *c;
            }
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--match-tuning") {
            matchTuning = true;
        } else if (a == "-h" || a == "--help") {
            printHelp();
            return 0;
        } else if (a == "--version") {
            std::printf("harmora-render %s\n", HARMORA_VERSION);
            return 0;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usage(kUsage);
    // The libraries' own lines would come before ours and break "one line on error".
    routeLibraryLogs(verbose ? &printLibraryLine : nullptr, verbose);

    // Only a regular file is read for its tuning: a FIFO would wait for a writer. Anything else
    // is refused by the export with its own message.
    struct stat in {};
    if (matchTuning && ::stat(files[0].c_str(), &in) == 0 && S_ISREG(in.st_mode)) {
        try {
            if (const std::optional<double> own = estimateFileTuning(files[0]).cents) cents -= *own;
        } catch (const AudioError&) {}
    }
    const RetuneExportResult result = retuneExport(files[0], files[1], cents);
    if (!result.ok()) return usage(result.error);
    return 0;
}
