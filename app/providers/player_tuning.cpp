// The player's tuning: the chosen frequency, each song's own reference and the shift sent to the
// engine.
#include "providers/player_provider.h"

#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/play_order.h"
#include "providers/song_tuning.h"
#include "services/guard.h"
#include "services/player_channel.h"
#include "tuning/tuning.h"

#include <cmath>

namespace harmora::app {
namespace {

const QString kSetPitch = QStringLiteral("setPitch");
const QString kPitch = QStringLiteral("pitch");

}  // namespace

// An index outside the frequency table falls back to the default, so frequencyIndexValue stays
// usable as a table position. The shift is sent even when it equals the last one; recording it in
// sentShift lets applySongShift skip a repeat.
QCoro::Task<> PlayerProviderLinux::setPitch(int index) {
    if (index < 0 || index >= int(kFrequencies.size())) index = kDefaultFrequencyIndex;
    frequencyIndexValue = index;
    Preferences::setFrequencyIndex(index);
    const double shift = shiftFor(currentSong.get());
    playerChannel().invokeMethod(kSetPitch, QVariantMap{{kPitch, shift}});
    sentShift = shift;
    notify();
    co_return;
}

// A null song, or one without a reading, leaves cents empty, and songShiftCents then works without
// a song reference.
double PlayerProviderLinux::shiftFor(const Song* song) const {
    std::optional<double> cents;
    if (song)
        if (const std::optional<TuningReading> r = SongTuning::i()->known(*song)) cents = r->cents;
    return songShiftCents(frequencyIndexValue, cents, matchTuning);
}

QCoro::Task<> PlayerProviderLinux::applySongShift(bool measureFirst) {
    // This copy keeps the song alive while its measurement is awaited.
    const SongPtr song = currentSong;
    if (song && matchTuning && measureFirst && !SongTuning::i()->known(*song)) {
        auto reading = SongTuning::i()->readingFor(song);
        co_await std::move(reading);
        notify();
    }
    // Read from currentSong again, since another song may have become current during the wait;
    // using the copy would send the old song's shift.
    const double shift = shiftFor(currentSong.get());
    if (sentShift && *sentShift == shift) co_return;
    playerChannel().invokeMethod(kSetPitch, QVariantMap{{kPitch, shift}});
    sentShift = shift;
}

// Needs a current playlist with a song list, as both are dereferenced unchecked. The step may
// carry no index, hence the test before the list is read.
void PlayerProviderLinux::measureNext() {
    const SongList& list = *currentPlaylist->songList;
    const PlayStep step = nextInOrder(playOrder());
    if (step.index && *step.index >= 0 && *step.index < int(list.size()))
        SongTuning::i()->prioritize(list[size_t(*step.index)]);
    // The playing song first: the frequencies dialog shows its reference.
    SongTuning::i()->prioritize(currentSong);
}

// Observers are told before the shift is applied, because applySongShift may first wait for a
// measurement. When matching is switched off it goes straight to the shift.
void PlayerProviderLinux::setMatchSongTuning(bool on) {
    if (matchTuning == on) return;
    matchTuning = on;
    Preferences::setMatchSongTuning(on);
    notify();
    launch(applySongShift(true));
}

// Cents are the distance from A = 440 Hz, 1200 to the octave: +100 gives about 466.16 Hz, -1200
// gives 220 Hz. A reading without cents yields 0, just like no reading.
double PlayerProviderLinux::songReference() const {
    if (!currentSong) return 0;
    const std::optional<TuningReading> r = SongTuning::i()->known(*currentSong);
    return r && r->cents ? 440.0 * std::exp2(*r->cents / 1200.0) : 0.0;
}

// A reading without cents still counts as known, so a song measured without a result is not
// pending.
bool PlayerProviderLinux::songTuningPending() const { return currentSong && !SongTuning::i()->known(*currentSong); }

// Passing no cents and no matching leaves the shift of the chosen frequency alone, whatever song
// is current.
double PlayerProviderLinux::targetReference() const {
    return 440.0 * std::exp2(songShiftCents(frequencyIndexValue, std::nullopt, false) / 1200.0);
}

// An unknown reference is taken as 440 Hz. With an own A of 466.16 Hz and a shift of -100 cents
// the result is about 440 Hz.
double PlayerProviderLinux::playedReference() const {
    const double own = songReference();
    return (own > 0 ? own : 440.0) * std::exp2(shiftFor(currentSong.get()) / 1200.0);
}

}  // namespace harmora::app
