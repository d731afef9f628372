/*
 * Turns play, skip, seek and volume requests into calls on the player channel, and keeps the
 * queue, current song, shuffle order and play history that decide what those calls carry. Starts
 * from a playlist, a search, a skip or the play control meet in playWithPath, which loads the song
 * and launches playInternal to resume it. A failed load goes on through playNext, which leads back
 * to playWithPath; the channel's songEnded call goes through onSongEndedPlayNext. playInProgress
 * turns away overlapping starts, and a short guard after a start ignores end reports.
 */
#include "providers/player_provider.h"

#include "providers/play_order.h"

#include "tuning/tuning.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/song_tuning.h"
#include "services/player_channel.h"
#include "services/guard.h"
#include "services/my_show_dialog.h"

#include <QJSValue>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace harmora::app {
namespace {

// Null until setMediaSessionSource is called. Without a source, or when it returns null, play and
// pause go straight to this provider instead of through a session.
PlayerProviderLinux::MediaSessionSource sessionSource = nullptr;

MediaSession* mediaSession() { return sessionSource ? sessionSource() : nullptr; }

// Texts of the channel calls and messages.
const QString kComma = QStringLiteral(", ");
const QString kColon = QStringLiteral(": ");
const QString kFolderMissing = QStringLiteral(
    "This song's music folder is missing: %1. Connect the drive it is on, or choose the folder again "
    "in Settings.");
const QString kCantPlay = QStringLiteral("Can't play these files. Try re-adding your music folder from Settings.");
const QString kNotImplementedCode = QStringLiteral("NOT_IMPLEMENTED");
const QString kNoNext = QStringLiteral("No next track found.");
const QString kNoPrevious = QStringLiteral("No previous track found.");
const QString kPlayingQueue = QStringLiteral("Playing Queue");
const QString kAlbumName = QStringLiteral("albumName");
const QString kArtistNames = QStringLiteral("artistNames");
const QString kImageUrl = QStringLiteral("imageUrl");
const QString kNoSuchMethod = QStringLiteral("no such method");
const QString kNotImplemented = QStringLiteral("not implemented");
const QString kNull = QStringLiteral("null");
const QString kPath = QStringLiteral("path");
const QString kPause = QStringLiteral("pause");
const QString kPreviousFailed = QStringLiteral("playPrevious failed: playlist=%1, currentIndex=%2, platform=%3");
const QString kPlayWithLocalPath = QStringLiteral("playWithLocalPath");
const QString kResume = QStringLiteral("resume");
const QString kSamplePlatforms = QStringLiteral("sample platforms: [");
const QString kSeconds = QStringLiteral("seconds");
const QString kSeek = QStringLiteral("seek");
const QString kSourceError = QStringLiteral("setCurrentSongSource error: ");
const QString kSetSource = QStringLiteral("setSource");
const QString kSmallImageUrl = QStringLiteral("smallImageUrl");
const QString kTrackDuration = QStringLiteral("trackDuration");
const QString kTrackName = QStringLiteral("trackName");
const QString kTrackPosition = QStringLiteral("trackPosition");
const QString kSetVolume = QStringLiteral("setVolume");
const QString kVolume = QStringLiteral("volume");

// A unique_ptr, so that resetForTesting can destroy the provider and the next i() builds a fresh
// one.
std::unique_ptr<PlayerProviderLinux>& instance() {
    static std::unique_ptr<PlayerProviderLinux> p;
    return p;
}

// Throws for an error or not-implemented reply; a success gives its value.
QVariant valueOf(const channel::MethodReply& reply) {
    if (reply.isError()) throw PlatformException(reply.code, reply.message);
    if (reply.isNotImplemented()) throw PlatformException(kNotImplementedCode, kNoSuchMethod);
    return reply.value;
}

// The reply is dropped, so this suits commands whose outcome changes nothing here. Where the
// answer matters, the code awaits call() instead.
void send(const QString& method, const QVariant& args = {}) { playerChannel().invokeMethod(method, args); }

// Gives 0 to n - 1, so callers first make sure the list is not empty.
int randomIndex(int n) { return int(QRandomGenerator::global()->bounded(n)); }

}  // namespace

