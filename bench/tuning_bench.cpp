// How well and how cheaply a recording's own reference pitch is measured.
//
// Usage: tuning_bench [MUSIC_FILE ...]
//   synthetic   harmonic tones, chords, melodies with vibrato, a band mix with drums and noise, each
//               made at known offsets from -45 to +45 cents: p90 and largest error; and material
//               that has no tuning (white and pink noise, drums alone, silence, a gliding voice),
//               which must come out unknown
//   recorded    30 s excerpts (read as songs are, their first 20 s) of recorded music (Debian's wesnoth-1.16-music and
//   warzone2100-music,
//               as the fidelity benchmark uses), each shifted by a known amount with Rubber Band's
//               own tool (-3, its finer engine): the difference between the estimates of the
//               shifted and the original copy against the shift, p90 and largest error
//   cost        CPU time of one song's estimate from a 44.1 kHz stereo MP3 (its first 20 s, decoding
//               included), median of several runs
#include "audio/analysis/tuning_estimate.h"
#include "audio/audio_file.h"
#include "cpu_time.h"
#include "run_program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace harmora;
using bench::run;

namespace {

constexpr double kRate = 44100;

// Equal temperament around A4 = 440 Hz, with the offset added in cents: -12 semitones and 0 cents
// give 220 Hz.
double noteHz(int semitonesFromA4, double cents) {
    return 440.0 * std::exp2((semitonesFromA4 * 100.0 + cents) / 1200.0);
}

// A note with eight harmonics falling as 1/n, a soft attack and release, and optional vibrato.
void addNote(std::vector<float>& out, double start, double seconds, double hz, double gain, double vibratoCents = 0,
             double vibratoHz = 5.5, double vibratoPhase = 0) {
    // The note is added to what the buffer already holds, and the buffer grows when the note ends
    // beyond it. That is how notes are stacked into chords and overlapped into melodies.
    const size_t a = size_t(start * kRate), n = size_t(seconds * kRate);
    if (out.size() < a + n) out.resize(a + n, 0.0f);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The smallest of three terms shapes the note: a 20 ms rise, a level of 1, and a 50 ms
        // fall to zero at the end. At 10 ms the factor is 0.5. The exponential on top lets long
        // notes die away.
        const double env = std::min({1.0, t / 0.02, (seconds - t) / 0.05}) * std::exp(-0.4 * t);
        const double f = hz * std::exp2(vibratoCents * std::sin(2 * M_PI * vibratoHz * t + vibratoPhase) / 1200.0);
        // The phase is summed sample by sample because vibrato changes the frequency all the time.
        // Computing it as frequency times t would bend the pitch further the longer the note
        // lasts.
        phase += 2 * M_PI * f / kRate;
        double v = 0;
        // Harmonics use multiples of one phase, so they stay exact multiples of the fundamental
        // through the vibrato.
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        out[a + i] += float(gain * env * v);
    }
}

