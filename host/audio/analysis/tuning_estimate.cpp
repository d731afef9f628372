#include "tuning_estimate.h"

#include "../audio_file.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace harmora::audio {
namespace {

constexpr double kLowHz = 150.0;    // below, a bin spans too many cents for a sharp reading
constexpr double kHighHz = 5000.0;  // above, partials of strings and pianos stretch sharp
constexpr double kRangeDb = 40.0;   // peaks this far under the frame's loudest are passed over
constexpr double kFloorDbfs = -80.0;
// The window: a Gaussian of a sixteenth of the frame each side. Its spectrum is a Gaussian with
// this many bins of deviation, so a steady partial's log magnitude has second difference
// -1/sigma^2 across its top three bins.
constexpr double kWindowSigmaFraction = 1.0 / 8.0;
// A wobble (vibrato, a chorus) widens a peak; a noise bump is as often narrower as wider.
constexpr double kCurvatureLow = 0.45;
constexpr double kCurvatureHigh = 1.35;

constexpr int kHistogramBins = 1000;  // 0.1 cent each over the circle of 100 cents
// Wide enough to find the middle of an ensemble's spread, not one player's note.
constexpr double kKernelCents = 8.0;
constexpr double kAgreeCents = 8.0;
constexpr double kMinConfidence = 0.20;
constexpr double kMinNoteShare = 0.10;  // a note name counts when it holds this share of the agreeing weight
constexpr int kMinAgreeingFrames = 30;  // partials times frames: about a second of one tone

struct Peak {
    float cents;   // -50..50 from the nearest equal-tempered semitone of A = 440
    float weight;  // linear amplitude, summed over its frames
    int note;      // 0 = A .. 11 = G#
    int frames;
};

double wrapCents(double c) { return c - 100.0 * std::floor((c + 50.0) / 100.0); }

// A partial followed from frame to frame. Vibrato swings a partial around its note for several
// frames and dwells at the turns; its mean over the frames is the note.
struct Track {
    double weight = 0;
    double weightedCents = 0;  // cents from A = 440, unwrapped
    double lastCents = 0;
    int frames = 0;
    bool matched = false;

    Peak peak() const {
        const double mean = weightedCents / weight;
        const double semitone = std::round(mean / 100.0);
        return {float(mean - 100.0 * semitone), float(weight), int(((long long)semitone % 12 + 12) % 12), frames};
    }
};

constexpr double kTrackReachCents = 45.0;
constexpr double kHarmonicReachCents = 6.0;

}  // namespace

struct TuningAnalyzer::State {
    double rate = 0;
    int size = 0;  // frame length, a power of two
    int hop = 0;
    std::vector<float> window;
    std::vector<float> pending;  // samples not yet in a full frame
    float* in = nullptr;
    AVComplexFloat* out = nullptr;
    AVTXContext* tx = nullptr;
    av_tx_fn fn = nullptr;
    std::vector<float> power;                           // of the bins looked at and one each side
    std::vector<Peak> peaks;                            // of tracks that ended
    std::vector<Track> tracks;                          // still going at the last frame
    std::vector<std::pair<double, double>> framePeaks;  // cents from A, amplitude
    int64_t frames = 0;
    int low = 0, high = 0;  // the bins looked at
    double fullScale = 0;   // log magnitude of a full-scale sine
    double expectedCurvature = 0;

    ~State() {
        av_tx_uninit(&tx);
        av_free(in);
        av_free(out);
    }

    void analyse(const float* frame);
    void findPeaks(float loudest);
    void follow();
    void foldHarmonics();
};

TuningAnalyzer::TuningAnalyzer(double sampleRate) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.rate = sampleRate > 0 ? sampleRate : 44100.0;
    s.size = 1024;
    while (s.size < s.rate * 0.16) s.size *= 2;
    s.hop = s.size / 2;
    s.window.resize(size_t(s.size));
    const double sigma = s.size * kWindowSigmaFraction;
    for (int n = 0; n < s.size; ++n) {
        const double x = (n - (s.size - 1) / 2.0) / sigma;
        s.window[size_t(n)] = float(std::exp(-0.5 * x * x));
    }
    const double sigmaBins = s.size / (2.0 * M_PI * sigma);
    s.expectedCurvature = -1.0 / (sigmaBins * sigmaBins);
    s.in = static_cast<float*>(av_malloc(sizeof(float) * size_t(s.size + 2)));
    s.out = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * size_t(s.size / 2 + 1)));
    const float scale = 1.0f;
    av_tx_init(&s.tx, &s.fn, AV_TX_FLOAT_RDFT, 0, s.size, &scale, 0);
    s.power.resize(size_t(s.size / 2 + 1));
    s.low = std::max(2, int(kLowHz * s.size / s.rate));
    s.high = std::min(s.size / 2 - 2, int(kHighHz * s.size / s.rate));
    double windowSum = 0;
    for (float w : s.window) windowSum += w;
    s.fullScale = std::log(0.5 * windowSum);  // a full-scale sine reaches half the window's sum
    s.pending.reserve(size_t(s.size));
}