// ---------- PlayerProvider ----------

PlayerProviderLinux* PlayerProvider::i() {
    // The pointer is filled only after the constructor has returned. Code run by the constructor
    // must not call i(): it would find null and build a second provider.
    if (!instance()) instance() = std::make_unique<PlayerProviderLinux>();
    return instance().get();
}

PlayerProvider* PlayerProvider::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

void PlayerProvider::resetForTesting() {
    if (!instance()) return;
    // The handler captures the provider's this, so it is removed before the provider is destroyed;
    // a later songEnded would otherwise run on a freed object.
    playerChannel().setMethodCallHandler({});
    instance().reset();
}

int PlayerProvider::lastSongTime() const { return int(Preferences::lastSongTime()); }

QVariantList PlayerProvider::frequencies() {
    QVariantList list;
    for (int f : kFrequencies) list << f;
    return list;
}

// ---------- construction ----------

PlayerProviderLinux::PlayerProviderLinux() {
    frequencyIndexValue = Preferences::frequencyIndex();
    playMode = Preferences::playMode();
    resumeSeconds = double(Preferences::lastSongTime());
    volume = Preferences::volume();
    muted = Preferences::volumeMuted();
    matchTuning = Preferences::matchSongTuning();
    // Measurements arrive for other songs too; only one for the current song calls for an update.
    // Passing this as the context ends the connection together with the provider.
    connect(SongTuning::i(), &SongTuning::measured, this, [this](const QString& path) {
        if (currentSong && currentSong->path == path) notify();
    });
    // 1.0 is taken as the level the player starts with, so only a different level needs a call.
    if (outputVolume() != 1.0) send(kSetVolume, QVariantMap{{kVolume, outputVolume()}});
    // Methods use currentPlaylist without a null check, so it has to be set before any of them
    // runs.
    currentPlaylist = LibraryProvider::libraryPlaylist();
    launch(setPitch(frequencyIndexValue));
    playerChannel().setMethodCallHandler([this](const channel::MethodCall& call, const channel::MethodResult& result) {
        if (call.method == QLatin1String("songEnded") && !ignoreSongEndedValue) {
            isPlayingValue = false;
            // The guard goes up before the next song is chosen, so a second report of the same
            // ending cannot skip another song.
            guardSongEnds();
            onSongEndedPlayNext();
        }
        // Ignored ends and unknown methods are answered too, so the sender is not left waiting for
        // a reply.
        result.success();
    });
}

// The channel is left alone: at exit the host's messenger is already gone.
PlayerProviderLinux::~PlayerProviderLinux() = default;

void PlayerProviderLinux::setIgnoreSongEnded(bool v) {
    if (ignoreSongEndedValue == v) return;
    ignoreSongEndedValue = v;
    emit ignoreSongEndedChanged();
}

void PlayerProviderLinux::guardSongEnds() {
    setIgnoreSongEnded(true);
    // With this as its context, the timer is dropped if the provider is destroyed before it fires.
    QTimer::singleShot(1000, this, [this] { setIgnoreSongEnded(false); });
}

// Compares the pointers, not the paths: another Song object for the same file gives -1. A song
// standing in the list twice gives its first place.
int PlayerProviderLinux::indexByIdentity(const SongPtr& song) const {
    const SongList& list = *currentPlaylist->songList;
    const auto it = std::find(list.begin(), list.end(), song);
    return it == list.end() ? -1 : int(it - list.begin());
}

// ---------- starting songs ----------

