// Retuning fidelity on recorded music: the player's graph in its qualities beside Rubber Band's
// own command-line tool (R3, standard window, real-time mode) and ffmpeg's rubberband filter, on
// the same excerpts, in one run.
//
// Usage: fidelity_bench [cents=-31.767] [MUSIC_FILE ...]
// Without files it takes 30 s excerpts of recorded tracks from Debian's wesnoth-1.16-music and
// warzone2100-music packages (scripts/install-bench-deps installs them). Each excerpt is
// normalised to peak at 0 dBFS, as loud masters do.
//
// Figures, per excerpt and engine:
//   bass found / p90  partials of 60-300 Hz in the input found at the retuned pitch (±40 cents)
//                     in the output, and the 90th percentile of their deviation in cents
//   side/mid          change of the side-to-mid energy ratio, dB (stereo image)
//   dBTP, >=FS        true peak (4x oversampled) and samples at or above full scale
//   pinned            longest run of samples at full scale in the output (input's in brackets)
//   CPU/s             CPU seconds per second of audio
// and for a 1 kHz sine at -6 dBFS: THD+N in dB.
#include "audio/offline_render.h"
#include "cpu_time.h"
#include "run_program.h"
#include "support/fixtures.h"
#include "support/signal.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace harmora;
using bench::childrenCpu;
using bench::processCpu;
using bench::run;