TuningAnalyzer::~TuningAnalyzer() = default;

void TuningAnalyzer::add(const float* mono, size_t frames) {
    State& s = *s_;
    if (!s.tx) return;
    while (frames > 0) {
        const size_t take = std::min(frames, size_t(s.size) - s.pending.size());
        s.pending.insert(s.pending.end(), mono, mono + take);
        mono += take;
        frames -= take;
        if (s.pending.size() == size_t(s.size)) {
            s.analyse(s.pending.data());
            s.pending.erase(s.pending.begin(), s.pending.begin() + s.hop);
        }
    }
}

void TuningAnalyzer::State::analyse(const float* frame) {
    ++frames;
    for (int n = 0; n < size; ++n) in[n] = frame[n] * window[size_t(n)];
    fn(tx, out, in, sizeof(float));
    float loudest = 0;
    for (int k = low - 1; k <= high + 1; ++k) {
        power[size_t(k)] = out[k].re * out[k].re + out[k].im * out[k].im;
        if (k >= low && k <= high) loudest = std::max(loudest, power[size_t(k)]);
    }
    framePeaks.clear();
    if (loudest > 0) findPeaks(loudest);
    foldHarmonics();
    follow();
}

// A partial at 3, 5, 6 or 7 times a stronger one is that note's harmonic, tuned pure, not an
// equal-tempered note: 2 cents sharp for the twelfth, 14 flat for the major third, 31 flat for
// the seventh. Read it as the note it belongs to.
void TuningAnalyzer::State::foldHarmonics() {
    static const std::array<std::pair<int, double>, 4> kPure = [] {
        std::array<std::pair<int, double>, 4> pure{};
        const int ns[] = {3, 5, 6, 7};
        for (size_t i = 0; i < 4; ++i) {
            const double c = 1200.0 * std::log2(double(ns[i]));
            pure[i] = {ns[i], c - 100.0 * std::round(c / 100.0)};
        }
        return pure;
    }();
    for (size_t i = 1; i < framePeaks.size(); ++i) {
        auto& [cents, weight] = framePeaks[i];
        for (size_t j = 0; j < i; ++j) {
            const auto& [lowCents, lowWeight] = framePeaks[j];
            if (lowWeight < weight) continue;
            const double apart = cents - lowCents;
            const auto pure = std::find_if(kPure.begin(), kPure.end(), [&](const auto& p) {
                return std::fabs(apart - 1200.0 * std::log2(double(p.first))) < kHarmonicReachCents;
            });
            if (pure == kPure.end()) continue;
            cents -= pure->second;
            break;
        }
    }
}

void TuningAnalyzer::State::follow() {
    for (Track& t : tracks) t.matched = false;
    for (const auto& [cents, weight] : framePeaks) {
        Track* best = nullptr;
        for (Track& t : tracks) {
            if (t.matched || std::fabs(t.lastCents - cents) > kTrackReachCents) continue;
            if (!best || std::fabs(t.lastCents - cents) < std::fabs(best->lastCents - cents)) best = &t;
        }
        if (!best) {
            tracks.push_back({});
            best = &tracks.back();
        }
        best->weight += weight;
        best->weightedCents += weight * cents;
        best->lastCents = cents;
        ++best->frames;
        best->matched = true;
    }
    std::erase_if(tracks, [this](const Track& t) {
        if (!t.matched) peaks.push_back(t.peak());
        return !t.matched;
    });
}

void TuningAnalyzer::State::findPeaks(float loudest) {
    const float floor = std::max(loudest * float(std::pow(10.0, -kRangeDb / 10.0)),
                                 float(std::exp(2 * fullScale) * std::pow(10.0, kFloorDbfs / 10.0)));
    for (int k = low; k <= high; ++k) {
        const float p = power[size_t(k)];
        if (p < floor || !(p > power[size_t(k - 1)] && p >= power[size_t(k + 1)])) continue;
        // Log magnitudes: a steady partial is a parabola there.
        const double a = 0.5 * std::log(double(power[size_t(k - 1)]) + 1e-30);
        const double b = 0.5 * std::log(double(p));
        const double c = 0.5 * std::log(double(power[size_t(k + 1)]) + 1e-30);
        const double curvature = a - 2 * b + c;
        if (curvature > expectedCurvature * kCurvatureLow || curvature < expectedCurvature * kCurvatureHigh) continue;
        const double offset = 0.5 * (a - c) / curvature;
        const double hz = (k + offset) * rate / size;
        const double level = b - 0.25 * (a - c) * offset;
        framePeaks.emplace_back(1200.0 * std::log2(hz / 440.0), std::exp(level - fullScale));
    }
}