QCoro::Task<> PlayerProviderLinux::playWithPath(QString path, bool once) {
    // The parameters are values because a reference could dangle after the first co_await. A start
    // that arrives while another is loading is dropped, not queued.
    if (path.isEmpty() || playInProgress) co_return;
    // Without a current song the queue supplies it by path, and a path the queue does not hold
    // starts nothing, so the code below can rely on currentSong. A song that is already set is not
    // compared with path: callers pass that song's own path.
    if (!currentSong) {
        for (const SongPtr& s : *currentPlaylist->songList)
            if (s->path == path) {
                currentSong = s;
                break;
            }
        if (!currentSong) co_return;
    }
    // A song of a folder that is away is not tried: a click says which folder, a run of skips
    // goes on past it.
    if (const QString missing = LibraryProvider::missingFolderOf(path); !missing.isEmpty()) {
        // With 4 songs and 1 failure, 1 + 1 < 4 holds and the next song is tried; with 3 failures
        // it no longer holds and the message ends the run. A count of 0 means no run of skips, so
        // the message comes at once.
        if (consecutiveFailures > 0 && consecutiveFailures + 1 < int(currentPlaylist->songList->size())) {
            consecutiveFailures += 1;
            co_await playNext();
            co_return;
        }
        consecutiveFailures = 0;
        isPlayingValue = false;
        notify();
        launch(myShowDialog(kFolderMissing.arg(platform::displayPath(missing))));
        co_return;
    }
    playInProgress = true;
    // Ends reported from here on are ignored for a while, so one that belongs to the song being
    // replaced does not skip the new song.
    guardSongEnds();
    playOnce = once;  // a later start of another song continues through the queue again
    // playFromSearch leaves the index to this line. It becomes -1 when the queue does not hold
    // this very Song object.
    currentSongIndexValue = indexByIdentity(currentSong);

    QVariantMap args;  // g++ 12 miscompiles braced lists inside co_await expressions
    args.insert(kPath, path);
    QVariant reply;
    try {
        // The song's own shift is in the engine before its first sample.
        auto shifting = applySongShift(true);
        co_await std::move(shifting);
        reply = valueOf(co_await playerChannel().call(kPlayWithLocalPath, args));
    } catch (...) {
        // Later starts return while this is set, so leaving it set after an error reply would
        // block them for good.
        playInProgress = false;
        throw;
    }
    // A file that cannot be played comes back as a successful reply with the text "error"; channel
    // errors have already been thrown by valueOf.
    const bool failed = reply.typeId() == QMetaType::QString && reply.toString() == QLatin1String("error");
    if (!failed) {
        consecutiveFailures = 0;
        songStartedValue = true;
        isPlayingValue = true;
        // Playing the same song again adds nothing, so repeating one song does not push the others
        // out of the history. At kHistoryLimit the oldest entry makes room.
        if (history.isEmpty() || history.last() != path) {
            const bool full = history.size() >= kHistoryLimit;
            history.append(path);
            if (full) history.removeFirst();
        }
        // Cleared before playInternal is launched, because play() would otherwise move the new
        // song to the position kept for the old one.
        resumeSeconds = 0;
        seekedWhilePaused = false;
        Preferences::setLastPlaylist(currentPlaylist->name);
        Preferences::setLastPlaylistType(currentPlaylist->type);
        Preferences::setLastSongPath(currentSong->path);
        measureNext();
        // Launched rather than awaited, so playInProgress is cleared without waiting for the
        // session or the resume reply.
        launch(playInternal());
    }
    // Has to come before playNext below, which returns at once while this is set.
    playInProgress = false;
    if (failed) {
        consecutiveFailures += 1;
        // In a queue of 3 the first two failures try the next song and the third stops with a
        // message; in a queue of 50 the 20th failure stops. Without a limit, repeat-all over
        // unplayable files would go round without end.
        const int limit = std::min<int>(20, int(currentPlaylist->songList->size()));
        if (consecutiveFailures < limit) {
            co_await playNext();
        } else {
            consecutiveFailures = 0;
            isPlayingValue = false;
            notify();
            launch(myShowDialog(kCantPlay));
        }
    }
}

void PlayerProviderLinux::setMediaSessionSource(MediaSessionSource source) { sessionSource = source; }

QCoro::Task<> PlayerProviderLinux::playInternal() {
    if (MediaSession* session = mediaSession()) co_await session->play();
    else co_await play();
    isPlayingValue = true;
    Preferences::setLastPlaylist(currentPlaylist->name);
    // Read after the wait, so the song stored is the one current now, which may differ from the
    // one at launch.
    if (currentSong) Preferences::setLastSongPath(currentSong->path);
    notify();
}