// A drum kit: kick (a falling sine), snare (noise with a body of inharmonic membrane modes),
// toms (membrane modes), hi-hat (bright noise).
void addDrums(std::vector<float>& out, double seconds, double gain, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 1);
    out.resize(std::max(out.size(), size_t(seconds * kRate)), 0.0f);
    const double modes[] = {1.0, 1.594, 2.136, 2.296, 2.653, 2.918};
    // Adds one struck drum at sample index at. Mode m is weighted 1/(1+m), and all six decay
    // together. The sound is cut off at the end of the buffer instead of lengthening it.
    auto membrane = [&](size_t at, double base, double g, double decay) {
        for (size_t i = 0; i < size_t(0.6 * kRate) && at + i < out.size(); ++i) {
            const double t = double(i) / kRate;
            double v = 0;
            for (int m = 0; m < 6; ++m) v += std::sin(2 * M_PI * base * modes[m] * t) / (1 + m);
            out[at + i] += float(g * std::exp(-decay * t) * v);
        }
    };
    // The previous noise sample for the hi-hat, kept across hits.
    double hp = 0;
    // The variable beat counts seconds, in steps of 0.25 that a double holds exactly, so no
    // rounding builds up. The last hits start more than half a second before the end.
    for (double beat = 0; beat + 0.5 < seconds; beat += 0.25) {
        const size_t at = size_t(beat * kRate);
        // Sixteen steps make a bar of 4 s. The kick falls on steps 0 and 8, the snare on 4 and 12,
        // the two toms on 14 and 15, and the hi-hat on every step.
        const int step = int(std::lround(beat * 4)) % 16;
        if (step % 8 == 0) {  // kick
            double ph = 0;
            for (size_t i = 0; i < size_t(0.4 * kRate) && at + i < out.size(); ++i) {
                const double t = double(i) / kRate;
                // The kick falls from 155 Hz towards 45 Hz. As the frequency moves, the phase is
                // accumulated here too.
                ph += 2 * M_PI * (45 + 110 * std::exp(-t * 30)) / kRate;
                out[at + i] += float(gain * std::exp(-t * 9) * std::sin(ph));
            }
        }
        if (step % 8 == 4) {  // snare
            membrane(at, 185, gain * 0.5, 18);
            for (size_t i = 0; i < size_t(0.25 * kRate) && at + i < out.size(); ++i)
                out[at + i] += float(gain * 0.4 * std::exp(-double(i) / kRate * 20) * noise(rng));
        }
        if (step == 14) membrane(at, 140, gain * 0.6, 8);
        if (step == 15) membrane(at, 105, gain * 0.6, 8);
        for (size_t i = 0; i < size_t(0.06 * kRate) && at + i < out.size(); ++i) {  // hi-hat
            const double w = noise(rng);
            // The difference between neighbouring noise samples weakens low frequencies and keeps
            // high ones, which makes the noise bright.
            const double bright = w - hp;
            hp = w;
            out[at + i] += float(gain * 0.2 * std::exp(-double(i) / kRate * 60) * bright);
        }
    }
}

void addNoise(std::vector<float>& out, double seconds, double gain, bool pink, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, 1);
    // The buffer is only ever lengthened, never cut, and the loop below covers all of it, even
    // when it is longer than the seconds asked for.
    out.resize(std::max(out.size(), size_t(seconds * kRate)), 0.0f);
    double b0 = 0, b1 = 0, b2 = 0;
    for (float& v : out) {
        const double w = noise(rng);
        if (!pink) {
            v += float(gain * w);
            continue;
        }
        // Three smoothing filters of different speeds, plus a little unfiltered noise, add up to a
        // spectrum that falls roughly as pink noise does. Their state must carry over from sample
        // to sample, so they live outside the loop.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v += float(gain * 0.25 * (b0 + b1 + b2 + w * 0.1848));
    }
}

// Semitones from a root that the caller chooses: with n - 9 the root is C4, so {0, 4, 7} is a C
// major chord.
const std::vector<std::vector<int>> kChords = {{0, 4, 7}, {-4, 0, 3}, {-7, -3, 0, 5}, {2, 5, 9}, {-2, 2, 5, 8}};
const std::vector<int> kTune = {0, 2, 3, 5, 7, 5, 3, 2, 0, -2, -5, -2, 0, 3, 7, 12, 10, 7, 5, 3};

using Maker = std::function<std::vector<float>(double cents, std::mt19937& rng)>;

// Makers of tuned material shift their notes by the cents they are given; those of untuned
// material ignore the argument.
struct Case {
    const char* name;
    Maker make;
};

std::vector<Case> tunedCases() {
    return {
        {"harmonic tones",
         [](double c, std::mt19937&) {
             std::vector<float> x;
             // Takes every third note of the tune, indices 0 to 12, an octave lower.
             for (int i = 0; i < 5; ++i) addNote(x, i * 2.0, 2.0, noteHz(kTune[size_t(i * 3)] - 12, c), 0.2);
             return x;
         }},
        {"chords",
         [](double c, std::mt19937&) {
             std::vector<float> x;
             // Eight chords of 1.5 s fill 12 s; the modulo starts the five chords over.
             for (size_t i = 0; i < 8; ++i)
                 for (int n : kChords[i % kChords.size()]) addNote(x, double(i) * 1.5, 1.5, noteHz(n - 9, c), 0.1);
             return x;
         }},
        {"melody, vibrato",
         [](double c, std::mt19937& rng) {
             std::vector<float> x;
             std::uniform_real_distribution<double> phase(0, 2 * M_PI);
             // Notes start 0.4 s apart but last 0.45 s, so the 50 ms release of one lies under the
             // attack of the next. The vibrato swings 20 cents to either side, at 5.0 to 5.6 Hz
             // and from a random phase, so the swings do not line up between notes.
             for (size_t i = 0; i < kTune.size() * 2; ++i)
                 addNote(x, double(i) * 0.4, 0.45, noteHz(kTune[i % kTune.size()], c), 0.2, 20,
                         5.0 + 0.1 * double(i % 7), phase(rng));
             addNoise(x, double(x.size()) / kRate, 0.003, true, rng);
             return x;
         }},
        {"band: chords, melody, drums, noise",
         [](double c, std::mt19937& rng) {
             std::vector<float> x;
             for (size_t i = 0; i < 8; ++i)
                 for (int n : kChords[i % kChords.size()]) addNote(x, double(i) * 1.5, 1.5, noteHz(n - 12, c), 0.06);
             // The melody ends at 11.74 s, within the 12 s of the chords. Both take the same
             // offset, so the whole band shares one reference pitch, while the drums and the noise
             // stay unshifted.
             for (size_t i = 0; i < 28; ++i)
                 addNote(x, double(i) * 0.42, 0.4, noteHz(kTune[i % kTune.size()] + 3, c), 0.12, 15, 5.5,
                         std::uniform_real_distribution<double>(0, 2 * M_PI)(rng));
             addDrums(x, double(x.size()) / kRate, 0.25, rng);
             addNoise(x, double(x.size()) / kRate, 0.01, true, rng);
             return x;
         }},
    };
}

