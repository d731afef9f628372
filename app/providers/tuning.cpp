/*
 * Puts the stored frequency choice back to the default when either it or the marker of the last
 * start is not 440.
 */
#include "providers/tuning.h"

#include "tuning/tuning.h"
#include "preferences/preferences.h"

namespace harmora::app {

void applyTuningStartupRule() {
    const int stored = Preferences::frequencyIndex();
    // The range is tested first, so a stored index outside the table is never used to read it.
    const bool is440 = stored >= 0 && stored < int(kFrequencies.size()) && kFrequencies[size_t(stored)] == 440;
    if (!is440) Preferences::setFrequencyIndex(kDefaultFrequencyIndex);
    const auto marker = Preferences::lastAppFrequency();
    if (!marker || *marker != 440) {
        Preferences::setFrequencyIndex(kDefaultFrequencyIndex);
        Preferences::setLastAppFrequency(440);
    }
}

}  // namespace harmora::app