QCoro::Task<> PlayerProviderLinux::play() {
    // The flag covers a seek to 0 while paused, which the first test misses: after pausing at 90
    // seconds and moving back to 0, the player must still be sent there.
    if (resumeSeconds > 0 || seekedWhilePaused) {
        QVariantMap args;
        args.insert(kSeconds, qint64(resumeSeconds));
        co_await playerChannel().call(kSeek, args);
        // Cleared after use, or the next resume would jump back to this position.
        resumeSeconds = 0;
        seekedWhilePaused = false;
    }
    co_await playerChannel().call(kResume);
    isPlayingValue = true;
}

QCoro::Task<> PlayerProviderLinux::pause() {
    // Nothing is awaited, so the flag changes without waiting for the player to confirm the pause.
    send(kPause);
    isPlayingValue = false;
    notify();
    co_return;
}

QCoro::Task<> PlayerProviderLinux::stop() {
    // Stopping keeps the song loaded, so the play control resumes where it stopped.
    co_await pause();
}

QCoro::Task<> PlayerProviderLinux::togglePlayAsync() {
    // A playing song is paused, and a started one resumes where it stopped. A current song that
    // has not been started, such as the one loadLastPlayedSong restores, has to be loaded first.
    // With no song at all, a random one from the queue is loaded.
    if (isPlayingValue) {
        if (MediaSession* session = mediaSession()) co_await session->pause();
        else co_await pause();
    } else if (currentSong) {
        if (songStartedValue) {
            co_await playInternal();
        } else {
            // A position chosen while stopped is where the song starts.
            const std::optional<int> at = seekedWhilePaused ? std::optional<int>(int(resumeSeconds)) : std::nullopt;
            // playWithPath clears resumeSeconds and seekedWhilePaused, hence the copy taken in
            // `at`. The seek follows only when the start succeeded and the target is past 0, where
            // the song begins anyway. Passing playOnce on keeps a song played once from continuing
            // into the queue.
            co_await playWithPath(currentSong->path, playOnce);
            if (at && *at > 0 && isPlayingValue) co_await seekPosition(*at);
        }
    } else if (!currentPlaylist->songList->empty()) {
        const int index = randomIndex(int(currentPlaylist->songList->size()));
        currentSongIndexValue = index;
        currentSong = currentPlaylist->songList->at(size_t(index));
        co_await playWithPath(currentSong->path);
    }
}

void PlayerProviderLinux::onSongEndedPlayNext() {
    if (playOnce) {
        // Nothing follows a song played once: the bar offers it again, from its start, once.
        songStartedValue = false;
        // The kept and the stored position both go back to 0. Since songStartedValue is now false,
        // the next toggle loads the song again instead of resuming it at its end.
        resumeSeconds = 0;
        Preferences::setLastSongTime(0);
        if (MediaSession* session = mediaSession()) launch(session->pause());
        else launch(pause());
        return;
    }
    if (playMode == PlayMode::repeatOne) {
        if (currentSong) launch(playWithPath(currentSong->path));
        return;
    }
    launch(playNext());
}

// Matches by path, unlike indexByIdentity, so another Song object for the same file still counts.
// A current song the queue does not hold is replaced by the first one, and a skip counts from
// there: in normal mode playNext then plays the second song. Gives -1 only for an empty queue.
int PlayerProviderLinux::ensureCurrentSongIndex() {
    const SongList& list = *currentPlaylist->songList;
    if (list.empty()) return -1;
    if (currentSong) {
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k]->path == currentSong->path) {
                currentSongIndexValue = int(k);
                return currentSongIndexValue;
            }
    }
    currentSong = list.front();
    currentSongIndexValue = 0;
    return 0;
}

