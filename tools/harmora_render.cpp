// harmora-render [--frequency HZ | --cents C] INPUT OUTPUT.wav
// Retunes a whole file through the player's audio graph, rendered offline, into a 32-bit float
// WAV at the file's own rate and channel count. Prints nothing on success; a one-line error and
// exit code 2 otherwise.
#include "audio/offline_render.h"
#include "audio/tuning.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace harmora::audio;
using harmora::centsForFrequency;
using harmora::frequencyListText;

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr, "harmora-render: %s\n", why.c_str());
    return 2;
}

bool writeU32(std::FILE* f, uint32_t v) { return std::fwrite(&v, 4, 1, f) == 1; }
bool writeU16(std::FILE* f, uint16_t v) { return std::fwrite(&v, 2, 1, f) == 1; }

bool writeHeader(std::FILE* f, const AudioFormat& fmt, uint64_t frames) {
    const uint16_t ch = uint16_t(fmt.channels);
    const uint32_t rate = uint32_t(fmt.sampleRate);
    const uint64_t data = frames * ch * 4;
    if (data > 0xFFFFFFFFull - 36) return false;
    return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite("RIFF", 1, 4, f) == 4 && writeU32(f, uint32_t(36 + data)) &&
           std::fwrite("WAVEfmt ", 1, 8, f) == 8 && writeU32(f, 16) && writeU16(f, 3) && writeU16(f, ch) &&
           writeU32(f, rate) && writeU32(f, rate * ch * 4) && writeU16(f, uint16_t(ch * 4)) && writeU16(f, 32) &&
           std::fwrite("data", 1, 4, f) == 4 && writeU32(f, uint32_t(data));
}

}  // namespace

int main(int argc, char** argv) {
    double cents = 0.0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frequency" || a == "--cents") {
            if (i + 1 >= argc) return usage(a + " needs a value");
            const std::string v = argv[++i];
            char* end = nullptr;
            const double num = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0') return usage("not a number: " + v);
            if (a == "--cents") {
                cents = num;
            } else {
                const auto c = centsForFrequency(num);
                if (!c) return usage("unknown frequency " + v + " Hz (choose one of " + frequencyListText() + ")");
                cents = *c;
            }
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: harmora-render [--frequency HZ | --cents C] INPUT OUTPUT.wav\n");
            return 0;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usage("usage: harmora-render [--frequency HZ | --cents C] INPUT OUTPUT.wav");

    std::shared_ptr<AudioFile> file;
    try {
        file = AudioFile::open(files[0]);
    } catch (const AudioError& e) {
        return usage(e.what());
    }
    std::FILE* out = std::fopen(files[1].c_str(), "wb");
    if (!out) return usage("cannot write \"" + files[1] + "\": " + std::strerror(errno));

    const AudioFormat fmt = file->processingFormat();
    bool ok = writeHeader(out, fmt, 0);
    uint64_t frames = 0;
    if (ok) {
        frames = uint64_t(renderFileOffline(file, cents, [&](const float* data, size_t n) {
            ok = std::fwrite(data, sizeof(float) * size_t(fmt.channels), n, out) == n;
            return ok;
        }));
    }
    ok = ok && writeHeader(out, fmt, frames);
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        std::remove(files[1].c_str());
        return usage("cannot write \"" + files[1] + "\": " + std::strerror(errno));
    }
    return 0;
}
