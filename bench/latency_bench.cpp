// Latencies at the null output, pulled at real-time pace through the real host and channel:
//  - start: playWithLocalPath sent -> first non-silent sample leaves the graph;
//  - pitch change: setPitch sent -> first output block at the new pitch;
//  - dropouts while the other core is kept busy.
#include "tuning/tuning.h"
#include "channel/method_channel.h"
#include "main_window.h"
#include "support/fixtures.h"
#include "support/signal.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace harmora;
using Clock = std::chrono::steady_clock;

namespace {

// Shared between main, which arms a measurement by setting the mode, and observe, which ends it.
// The order of writes matters: observe stores hitAt before it puts mode back to 0, so once a
// waiter sees 0 the time it reads belongs to this hit.
std::atomic<int> mode{0};  // 0 idle, 1 waiting for sound, 2 waiting for pitch
std::atomic<double> targetHz{0};
std::atomic<Clock::rep> hitAt{0};

void observe(const float* data, size_t frames, int channels) {
    const int m = mode.load();
    if (m == 0) return;
    if (m == 1) {
        for (size_t i = 0; i < frames * size_t(channels); ++i)
            if (data[i] != 0.0f) {
                hitAt = Clock::now().time_since_epoch().count();
                mode = 0;
                return;
            }
        return;
    }
    // Only the first channel of the interleaved block is measured. A block counts when its
    // frequency lies within 5 cents of the target; a reading of zero or less counts as no reading,
    // and mode stays 2 for the next block.
    std::vector<float> left(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = data[i * size_t(channels)];
    const double hz = test::measureFrequency(left, 44100, 0, frames);
    if (hz > 0 && std::fabs(test::centsBetween(hz, targetHz)) < 5.0) {
        hitAt = Clock::now().time_since_epoch().count();
        mode = 0;
    }
}

void spin(int ms) {
    // A nested event loop rather than a sleep, so that Qt events and timers on this thread are
    // still served while time passes.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls about once a millisecond and gives up after 3 seconds with -1, which callers leave out of
// their samples. The result comes from the time stored by observe, so the polling step does not
// add to it.
double waitHit(Clock::time_point t0) {
    QElapsedTimer t;
    t.start();
    while (mode != 0 && t.elapsed() < 3000) spin(1);
    if (mode != 0) {
        mode = 0;
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(hitAt.load())) - t0).count();
}

void summary(const char* what, std::vector<double> v) {
    // Works on its own copy. With 8 samples the median is element 4, the fifth smallest; an even
    // count is not averaged. An empty set prints nothing, and the check must come before v.back().
    std::sort(v.begin(), v.end());
    if (v.empty()) return;
    std::printf("%-44s median %7.1f ms   max %7.1f ms   (n=%zu)\n", what, v[v.size() / 2], v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object exists, because Qt picks its platform plugin while
    // constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));
    host::MainWindow::setOutputFactory([] { return audio::makeNullOutput(1.0, observe); });
    channel::MessengerPair pair;
    PluginRegistry registry;
    host::MainWindow window(pair.host());
    window.awake(registry);
    channel::MethodChannel ch(pair.app(), QStringLiteral("org.harmora.player"));
    ch.setMethodCallHandler([](const channel::MethodCall&, const channel::MethodResult& r) { r.success(); });

    QTemporaryDir dir;
    QStringList files;
    for (const char* ext : {"wav", "flac", "mp3", "m4a", "ogg"}) {
        files << dir.filePath(QStringLiteral("sine.") + QLatin1String(ext));
        if (!test::makeTone(files.back(), 440, 30.0)) return 1;
    }

    for (const QString& f : files) {
        std::vector<double> starts;
        for (int i = 0; i < 8; ++i) {
            mode = 1;
            const auto t0 = Clock::now();
            ch.invokeMethod(QStringLiteral("playWithLocalPath"), QVariantMap{{QStringLiteral("path"), f}});
            const double ms = waitHit(t0);
            if (ms >= 0) starts.push_back(ms);
            spin(150);
        }
        summary(qPrintable(QStringLiteral("start latency, .") + f.section(QLatin1Char('.'), -1)), starts);
    }

    ch.invokeMethod(QStringLiteral("playWithLocalPath"), QVariantMap{{QStringLiteral("path"), files[0]}});
    spin(500);
    std::vector<double> pitch;
    for (int i = 0; i < 12; ++i) {
        const double cents = i % 2 == 0 ? kPitchShiftCents[8] : kPitchShiftCents[1];  // 741 Hz, 285 Hz
        // 1200 cents make an octave, so +48 cents on the 440 Hz tone gives about 452.4 Hz and
        // -97.1 cents about 416.0 Hz. The two are far more than 5 cents apart, so the old pitch
        // cannot pass for the new one.
        targetHz = 440.0 * std::pow(2.0, cents / 1200.0);
        // Set after targetHz, or a block could be compared with the previous target.
        mode = 2;
        const auto t0 = Clock::now();
        ch.invokeMethod(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), cents}});
        const double ms = waitHit(t0);
        if (ms >= 0) pitch.push_back(ms);
        spin(300);
    }
    summary("pitch change latency (-97.1 <-> +48 cents)", pitch);

    // Dropouts: ten seconds of retuned playback while the other core spins.
    ch.invokeMethod(QStringLiteral("setPitch"), QVariantMap{{QStringLiteral("pitch"), kPitchShiftCents[4]}});
    ch.invokeMethod(QStringLiteral("playWithLocalPath"), QVariantMap{{QStringLiteral("path"), files[2]}});
    spin(300);
    // Read after 300 ms of playback, so dropouts at the start are not counted in the ten seconds.
    const int64_t before = host::MainWindow::audioEngine().underruns();
    std::atomic<bool> busy{true};
    std::thread hog([&] {
        volatile double x = 1;
        while (busy) x = x * 1.0000001 + 1e-9;
    });
    spin(10000);
    // Must be cleared before the join, since the thread ends only when it sees the flag.
    busy = false;
    hog.join();
    std::printf("%-44s %lld dropouts in 10 s\n", "playback with the other core busy",
                static_cast<long long>(host::MainWindow::audioEngine().underruns() - before));
    ch.invokeMethod(QStringLiteral("stop"));
    spin(50);
    return 0;
}