PlayOrder PlayerProviderLinux::playOrder() {
    const int n = int(currentPlaylist->songList->size());
    const int i = currentSongIndexValue;
    // nextInOrder and previousInOrder trust shufflePosition, so it is matched to the current index
    // first. The result refers to shuffleOrder without copying it and is good only until that
    // order is replaced.
    if (playMode == PlayMode::shuffle) alignShuffle(n, i);
    return {playMode, n, i, shuffleOrder, shufflePosition};
}

QCoro::Task<> PlayerProviderLinux::playNext() {
    if (playInProgress || currentPlaylist->songList->empty()) co_return;
    ensureCurrentSongIndex();
    // A reference into the current playlist, used only before the co_await below, since the
    // playlist may be replaced during the wait.
    const SongList& list = *currentPlaylist->songList;
    const PlayStep step = nextInOrder(playOrder());
    if (!step.index) {
        // At the end of the queue the next toggle loads the song again from its start rather than
        // resuming it at its end.
        if (playMode != PlayMode::shuffle) songStartedValue = false;
        launch(myShowDialog(kNoNext));
        notify();
        co_return;
    }
    shufflePosition = step.shufflePosition;
    currentSong = list[size_t(*step.index)];
    // Shuffle names a song that may stand in the list more than once: the first place counts.
    currentSongIndexValue = playMode == PlayMode::shuffle ? indexByIdentity(currentSong) : *step.index;
    co_await playWithPath(currentSong->path);
    if (playMode == PlayMode::normal || playMode == PlayMode::repeatAll) notify();
}

void PlayerProviderLinux::failPrevious(int n, int i) {
    launch(myShowDialog(kNoPrevious));
    // Each arg() fills the lowest marker left, so n, i and the platform name go to %1, %2 and %3
    // in that order.
    consolePrint(kPreviousFailed.arg(n).arg(i).arg(QString::fromLatin1(kPlatformName)));
    const SongList& list = *currentPlaylist->songList;
    if (!list.empty()) {
        QStringList platforms;
        // At most five songs are sampled, so a large library still prints one short line.
        for (size_t k = 0; k < std::min<size_t>(5, list.size()); ++k) platforms << list[k]->platform.value_or(kNull);
        consolePrint(kSamplePlatforms + platforms.join(kComma) + QLatin1Char(']'));
    }
}

QCoro::Task<> PlayerProviderLinux::playPrevious() {
    if (playInProgress || currentPlaylist->songList->empty()) co_return;
    ensureCurrentSongIndex();
    const SongList& list = *currentPlaylist->songList;
    const int n = int(list.size());
    const int i = currentSongIndexValue;
    // The history ends with the song started last, and "previous" counts from that song's first
    // place in the queue. If the queue does not hold it, -1 stays and the current index is used.
    int lastPlayed = -1;
    if (!history.isEmpty()) {
        for (int k = 0; k < n; ++k)
            if (list[size_t(k)]->path == history.last()) {
                lastPlayed = k;
                break;
            }
    }
    const PlayStep step = previousInOrder(playOrder(), lastPlayed);
    if (!step.index) {
        failPrevious(n, i);
        co_return;
    }
    shufflePosition = step.shufflePosition;
    currentSong = list[size_t(*step.index)];
    currentSongIndexValue = playMode == PlayMode::shuffle ? indexByIdentity(currentSong) : *step.index;
    co_await playWithPath(currentSong->path);
}

void PlayerProviderLinux::alignShuffle(int n, int i) {
    // A new order only when the list changed under the old one; otherwise the order stays.
    if (int(shuffleOrder.size()) != n || std::find(shuffleOrder.begin(), shuffleOrder.end(), i) == shuffleOrder.end()) {
        shuffle(i);
        shufflePosition = 0;
    }
    // An order that stays still needs this: picking a song by hand moves the current index but not
    // shufflePosition. With the order 3, 0, 2, 1 and i = 2 the position becomes 2.
    const auto at = std::find(shuffleOrder.begin(), shuffleOrder.end(), i);
    if (at != shuffleOrder.end()) shufflePosition = int(at - shuffleOrder.begin());
}