namespace {

constexpr double kRate = 44100;

// Interleaved stereo float at 44.1 kHz.
struct Stereo {
    std::vector<float> s;
    size_t frames() const { return s.size() / 2; }
    std::vector<float> mid() const {
        std::vector<float> m(frames());
        for (size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (s[2 * i] + s[2 * i + 1]);
        return m;
    }
};

class Fft {
public:
    explicit Fft(int n) : n_(n), buf_(size_t(n)), out_(size_t(n)) {
        float scale = 1.0f;
        // vectors give no SIMD alignment guarantee
        av_tx_init(&ctx_, &fn_, AV_TX_FLOAT_FFT, 0, n, &scale, AV_TX_UNALIGNED);
    }
    ~Fft() { av_tx_uninit(&ctx_); }
    // Magnitudes in dB of the Hann-windowed `len` samples at `at`, zero-padded to n.
    std::vector<double> spectrumDb(const std::vector<float>& x, size_t at, size_t len) {
        for (int i = 0; i < n_; ++i) {
            const size_t k = size_t(i);
            const double w = k < len ? 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / double(len)) : 0.0;
            const float v = k < len && at + k < x.size() ? x[at + k] : 0.0f;
            buf_[k] = {float(v * w), 0.0f};
        }
        fn_(ctx_, out_.data(), buf_.data(), sizeof(AVComplexFloat));
        std::vector<double> db(size_t(n_ / 2));
        for (size_t k = 0; k < db.size(); ++k)
            db[k] = 10 * std::log10(double(out_[k].re) * out_[k].re + double(out_[k].im) * out_[k].im + 1e-20);
        return db;
    }

private:
    int n_;
    AVTXContext* ctx_ = nullptr;
    av_tx_fn fn_ = nullptr;
    std::vector<AVComplexFloat> buf_, out_;
};

// Interpolated bin of a peak from the parabola through its neighbours (in dB).
double refine(const std::vector<double>& db, size_t k) {
    const double a = db[k - 1], b = db[k], c = db[k + 1];
    const double d = a - 2 * b + c;
    return d < 0 ? double(k) + 0.5 * (a - c) / d : double(k);
}

struct BassFigures {
    double found = 0, p90 = 0;
    size_t partials = 0;
};

// Prominent 60-300 Hz peaks of the input, looked for in the output at the same time.
BassFigures bassPartials(const std::vector<float>& in, const std::vector<float>& out, double ratio) {
    constexpr size_t kLen = 32768, kHop = 8192;
    constexpr int kFft = 65536;
    const double binHz = kRate / kFft;
    Fft fft(kFft);
    std::vector<double> deviations;
    size_t partials = 0;
    for (size_t at = 0; at + kLen <= std::min(in.size(), out.size()); at += kHop) {
        const std::vector<double> a = fft.spectrumDb(in, at, kLen), b = fft.spectrumDb(out, at, kLen);
        const auto lo = size_t(60 / binHz), hi = size_t(300 / binHz);
        const double top = *std::max_element(a.begin() + long(lo), a.begin() + long(hi));
        if (top < -20) continue;  // silence
        for (size_t k = lo; k < hi; ++k) {
            if (a[k] < top - 24) continue;
            bool isPeak = true;
            for (size_t j = k - 6; j <= k + 6 && isPeak; ++j) isPeak = j == k || a[j] < a[k];
            if (!isPeak) continue;
            // Only isolated partials: another strong one within ±50 cents could be taken for it.
            const auto span = size_t(double(k) * (std::pow(2.0, 50.0 / 1200) - 1)) + 1;
            bool isolated = true;
            for (size_t j = k - std::min(span, k - 1); j <= k + span && j < a.size() && isolated; ++j)
                isolated = (j + 4 >= k && j <= k + 4) || a[j] < a[k] - 12;
            if (!isolated) continue;
            ++partials;
            const double want = refine(a, k) * binHz * ratio;
            // the strongest local peak of the output within ±40 cents of where it should be
            const auto from = size_t(want * std::pow(2.0, -40.0 / 1200) / binHz);
            const auto to = size_t(want * std::pow(2.0, 40.0 / 1200) / binHz) + 1;
            size_t best = 0;
            for (size_t j = std::max<size_t>(from, 1); j <= to && j + 1 < b.size(); ++j)
                if (b[j] >= b[j - 1] && b[j] >= b[j + 1] && (best == 0 || b[j] > b[best])) best = j;
            if (best == 0 || b[best] < a[k] - 12) continue;
            const double cents = 1200 * std::log2(refine(b, best) * binHz / want);
            if (std::fabs(cents) <= 40) deviations.push_back(std::fabs(cents));
        }
    }
    BassFigures f;
    f.partials = partials;
    if (partials == 0) return f;
    f.found = 100.0 * double(deviations.size()) / double(partials);
    if (!deviations.empty()) {
        std::sort(deviations.begin(), deviations.end());
        f.p90 = deviations[std::min(deviations.size() - 1, size_t(0.9 * double(deviations.size())))];
    }
    return f;
}

double sideMidDb(const Stereo& x) {
    double m = 0, s = 0;
    for (size_t i = size_t(kRate); i + size_t(kRate) < x.frames(); ++i) {
        const double l = x.s[2 * i], r = x.s[2 * i + 1];
        m += (l + r) * (l + r);
        s += (l - r) * (l - r);
    }
    return 10 * std::log10((s + 1e-20) / (m + 1e-20));
}

// 4x oversampled peak through a windowed-sinc interpolator, in dBFS.
double truePeakDb(const Stereo& x) {
    constexpr int kTaps = 16;
    double peak = 0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = kTaps; i + kTaps < x.frames(); ++i) {
            peak = std::max(peak, double(std::fabs(x.s[2 * i + size_t(c)])));
            for (int phase = 1; phase < 4; ++phase) {
                const double t = phase / 4.0;
                double v = 0;
                for (int k = -kTaps + 1; k <= kTaps; ++k) {
                    const double d = double(k) - t;
                    const double w = 0.5 + 0.5 * std::cos(M_PI * d / kTaps);
                    v += x.s[2 * (i + size_t(k)) + size_t(c)] * std::sin(M_PI * d) / (M_PI * d) * w;
                }
                peak = std::max(peak, std::fabs(v));
            }
        }
    return 20 * std::log10(peak + 1e-20);
}

size_t atFullScale(const Stereo& x) {
    return size_t(std::count_if(x.s.begin(), x.s.end(), [](float v) { return std::fabs(v) >= 1.0f; }));
}

