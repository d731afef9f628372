// harmora-render [--verbose] [--frequency HZ | --cents C] INPUT OUTPUT
// Retunes a whole file through the player's audio graph, rendered offline, at the file's own rate
// and channel count, into the container OUTPUT's extension names (wav: 32-bit float; flac, ogg,
// opus, mp3, m4a) with INPUT's tags and cover. Prints nothing on success; one line and exit code 2
// otherwise. OUTPUT only changes once the new file is whole.
#include "audio/audio_writer.h"
#include "audio/lib_log.h"
#include "audio/offline_render.h"
#include "tuning/tuning.h"

#include "harmora_version.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace harmora::audio;
using harmora::centsForFrequency;
using harmora::frequencyListText;

namespace {

constexpr const char* kUsage = "usage: harmora-render [--verbose] [--frequency HZ | --cents C] INPUT OUTPUT";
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

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty when `output` may be written, else why not. A link is never followed: writing through it
// would replace a file the user did not name.
std::string outputProblem(const std::string& input, const std::string& output) {
    struct stat in {
    }, out{};
    if (::lstat(output.c_str(), &out) != 0) {
        if (errno == ENOENT) return {};
        return "cannot use \"" + output + "\": " + std::strerror(errno);
    }
    if (S_ISLNK(out.st_mode)) return "\"" + output + "\" is a symbolic link; name the file itself";
    if (!S_ISREG(out.st_mode)) return "\"" + output + "\" is not a regular file; name a new file or one to replace";
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return "\"" + output + "\" is the input file itself; name another output";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    double cents = 0.0;
    bool verbose = false;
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

    const std::string& input = files[0];
    const std::string& output = files[1];
    // Opening a FIFO would wait for a writer forever, and a device never ends: look before opening.
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && !S_ISREG(in.st_mode))
        return usage("\"" + input + "\" is not a regular file; name an audio file");
    if (const std::string why = outputProblem(input, output); !why.empty()) return usage(why);

    std::shared_ptr<AudioFile> file;
    try {
        file = AudioFile::open(input);
    } catch (const AudioError& e) {
        return usage(e.what());
    }

    // A fresh file beside the output, renamed over it once whole: a failed run leaves the output
    // as it was, and removing the temporary file can never remove anything else.
    std::string temp = folderOf(output) + "/.harmora-render-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return usage("cannot write \"" + output + "\": " + std::strerror(errno));
    ::close(fd);
    try {
        AudioWriter writer(temp, AudioWriter::extensionOf(output), file->processingFormat(), input);
        std::string sinkError;
        renderFileOffline(file, cents, [&](const float* data, size_t n) {
            try {
                writer.write(data, n);
                return true;
            } catch (const AudioError& e) {
                sinkError = e.what();
                return false;
            }
        });
        if (!sinkError.empty()) throw AudioError(sinkError);
        writer.finish();
    } catch (const std::exception& e) {
        ::unlink(temp.c_str());
        // The writer names the temporary file; the user knows the output's name.
        std::string text = e.what();
        for (size_t at; (at = text.find(temp)) != std::string::npos;) text.replace(at, temp.size(), output);
        return usage(text);
    }
    // mkstemp made it private; give it the mode a new file (or the replaced one) would have.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(output.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(temp.c_str(), mode) != 0 || ::rename(temp.c_str(), output.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return usage("cannot write \"" + output + "\": " + std::strerror(err));
    }
    return 0;
}