void PlayerProviderLinux::shuffle(int startIndex) {
    const int n = int(currentPlaylist->songList->size());
    std::vector<int> order(size_t(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    const auto at = std::find(order.begin(), order.end(), startIndex);
    // Brings startIndex to the front while the others keep their random order: 2, 0, 3, 1 with
    // start 3 becomes 3, 2, 0, 1. Position 0 is then the current song, and the next steps reach
    // the others. An index not in the list leaves the order as drawn.
    if (at != order.end()) std::rotate(order.begin(), at, at + 1);
    shuffleOrder = std::move(order);
}

QCoro::Task<> PlayerProviderLinux::setPlayMode(PlayMode mode) {
    playMode = mode;
    Preferences::setPlayMode(mode);
    if (mode == PlayMode::shuffle) {
        // Choosing shuffle moves on at once: the current song takes position 0 of a new order and
        // playNext plays the one at position 1. Choosing it again draws another order.
        shuffle(currentSongIndexValue);
        shufflePosition = 0;
        co_await playNext();
    } else {
        notify();
    }
}

void PlayerProviderLinux::addToPlayNext(const SongPtr& song) {
    const PlaylistPtr& library = LibraryProvider::libraryPlaylist();
    // The queue gets its own list before anything is inserted, or the added song would turn up in
    // the library as well. Only the list is copied; the songs in it stay shared.
    if (currentPlaylist->name == library->name && currentPlaylist->type == library->type) {
        auto queue = std::make_shared<Playlist>();
        queue->name = kPlayingQueue;
        queue->type = PlaylistType::playlist;
        queue->songList = std::make_shared<SongList>(*currentPlaylist->songList);
        currentPlaylist = queue;
    }
    SongList& list = *currentPlaylist->songList;
    if (list.empty()) {
        list.push_back(song);
    } else {
        const int len = int(list.size());
        // With the current index 2 the song goes to place 3, right behind the current one. An
        // index outside the list, such as -1, appends it at the end.
        if (currentSongIndexValue >= 0 && currentSongIndexValue < len)
            list.insert(list.begin() + currentSongIndexValue + 1, song);
        else list.push_back(song);
        if (playMode == PlayMode::shuffle) {
            // The insertion moves the later songs up by one, so the indexes in the old order no
            // longer fit: with the current song at 2, the song that was at 3 is now at 4. The
            // current index itself does not move and is looked up in the new order.
            std::vector<int> order(list.size());
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
            shuffleOrder = std::move(order);
            const auto at = std::find(shuffleOrder.begin(), shuffleOrder.end(), currentSongIndexValue);
            shufflePosition = at == shuffleOrder.end() ? 0 : int(at - shuffleOrder.begin());
        }
    }
    notify();
}

QCoro::Task<> PlayerProviderLinux::playFromPlaylist(int index, PlaylistPtr playlist) {
    if (playInProgress || !playlist || index < 0 || index >= int(playlist->songList->size())) co_return;
    // Picking within the same playlist keeps the history and the shuffle order; another playlist
    // starts both afresh, as the old indexes mean nothing in it. currentPlaylist is set before
    // shuffle(), which takes the length from it.
    if (playlist != currentPlaylist) {
        currentPlaylist = playlist;
        shufflePosition = 0;
        history.clear();
        if (playMode == PlayMode::shuffle) shuffle(index);
    }
    currentSong = playlist->songList->at(size_t(index));
    currentSongIndexValue = index;
    resumeSeconds = 0;
    co_await playWithPath(currentSong->path);
}

void PlayerProviderLinux::playFromSearch(const SongPtr& song) {
    currentSong = song;
    currentPlaylist = LibraryProvider::libraryPlaylist();
    shufflePosition = 0;
    history.clear();
    Preferences::setLastSongTime(0);
    resumeSeconds = 0;
    // The true makes this a single play: when the song ends, onSongEndedPlayNext stops instead of
    // going on through the library.
    launch(playWithPath(song->path, true));
}

void PlayerProviderLinux::loadLastPlayedSong() {
    const auto path = Preferences::lastSongPath();
    if (!path) return;
    const SongList& list = *currentPlaylist->songList;
    // Only chooses the song; nothing is sent to the player, so the first toggle still has to load
    // it. A path the queue no longer holds leaves the current song as it was.
    for (const SongPtr& s : list)
        if (s->path == *path) {
            currentSong = s;
            currentSongIndexValue = indexByIdentity(s);
            return;
        }
}

QCoro::Task<> PlayerProviderLinux::setCurrentSongSource() {
    if (!currentSong || isPlayingValue) co_return;
    auto shifting = applySongShift(true);
    co_await std::move(shifting);
    // Checked again because a song may have been started or removed during the wait, and setting a
    // source then would interfere with the one playing.
    if (!currentSong || isPlayingValue) co_return;
    QVariantMap args;
    args.insert(kPath, currentSong->path);
    const channel::MethodReply reply = co_await playerChannel().call(kSetSource, args);
    // A failure is printed, not thrown: starting the song later loads it by its path through
    // playWithPath anyway.
    if (!reply.isSuccess())
        consolePrint(kSourceError + (reply.isError() ? reply.code + kColon + reply.message : kNotImplemented));
}

void PlayerProviderLinux::clearState() {
    send(kPause);
    history.clear();
    currentPlaylist = LibraryProvider::libraryPlaylist();
    const SongList& list = *currentPlaylist->songList;
    // The song in the bar stays (a build replaces it only when its file has gone).
    if (!currentSong && !list.empty()) currentSong = list[size_t(randomIndex(int(list.size())))];
    const int at = currentSong ? indexByIdentity(currentSong) : -1;
    // A song the library does not hold gives -1, which becomes 0. ensureCurrentSongIndex searches
    // again by path before the next skip.
    currentSongIndexValue = std::max(at, 0);
}

bool PlayerProviderLinux::isSongSelected(const QString& playlistName, int index) const {
    if (!currentSong || currentPlaylist->name != playlistName) return false;
    const SongList& list = *currentPlaylist->songList;
    // Compares paths, so two rows of the same playlist holding the same file both count as
    // selected. The range is tested before the list is read.
    return index >= 0 && index < int(list.size()) && list[size_t(index)]->path == currentSong->path;
}

// ---------- position, volume ----------

QCoro::Task<std::optional<double>> PlayerProviderLinux::trackPosition() {
    const channel::MethodReply reply = co_await playerChannel().call(kTrackPosition);
    const QVariant v = valueOf(reply);
    // Only a double or a 64-bit integer counts as a position; other replies, such as an empty one,
    // give no value.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) co_return v.toDouble();
    co_return std::nullopt;
}

QCoro::Task<> PlayerProviderLinux::seekPosition(int seconds) {
    // A seek that arrives during another one, or within 200 ms after its reply, is dropped, which
    // thins out the calls from a dragged slider.
    if (isSeeking) co_return;
    isSeeking = true;
    if (currentSong && currentSong->trackDuration && *currentSong->trackDuration > 0) {
        // trackDuration is in milliseconds, and the target stays a second short of the end: 215400
        // gives d = 215, so a request for 300 becomes 214. For a song under one second d is 0, and
        // the resulting -1 is raised to 0.
        const int d = int(*currentSong->trackDuration / 1000);
        if (seconds >= d) seconds = d - 1;
        if (seconds < 0) seconds = 0;
    }
    if (seconds < 0) seconds = 0;
    QVariantMap args;
    args.insert(kSeconds, qint64(seconds));
    const channel::MethodReply reply = co_await playerChannel().call(kSeek, args);
    // With this answer the position is kept here and play() sends it before resuming. It is stored
    // as well, so it outlasts this run.
    if (reply.isSuccess() && reply.value.toString() == QLatin1String("not_playing")) {
        resumeSeconds = seconds;
        seekedWhilePaused = true;
        Preferences::setLastSongTime(seconds);
    }
    QTimer::singleShot(200, this, [this] { isSeeking = false; });
}

void PlayerProviderLinux::setVolume(double value) {
    // std::clamp lets NaN through, so it has to be stopped here before it is stored and sent.
    // Infinity is refused too, not cut to 1.
    if (!std::isfinite(value)) return;
    const double level = std::clamp(value, 0.0, 1.0);
    // The same level still goes on while muted, because choosing a level also lifts the mute.
    if (level == volume && !muted) return;
    volume = level;
    muted = false;
    Preferences::setVolume(volume);
    Preferences::setVolumeMuted(false);
    send(kSetVolume, QVariantMap{{kVolume, outputVolume()}});
    notify();
}

void PlayerProviderLinux::setMuted(bool value) {
    if (muted == value) return;
    // volume is left alone, so lifting the mute brings back the level from before.
    muted = value;
    Preferences::setVolumeMuted(muted);
    send(kSetVolume, QVariantMap{{kVolume, outputVolume()}});
    notify();
}

// ---------- QML ----------

QVariantMap PlayerProviderLinux::currentSongInfo() const {
    if (!currentSong) return {};
    const Song& s = *currentSong;
    QVariantMap m{{kTrackName, s.trackName}, {kPath, s.path}};
    // A missing value keeps its key with an invalid QVariant, which QML reads as undefined. With
    // no song the whole map is empty.
    m.insert(kArtistNames, s.artistNames ? QVariant(*s.artistNames) : QVariant());
    m.insert(kAlbumName, s.albumName ? QVariant(*s.albumName) : QVariant());
    m.insert(kTrackDuration, s.trackDuration ? QVariant(double(*s.trackDuration)) : QVariant());
    m.insert(kImageUrl, s.imageUrl ? QVariant(*s.imageUrl) : QVariant());
    m.insert(kSmallImageUrl, s.smallImageUrl ? QVariant(*s.smallImageUrl) : QVariant());
    return m;
}

// QML cannot await a QCoro task, so these entry points hand it to launch and return at once.
void PlayerProviderLinux::togglePlay() { launch(togglePlayAsync()); }
void PlayerProviderLinux::next() { launch(playNext()); }
void PlayerProviderLinux::previous() { launch(playPrevious()); }
void PlayerProviderLinux::choosePlayMode(int mode) {
    // Checked before the cast, since a number outside the modes would match no case in
    // nextInOrder.
    if (mode < 0 || mode >= kPlayModeCount) return;
    launch(setPlayMode(PlayMode(mode)));
    // Shuffle announces only once its next song plays (never, with an empty queue); the chosen
    // mode shows at once either way.
    notify();
}
void PlayerProviderLinux::chooseFrequency(int index) { launch(setPitch(index)); }
void PlayerProviderLinux::playNextLibrarySongAt(int index) {
    // The index counts in the filtered list, while playLibrarySongAt counts in the whole library;
    // with a filter on, the same number can mean different songs.
    const SongList& shown = *LibraryProvider::filteredSongList();
    if (index >= 0 && index < int(shown.size())) addToPlayNext(shown[size_t(index)]);
}
void PlayerProviderLinux::playLibrarySongAt(int index) {
    const PlaylistPtr& library = LibraryProvider::libraryPlaylist();
    if (index >= 0 && index < int(library->songList->size())) launch(playFromPlaylist(index, library));
}
// The fraction is dropped, so 61.9 seeks to 61; seekPosition sets the limits.
void PlayerProviderLinux::seekTo(double seconds) { launch(seekPosition(int(seconds))); }

void PlayerProviderLinux::requestPosition(const QJSValue& callback) {
    // self and cb are parameters, not captures: a coroutine copies its parameters into its own
    // frame, while captures stay in the lambda object, which is gone once this method returns with
    // the reply still outstanding.
    auto task = [](PlayerProviderLinux* self, QJSValue cb) -> QCoro::Task<> {
        const std::optional<double> pos = co_await self->trackPosition();
        if (!cb.isCallable()) co_return;
        // An exception in the callback would otherwise vanish with its return value.
        const QJSValue r = cb.call({pos ? QJSValue(*pos) : QJSValue(QJSValue::NullValue)});
        if (r.isError()) throw std::runtime_error(r.toString().toStdString());
    };
    launch(task(this, callback));
}

}  // namespace harmora::app
