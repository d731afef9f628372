#pragma once
// The eleven reference frequencies and the pitch shift, in cents, that retunes 440 Hz music to
// each. The shifts are fixed constants, sent as they stand.
#include <array>
#include <optional>
#include <string>

namespace harmora {

inline constexpr std::array<int, 11> kFrequencies = {174, 285, 396, 417, 432, 440, 528, 639, 741, 852, 963};
inline constexpr std::array<double, 11> kPitchShiftCents = {-5.991, 48.0,  17.616, 7.068,  -31.767, 0.0,
                                                            15.667, 46.58, -97.1,  -55.98, -43.83};
inline constexpr int kDefaultFrequencyIndex = 5;  // 440 Hz

inline std::optional<double> centsForFrequency(double hz) {
    for (size_t i = 0; i < kFrequencies.size(); ++i)
        if (double(kFrequencies[i]) == hz) return kPitchShiftCents[i];
    return std::nullopt;
}

// The shift that plays a song at the frequency of `frequencyIndex`. With `match`, a song whose own
// reference was measured (its deviation from A = 440 Hz in cents) is first brought to true 440;
// an unmeasured or unknown one keeps the fixed shift.
inline double songShiftCents(int frequencyIndex, std::optional<double> songCents, bool match) {
    if (frequencyIndex < 0 || frequencyIndex >= int(kFrequencies.size())) frequencyIndex = kDefaultFrequencyIndex;
    const double fixed = kPitchShiftCents[size_t(frequencyIndex)];
    return match && songCents ? fixed - *songCents : fixed;
}

inline std::string frequencyListText() {
    std::string s;
    for (int f : kFrequencies) s += (s.empty() ? "" : ", ") + std::to_string(f);
    return s;
}

}  // namespace harmora