double TuningAnalyzer::analysedSeconds() const {
    return s_->frames > 0 ? (double(s_->frames - 1) * s_->hop + s_->size) / s_->rate : 0.0;
}

TuningEstimate TuningAnalyzer::result() const {
    std::vector<Peak> peaks = s_->peaks;
    for (const Track& t : s_->tracks) peaks.push_back(t.peak());
    if (peaks.empty()) return {};

    // A kernel density over the circle, on a 0.1 cent grid.
    std::vector<double> raw(kHistogramBins, 0.0), smooth(kHistogramBins, 0.0);
    double total = 0;
    for (const Peak& p : peaks) {
        const int bin = int(std::lround((p.cents + 50.0) * kHistogramBins / 100.0)) % kHistogramBins;
        raw[size_t(bin)] += p.weight;
        total += p.weight;
    }
    const double binCents = 100.0 / kHistogramBins;
    const int reach = int(std::ceil(3 * kKernelCents / binCents));
    std::vector<double> kernel(size_t(2 * reach + 1));
    for (int j = -reach; j <= reach; ++j) {
        const double x = j * binCents / kKernelCents;
        kernel[size_t(j + reach)] = std::exp(-0.5 * x * x);
    }
    for (int i = 0; i < kHistogramBins; ++i) {
        if (raw[size_t(i)] == 0) continue;
        for (int j = -reach; j <= reach; ++j)
            smooth[size_t((i + j + kHistogramBins) % kHistogramBins)] += raw[size_t(i)] * kernel[size_t(j + reach)];
    }
    const int top = int(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    const double l = smooth[size_t((top + kHistogramBins - 1) % kHistogramBins)];
    const double m = smooth[size_t(top)];
    const double r = smooth[size_t((top + 1) % kHistogramBins)];
    const double denom = l - 2 * m + r;
    const double shift = denom < 0 ? 0.5 * (l - r) / denom : 0.0;
    const double mode = wrapCents((top + shift) * binCents - 50.0);

    double agree = 0;
    int agreeing = 0;
    std::array<double, 12> byNote{};
    for (const Peak& p : peaks) {
        if (std::fabs(wrapCents(p.cents - mode)) > kAgreeCents) continue;
        agree += p.weight;
        byNote[size_t(p.note)] += p.weight;
        agreeing += p.frames;
    }
    const double chance = 2 * kAgreeCents / 100.0;
    TuningEstimate e;
    e.confidence = std::clamp((agree / total - chance) / (1 - chance), 0.0, 1.0);
    const auto notes =
        std::count_if(byNote.begin(), byNote.end(), [&](double w) { return w >= kMinNoteShare * agree; });
    if (e.confidence >= kMinConfidence && notes >= 2 && agreeing >= kMinAgreeingFrames) e.cents = mode;
    return e;
}

TuningEstimate estimateTuning(const float* mono, size_t frames, double sampleRate) {
    TuningAnalyzer analyzer(sampleRate);
    analyzer.add(mono, frames);
    return analyzer.result();
}

TuningEstimate estimateFileTuning(const std::string& path, double seconds, double startSeconds) {
    const std::shared_ptr<AudioFile> file = AudioFile::open(path);
    const AudioFormat format = file->processingFormat();
    const int channels = std::max(1, format.channels);
    std::unique_ptr<AudioDecoder> decoder = file->openDecoder();
    if (startSeconds > 0) decoder->seek(int64_t(startSeconds * format.sampleRate));
    TuningAnalyzer analyzer(format.sampleRate);
    int64_t left = int64_t(std::max(0.0, seconds) * format.sampleRate);
    constexpr int kBlock = 4096;
    std::vector<float> interleaved(size_t(kBlock * channels)), mono(kBlock);
    while (left > 0) {
        const int got = decoder->read(interleaved.data(), int(std::min<int64_t>(kBlock, left)));
        if (got <= 0) break;
        for (int i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += interleaved[size_t(i * channels + c)];
            mono[size_t(i)] = sum / float(channels);
        }
        analyzer.add(mono.data(), size_t(got));
        left -= got;
    }
    return analyzer.result();
}

}  // namespace harmora::audio