size_t longestPinnedRun(const Stereo& x) {
    size_t best = 0;
    for (int c = 0; c < 2; ++c) {
        size_t run = 0;
        for (size_t i = 0; i < x.frames(); ++i) {
            run = std::fabs(x.s[2 * i + size_t(c)]) >= 0.999f ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

// Residual after removing the best-fitting sine at `hz`, relative to it, in dB.
double thdN(const std::vector<float>& x, double hz) {
    const size_t from = size_t(kRate), to = x.size() - size_t(kRate);
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2 * M_PI * hz * double(i) / kRate, s = std::sin(ph), c = std::cos(ph);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double fund = 0, resid = 0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2 * M_PI * hz * double(i) / kRate;
        const double fit = a * std::sin(ph) + b * std::cos(ph);
        fund += fit * fit;
        resid += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(resid / fund);
}

Stereo readStereo(const QString& path) {
    const test::Decoded d = test::decodeFile(path.toStdString());
    Stereo x;
    x.s = d.samples;
    return x;
}

struct Engine {
    const char* name;
    std::function<Stereo(const QString& in, const QString& out, double& cpu)> render;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double cents = argc > 1 ? std::atof(argv[1]) : -31.767;
    const double ratio = std::pow(2.0, cents / 1200.0);
    QStringList sources;
    for (int i = 2; i < argc; ++i) sources << QString::fromLocal8Bit(argv[i]);
    if (sources.isEmpty())
        sources = {QStringLiteral("/usr/share/games/wesnoth/1.16/data/core/music/battle-epic.ogg"),
                   QStringLiteral("/usr/share/games/wesnoth/1.16/data/core/music/elvish-theme.ogg"),
                   QStringLiteral("/usr/share/games/warzone2100/music/albums/aftermath_soundtrack/track17.opus")};
    QTemporaryDir dir;

    // Excerpts: 30 s from 20 s in, stereo 44.1 kHz float, peaking at 0 dBFS.
    QStringList excerpts;
    for (const QString& src : sources) {
        if (!QFile::exists(src)) {
            std::fprintf(stderr, "missing %s (run scripts/install-bench-deps)\n", qPrintable(src));
            return 1;
        }
        const QString raw = dir.filePath(QStringLiteral("raw%1.wav").arg(excerpts.size()));
        const QString out = dir.filePath(QStringLiteral("x%1.wav").arg(excerpts.size()));
        if (!run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-ss", "20", "-t", "30", "-i", src, "-ac", "2",
                                            "-ar", "44100", "-c:a", "pcm_f32le", raw}))
            return 1;
        Stereo x = readStereo(raw);
        float peak = 0;
        for (float v : x.s) peak = std::max(peak, std::fabs(v));
        // the same gain as ffmpeg's volume filter would apply, written back as float
        const QString gain = QString::number(1.0 / double(peak), 'g', 9);
        if (!run(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-y", "-i", raw, "-af", QStringLiteral("volume=%1:precision=double").arg(gain),
                  "-c:a", "pcm_f32le", out}))
            return 1;
        excerpts << out;
    }
    const QString sine = dir.filePath(QStringLiteral("sine.wav"));
    run(QStringLiteral("ffmpeg"),
        {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=44100:d=10", "-c:a", "pcm_f32le", sine});

    auto ours = [&](audio::TimePitchUnit::Quality q, bool limiter) {
        return [=](const QString& in, const QString&, double& cpu) {
            Stereo x;
            const double c0 = processCpu();
            audio::renderFileOffline(audio::AudioFile::open(in.toStdString()), cents,
                                     [&](const float* d, size_t n) {
                                         x.s.insert(x.s.end(), d, d + n * 2);
                                         return true;
                                     },
                                     {q, limiter});
            cpu = processCpu() - c0;
            return x;
        };
    };
    auto tool = [&](const QString& program, std::function<QStringList(const QString&, const QString&)> args) {
        return [=](const QString& in, const QString& out, double& cpu) {
            const double c0 = childrenCpu();
            if (!run(program, args(in, out))) return Stereo{};
            cpu = childrenCpu() - c0;
            return readStereo(out);
        };
    };
    using Q = audio::TimePitchUnit::Quality;
    const QString freq = QString::number(ratio, 'f', 10);
    const std::vector<Engine> engines = {
        {"harmora best (std window + limiter)", ours(Q::Best, true)},
        {"harmora best, limiter off", ours(Q::Best, false)},
        {"harmora balanced (short + limiter)", ours(Q::Balanced, true)},
        {"rubberband -3 -R (reference)", tool(QStringLiteral("rubberband"),
                                              [=](const QString& in, const QString& out) {
                                                  return QStringList{"-3", "-R", "-q", "-f", freq, in, out};
                                              })},
        {"rubberband -3 -R --window-short", tool(QStringLiteral("rubberband"),
                                                 [=](const QString& in, const QString& out) {
                                                     return QStringList{"-3", "-R", "--window-short", "-q", "-f", freq,
                                                                        in,   out};
                                                 })},
        {"ffmpeg -af rubberband",
         tool(QStringLiteral("ffmpeg"),
              [=](const QString& in, const QString& out) {
                  return QStringList{"-loglevel", "error",     "-y", "-i", in, "-af", "rubberband=pitch=" + freq,
                                     "-c:a",      "pcm_f32le", out};
              })},
    };

    std::printf("retuning by %.3f cents (440 Hz -> %.3f Hz); excerpts peak at 0 dBFS\n", cents, 440 * ratio);
    std::vector<double> cpuTotal(engines.size(), 0.0);
    double audioSeconds = 0;
    for (int e = 0; e < excerpts.size(); ++e) {
        const Stereo in = readStereo(excerpts[e]);
        audioSeconds += double(in.frames()) / kRate;
        const std::vector<float> inMid = in.mid();
        std::printf("\n%s (30 s; input %.2f dBTP, pinned run %zu, side/mid %.2f dB)\n",
                    qPrintable(QFileInfo(sources[e]).fileName()), truePeakDb(in), longestPinnedRun(in), sideMidDb(in));
        std::printf("  %-36s %7s %6s %9s %7s %6s %7s %6s\n", "engine", "found%", "p90c", "side/mid", "dBTP", ">=FS",
                    "pinned", "CPU/s");
        for (size_t k = 0; k < engines.size(); ++k) {
            double cpu = 0;
            const QString out = dir.filePath(QStringLiteral("out%1_%2.wav").arg(e).arg(k));
            const Stereo x = engines[k].render(excerpts[e], out, cpu);
            if (x.s.empty()) continue;
            cpuTotal[k] += cpu;
            const BassFigures bass = bassPartials(inMid, x.mid(), ratio);
            std::printf("  %-36s %7.1f %6.1f %+9.2f %+7.2f %6zu %7zu %6.3f\n", engines[k].name, bass.found, bass.p90,
                        sideMidDb(x) - sideMidDb(in), truePeakDb(x), atFullScale(x), longestPinnedRun(x),
                        cpu / (double(in.frames()) / kRate));
        }
    }

    std::printf("\n1 kHz sine at -6 dBFS, THD+N (dB):\n");
    for (size_t k = 0; k < engines.size(); ++k) {
        double cpu = 0;
        const Stereo x = engines[k].render(sine, dir.filePath(QStringLiteral("sine%1.wav").arg(k)), cpu);
        if (x.s.empty()) continue;
        std::vector<float> left(x.frames());
        for (size_t i = 0; i < left.size(); ++i) left[i] = x.s[2 * i];
        std::printf("  %-36s %+7.1f\n", engines[k].name, thdN(left, 1000 * ratio));
    }

    // Each of ours against the reference tool with the same engine and window.
    const size_t sameWindow[] = {3, 3, 4, 3, 4, 5};
    std::printf("\nCPU per second of audio over all excerpts, and ratios:\n");
    for (size_t k = 0; k < engines.size(); ++k)
        std::printf("  %-36s %6.3f  x%.2f of %s  x%.2f of ffmpeg\n", engines[k].name, cpuTotal[k] / audioSeconds,
                    cpuTotal[k] / cpuTotal[sameWindow[k]], engines[sameWindow[k]].name, cpuTotal[k] / cpuTotal[5]);
    return 0;
}