std::vector<Case> untunedCases() {
    return {
        {"white noise",
         [](double, std::mt19937& rng) {
             std::vector<float> x;
             addNoise(x, 12, 0.1, false, rng);
             return x;
         }},
        {"pink noise",
         [](double, std::mt19937& rng) {
             std::vector<float> x;
             addNoise(x, 12, 0.1, true, rng);
             return x;
         }},
        {"drums",
         [](double, std::mt19937& rng) {
             std::vector<float> x;
             addDrums(x, 12, 0.4, rng);
             return x;
         }},
        {"silence", [](double, std::mt19937&) { return std::vector<float>(size_t(12 * kRate), 0.0f); }},
        {"gliding voice",
         [](double, std::mt19937& rng) {
             // Speech-like: a harmonic voice whose pitch glides all the time, between pauses.
             std::vector<float> x(size_t(12 * kRate), 0.0f);
             double phase = 0;
             for (size_t i = 0; i < x.size(); ++i) {
                 const double t = double(i) / kRate;
                 const double syllable = std::fmod(t, 0.3) / 0.3;
                 // The pitch wanders 300 cents to either side of 130 Hz and climbs another 150
                 // cents within each 0.3 s syllable, so it never settles on a note.
                 const double f = 130 * std::exp2((std::sin(2 * M_PI * 0.7 * t) * 300 + syllable * 150) / 1200.0);
                 phase += 2 * M_PI * f / kRate;
                 double v = 0;
                 for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
                 // Voice for 1 s, then a pause of 0.3 s. The half sine is zero at both ends of a
                 // syllable, which hides the jump where the pitch ramp starts over.
                 const double gate = std::fmod(t, 1.3) < 1.0 ? std::sin(M_PI * syllable) : 0.0;
                 x[i] = float(0.15 * gate * v);
             }
             addNoise(x, 12, 0.002, true, rng);
             return x;
         }},
    };
}

// Nearest-rank percentile on a copy. For 19 values and p = 0.9, ceil(17.1) - 1 gives index 17, the
// second largest. An empty list gives NAN, which the tables print as it is.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[size_t(std::min<double>(double(v.size() - 1), std::ceil(p * double(v.size())) - 1))];
}

}  // namespace

