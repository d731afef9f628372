// Offline retuning throughput and accuracy: our graph (several shifter settings) beside ffmpeg's
// rubberband filter and sox's pitch effect, on the same 3-minute music-like file.
// Usage: retune_bench [seconds=180] [cents=-31.767]
#include "audio/offline_render.h"
#include "cpu_time.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace harmora;
using bench::childrenCpu;
using bench::processCpu;

namespace {

// Reads a monotonic clock in seconds, so only the difference between two calls means anything and
// a change of the system time cannot disturb a measurement.
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Row {
    std::string name;
    double wall = 0, cpu = 0, hz = 0;
};

// Blocks until the program ends, with no time limit, which is what lets callers read the clocks
// right after it. A non-zero exit code is reported with the program's own error text.
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return p.exitCode() == 0;
}

double measuredHz(const QString& wav) {
    const test::Decoded d = test::decodeFile(wav.toStdString());
    // The first second is left out of the measurement. The sample counts are unsigned, so the file
    // has to be longer than one second or the subtraction wraps; the test tone lasts 20.
    const std::vector<float> left = d.channel(0);
    return test::measureFrequency(left, d.sampleRate, size_t(d.sampleRate), left.size() - size_t(d.sampleRate));
}

double ourHz(const QString& sine, double cents) {
    std::vector<float> left;
    audio::renderFileOffline(audio::AudioFile::open(sine.toStdString()), cents, [&](const float* d, size_t n) {
        // The callback gets n interleaved stereo frames, so the left channel is every second
        // float.
        for (size_t i = 0; i < n; ++i) left.push_back(d[i * 2]);
        return true;
    });
    return test::measureFrequency(left, 44100, 44100, left.size() - 44100);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
    const double cents = argc > 2 ? std::atof(argv[2]) : -31.767;
    // A ratio of 2^(cents/1200): -31.767 cents gives about 0.98182, which brings 440 Hz down to
    // about 432 Hz.
    const double scale = std::pow(2.0, cents / 1200.0);
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("music.wav"));
    const QString sine = dir.filePath(QStringLiteral("sine.wav"));
    // A chord, some noise and a kick drum every half second, slightly different per channel.
    const QString chord = QStringLiteral(
        "0.15*sin(2*PI*220*t)+0.12*sin(2*PI*277.18*t)+0.1*sin(2*PI*329.63*t)+0.03*(random(0)*2-1)"
        "+0.4*exp(-25*mod(t\\,0.5))*sin(2*PI*(50+80*exp(-40*mod(t\\,0.5)))*t)");
    const QString chord2 = QString(chord).replace(QStringLiteral("random(0)"), QStringLiteral("random(1)"));
    // The bar separates the expressions of the two channels. The commas inside mod() are escaped
    // because a bare comma would end the filter in ffmpeg's graph syntax.
    if (!test::runFfmpeg({"-f", "lavfi", "-i",
                          QStringLiteral("aevalsrc=%1|%2:s=44100:d=%3").arg(chord, chord2).arg(seconds), "-c:a",
                          "pcm_s16le", music}) ||
        !test::makeTone(sine, 440.0, 20.0))
        return 1;
    const double expectedHz = 440.0 * scale;
    std::printf("retuning %.0f s of stereo 44.1 kHz music by %.3f cents (440 Hz -> %.4f Hz)\n\n", seconds, cents,
                expectedHz);
    std::printf("%-34s %8s %8s %9s %11s %9s\n", "engine", "wall s", "CPU s", "x real", "sine Hz", "err cents");

    std::vector<Row> rows;
    struct Variant {
        const char* name;
        const char* options;
    } variants[] = {{"harmora (default: R3 standard window)", ""},
                    {"harmora balanced (R3 short window)", "finer,short,together,consistency"},
                    {"harmora R3 short, default pitch method", "finer,short,together"},
                    {"harmora R2", "together"}};
    for (const Variant& v : variants) {
        // The options travel through the environment, so they must be in place before the render
        // starts. A variant without options removes the variable, so that a value inherited from
        // the shell cannot slip into its row.
        if (*v.options) setenv("HARMORA_RUBBERBAND", v.options, 1);
        else unsetenv("HARMORA_RUBBERBAND");
        Row r{v.name};
        const double c0 = processCpu(), w0 = now();
        // The output is thrown away, so the row covers opening, decoding and retuning but no
        // writing. The sine is rendered after both clocks are read and costs the row nothing.
        audio::renderFileOffline(audio::AudioFile::open(music.toStdString()), cents,
                                 [](const float*, size_t) { return true; });
        r.wall = now() - w0;
        r.cpu = processCpu() - c0;
        r.hz = ourHz(sine, cents);
        rows.push_back(r);
    }
    unsetenv("HARMORA_RUBBERBAND");

    {
        Row r{"ffmpeg -af rubberband"};
        const QString filter = QStringLiteral("rubberband=pitch=%1").arg(scale, 0, 'f', 10);
        // The work happens in another process, so CPU time is taken from the children's total;
        // process start and decoding are part of it.
        const double c0 = childrenCpu(), w0 = now();
        run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-i", music, "-af", filter, "-f", "null", "-"});
        r.wall = now() - w0;
        r.cpu = childrenCpu() - c0;
        const QString out = dir.filePath(QStringLiteral("ffmpeg_sine.wav"));
        // A second, untimed run on the tone, this time written to a file so that its pitch can be
        // measured.
        run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", sine, "-af", filter, out});
        r.hz = measuredHz(out);
        rows.push_back(r);
    }
    {
        Row r{"sox pitch"};
        // The ffmpeg filter above takes a frequency ratio, while sox takes the shift in cents.
        const QString c = QString::number(cents, 'f', 3);
        const double c0 = childrenCpu(), w0 = now();
        run(QStringLiteral("sox"), {music, "-n", "pitch", c});
        r.wall = now() - w0;
        r.cpu = childrenCpu() - c0;
        const QString out = dir.filePath(QStringLiteral("sox_sine.wav"));
        run(QStringLiteral("sox"), {sine, out, "pitch", c});
        r.hz = measuredHz(out);
        rows.push_back(r);
    }
    // The speed column is the length of the music over wall time: 180 s done in 2 s prints 90.0.
    for (const Row& r : rows)
        std::printf("%-34s %8.2f %8.2f %9.1f %11.4f %+9.3f\n", r.name.c_str(), r.wall, r.cpu, seconds / r.wall, r.hz,
                    test::centsBetween(r.hz, expectedHz));
    return 0;
}