int costOf(const QString& mp3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // tuning_bench --cost FILE: only the cost, on FILE
    if (argc == 3 && std::strcmp(argv[1], "--cost") == 0) return costOf(QString::fromLocal8Bit(argv[2]));
    // The fixed seed makes runs repeatable. All cases draw from this one generator, so skipping a
    // case or changing the step also changes the random parts of the cases after it.
    std::mt19937 rng(7);

    std::printf("synthetic material, offsets -45..+45 cents in 5-cent steps\n");
    std::printf("  %-36s %6s %8s %8s %8s\n", "material", "known", "p90 c", "max c", "conf");
    std::vector<double> allErrors;
    for (const Case& c : tunedCases()) {
        // ONLY limits the tuned cases to names containing its text, and further down ends the
        // program before the recorded part.
        if (getenv("ONLY") && !strstr(c.name, getenv("ONLY"))) continue;
        std::vector<double> errors;
        int known = 0, total = 0;
        double conf = 0;
        // The default step of 5 gives 19 offsets. STEP replaces it and has to be positive for the
        // loop to advance.
        for (int off = -45; off <= 45; off += getenv("STEP") ? atoi(getenv("STEP")) : 5) {
            const std::vector<float> x = c.make(off, rng);
            const audio::TuningEstimate e = audio::estimateTuning(x.data(), x.size(), kRate);
            ++total;
            // Confidence is averaged over all offsets, including those that come out unknown. The
            // error columns cover only the known ones, so they must be read together with the
            // known count.
            conf += e.confidence;
            if (!e.cents) continue;
            ++known;
            // A reference pitch is only defined within a semitone, so whole multiples of 100 cents
            // are taken out. With an offset of 45 and an estimate of -49 the raw difference is
            // -94, and the error becomes 6.
            errors.push_back(std::fabs(*e.cents - off - 100.0 * std::round((*e.cents - off) / 100.0)));
        }
        allErrors.insert(allErrors.end(), errors.begin(), errors.end());
        std::printf("  %-36s %3d/%-2d %8.2f %8.2f %8.2f\n", c.name, known, total, percentile(errors, 0.9),
                    errors.empty() ? NAN : *std::max_element(errors.begin(), errors.end()), conf / total);
    }
    if (!allErrors.empty())
        std::printf("  %-36s %6s %8.2f %8.2f   (goal: p90 <= 1, max <= 3)\n", "all tuned", "",
                    percentile(allErrors, 0.9), *std::max_element(allErrors.begin(), allErrors.end()));
    std::printf("material without a tuning (goal: unknown)\n");
    for (const Case& c : untunedCases()) {
        const std::vector<float> x = c.make(0, rng);
        const audio::TuningEstimate e = audio::estimateTuning(x.data(), x.size(), kRate);
        // For this material any value at all is a miss, however small it is or however low its
        // confidence.
        std::printf("  %-36s %s (confidence %.2f)\n", c.name,
                    e.cents ? qPrintable(QStringLiteral("%1 c: WRONG").arg(*e.cents, 0, 'f', 2)) : "unknown",
                    e.confidence);
    }

    if (getenv("ONLY")) return 0;
    QStringList sources;
    for (int i = 1; i < argc; ++i) sources << QString::fromLocal8Bit(argv[i]);
    // Files on the command line replace the default pieces altogether.
    if (sources.isEmpty())
        sources = {QStringLiteral("/usr/share/games/wesnoth/1.16/data/core/music/battle-epic.ogg"),
                   QStringLiteral("/usr/share/games/wesnoth/1.16/data/core/music/elvish-theme.ogg"),
                   QStringLiteral("/usr/share/games/warzone2100/music/albums/aftermath_soundtrack/track17.opus")};
    QTemporaryDir dir;
    std::printf("recorded music shifted with rubberband -3 (goal: p90 <= 2 c)\n");
    std::vector<double> recorded;
    QString mp3;
    for (int s = 0; s < sources.size(); ++s) {
        if (!QFile::exists(sources[s])) {
            std::fprintf(stderr, "missing %s (run scripts/install-bench-deps)\n", qPrintable(sources[s]));
            return 1;
        }
        const QString wav = dir.filePath(QStringLiteral("x%1.wav").arg(s));
        // Cuts 30 s from 20 s into the piece, as 44.1 kHz stereo. Float samples keep the copy free
        // of rounding to 16 bits before it is shifted.
        if (!run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-ss", "20", "-t", "30", "-i", sources[s],
                                            "-ac", "2", "-ar", "44100", "-c:a", "pcm_f32le", wav}))
            return 1;
        // The first excerpt also becomes the MP3 that the cost is measured on at the end.
        if (mp3.isEmpty()) {
            mp3 = dir.filePath(QStringLiteral("song.mp3"));
            run(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-i", wav, "-b:a", "192k", mp3});
        }
        const audio::TuningEstimate base = audio::estimateFileTuning(wav.toStdString());
        std::printf("  %-22s own reference %s (confidence %.2f)\n", qPrintable(sources[s].section('/', -1)),
                    base.cents ? qPrintable(QStringLiteral("%1 c").arg(*base.cents, 0, 'f', 2)) : "unknown",
                    base.confidence);
        // Without an estimate for the unshifted copy there is nothing to compare with, so the
        // piece adds no errors to the summary.
        if (!base.cents) continue;
        std::printf("   ");
        for (int shift : {-40, -25, -10, 10, 25, 40}) {
            const QString out = dir.filePath(QStringLiteral("x%1_%2.wav").arg(s).arg(shift));
            // The tool takes semitones, so a shift of -40 cents is passed as -0.40.
            if (!run(QStringLiteral("rubberband"),
                     {"-3", "-q", "-p", QString::number(shift / 100.0, 'f', 2), wav, out}))
                return 1;
            const audio::TuningEstimate e = audio::estimateFileTuning(out.toStdString());
            if (!e.cents) {
                std::printf(" %+d: unknown", shift);
                // An unknown result counts as an error of 100 cents. A wrapped difference is at
                // most 90 away from these shifts, so a missing estimate weighs more than any wrong
                // one.
                recorded.push_back(100);
                continue;
            }
            double diff = *e.cents - *base.cents;
            // Brings the difference into the range from -50 up to, but not including, 50. If the
            // original reads 30 and the shifted copy -32, the raw -62 becomes 38, which is 2 cents
            // off a shift of 40.
            diff -= 100.0 * std::floor((diff + 50.0) / 100.0);
            recorded.push_back(std::fabs(diff - shift));
            std::printf(" %+d: %+.2f", shift, diff);
        }
        std::printf("\n");
    }
    if (!recorded.empty())
        std::printf("  p90 error %.2f c, max %.2f c over %zu shifted copies\n", percentile(recorded, 0.9),
                    *std::max_element(recorded.begin(), recorded.end()), recorded.size());

    return costOf(mp3);
}

// CPU time of one song's estimate, decoding included, and of decoding alone.
int costOf(const QString& mp3) {
    std::vector<double> cpu;
    audio::TuningEstimate e;
    for (int i = 0; i < 7; ++i) {
        // Only CPU time of the calling thread is counted. Each of the seven runs opens and decodes
        // the file again, so decoding is in every sample.
        const double c0 = bench::threadCpu();
        e = audio::estimateFileTuning(mp3.toStdString());
        cpu.push_back((bench::threadCpu() - c0) * 1000);
    }
    // Once sorted, the middle element is the median: index 3 of 7.
    std::sort(cpu.begin(), cpu.end());
    // Decoding alone, the floor under any analysis of the same seconds.
    std::vector<double> decodeCpu;
    for (int i = 0; i < 7; ++i) {
        const double c0 = bench::threadCpu();
        const auto file = audio::AudioFile::open(mp3.toStdString());
        auto decoder = file->openDecoder();
        std::vector<float> block(size_t(4096 * file->processingFormat().channels));
        // The variable left counts frames, not floats, while the buffer holds 4096 frames times
        // the channel count. The last read asks only for the rest, and a file shorter than the
        // limit ends the loop when read returns nothing.
        for (int64_t left = int64_t(audio::kTuningSeconds * file->processingFormat().sampleRate); left > 0;) {
            const int got = decoder->read(block.data(), int(std::min<int64_t>(4096, left)));
            if (got <= 0) break;
            left -= got;
        }
        decodeCpu.push_back((bench::threadCpu() - c0) * 1000);
    }
    std::sort(decodeCpu.begin(), decodeCpu.end());
    // The MP3 made above lies in a temporary folder, so it is described in words; a file given
    // with --cost is shown by its path.
    std::printf("cost: first 20 s of %s, decoding included: %.1f ms CPU (median of %zu; goal <= 30)\n",
                mp3.endsWith(QLatin1String("song.mp3")) ? "a 44.1 kHz stereo MP3" : qPrintable(mp3),
                cpu[cpu.size() / 2], cpu.size());
    std::printf("      of which decoding alone: %.1f ms\n", decodeCpu[decodeCpu.size() / 2]);
    // A song about to play that has no measure yet: its first seconds are read before it starts.
    std::vector<double> quick;
    for (int i = 0; i < 7; ++i) {
        // Wall time here, unlike the CPU time above, because waiting for the disk also delays the
        // start of a song.
        QElapsedTimer clock;
        clock.start();
        audio::estimateFileTuning(mp3.toStdString(), 6.0);
        quick.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(quick.begin(), quick.end());
    std::printf(
        "a song about to play, its first 6 s read first: %.1f ms wall (median of %zu; the start's goal <= 100)\n",
        quick[quick.size() / 2], quick.size());
    return 0;
}
