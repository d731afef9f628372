#pragma once
// The player: what plays and in which order, the tuning, the position and seeking. It drives the
// host's audio engine over the player channel. Everything runs on the UI thread.
#include "models/play_mode.h"
#include "models/playlist.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace harmora::app {

// An error reply of the host (or a method it does not know) on the player channel.
struct PlatformException : std::runtime_error {
    PlatformException(const QString& errorCode, const QString& errorMessage)
        : std::runtime_error((errorCode + QStringLiteral(": ") + errorMessage).toStdString()),
          code(errorCode),
          message(errorMessage) {}
    QString code;
    QString message;
};

class PlayerProviderLinux;
struct PlayOrder;

// The media session above the player (the desktop's now-playing state). Resuming and pausing go
// through it so that its state leads the player's.
class MediaSession {
public:
    virtual ~MediaSession() = default;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
};

// The type under which screens look the player up. QML sees the one instance as the singleton
// `PlayerProvider`.
class PlayerProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(bool songStarted READ songStarted NOTIFY changed)
    Q_PROPERTY(bool ignoreSongEnded READ ignoreSongEnded NOTIFY ignoreSongEndedChanged)
    Q_PROPERTY(bool hasCurrentSong READ hasCurrentSong NOTIFY changed)
    Q_PROPERTY(QVariantMap currentSongInfo READ currentSongInfo NOTIFY changed)
    Q_PROPERTY(int currentSongIndex READ currentSongIndex NOTIFY changed)
    Q_PROPERTY(QString currentPlaylistName READ currentPlaylistName NOTIFY changed)
    Q_PROPERTY(int playMode READ playModeIndex NOTIFY changed)
    Q_PROPERTY(int frequencyIndex READ frequencyIndex NOTIFY changed)
    Q_PROPERTY(QVariantList frequencies READ frequencies CONSTANT)
    // The listener's volume, 0 to 1, kept across runs; muting keeps the level for the unmute.
    Q_PROPERTY(double volume READ volumeLevel WRITE setVolumeLevel NOTIFY changed)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY changed)
    // Each song is first brought to true A = 440 Hz from its measured reference (kept across runs).
    Q_PROPERTY(bool matchSongTuning READ matchSongTuning WRITE setMatchSongTuning NOTIFY changed)
    // The current song's own A in Hz as measured: 0 when its tuning is unknown or not measured yet.
    Q_PROPERTY(double songReference READ songReference NOTIFY changed)
    // Its tuning is being measured (nothing known yet).
    Q_PROPERTY(bool songTuningPending READ songTuningPending NOTIFY changed)
    // Where the current song's A sounds with the chosen frequency and setting, in Hz, and the
    // chosen frequency's own A.
    Q_PROPERTY(double playedReference READ playedReference NOTIFY changed)
    Q_PROPERTY(double targetReference READ targetReference NOTIFY changed)
public:
    // The process-wide player, created on first use.
    static PlayerProviderLinux* i();
    static PlayerProvider* create(QQmlEngine*, QJSEngine*);
    // Tests: drops the instance and its channel handler so that the next i() builds a fresh one.
    static void resetForTesting();

    virtual bool isPlaying() const = 0;
    virtual bool songStarted() const = 0;
    virtual bool ignoreSongEnded() const = 0;
    virtual bool hasCurrentSong() const = 0;
    virtual QVariantMap currentSongInfo() const = 0;
    virtual int currentSongIndex() const = 0;
    virtual QString currentPlaylistName() const = 0;
    virtual int playModeIndex() const = 0;
    virtual int frequencyIndex() const = 0;
    static QVariantList frequencies();
    virtual double volumeLevel() const = 0;
    virtual void setVolumeLevel(double value) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool value) = 0;
    virtual bool matchSongTuning() const = 0;
    virtual void setMatchSongTuning(bool on) = 0;
    virtual double songReference() const = 0;
    virtual bool songTuningPending() const = 0;
    virtual double playedReference() const = 0;
    virtual double targetReference() const = 0;

    // QML entry points: each starts the operation and returns at once.
    Q_INVOKABLE virtual void togglePlay() = 0;
    Q_INVOKABLE virtual void next() = 0;
    Q_INVOKABLE virtual void previous() = 0;
    Q_INVOKABLE virtual void choosePlayMode(int mode) = 0;
    Q_INVOKABLE virtual void chooseFrequency(int index) = 0;
    Q_INVOKABLE virtual void seekTo(double seconds) = 0;
    // Asks the engine for the position; `callback` gets the seconds, or null. An exception thrown
    // by the callback reaches the error guard.
    Q_INVOKABLE virtual void requestPosition(const QJSValue& callback) = 0;
    Q_INVOKABLE virtual bool isSongSelected(const QString& playlistName, int index) const = 0;
    // Plays the library's shown list from `index` (a double-click in the song list).
    Q_INVOKABLE virtual void playLibrarySongAt(int index) = 0;
    // Queues the library's shown song at `index` to play after the current one.
    Q_INVOKABLE virtual void playNextLibrarySongAt(int index) = 0;
    // The stored resume position in whole seconds (0 when none), where a new progress bar starts.
    Q_INVOKABLE int lastSongTime() const;

signals:
    void changed();
    void ignoreSongEndedChanged();

protected:
    explicit PlayerProvider(QObject* parent = nullptr) : QObject(parent) {}
};

class PlayerProviderLinux final : public PlayerProvider {
    Q_OBJECT
public:
    PlayerProviderLinux();
    ~PlayerProviderLinux() override;

    // --- fields (public for the library, the media session and tests) ---
    QStringList history;
    int frequencyIndexValue = 5;
    PlayMode playMode = PlayMode::normal;
    bool songStartedValue = false;
    bool isPlayingValue = false;
    bool isSeeking = false;
    double resumeSeconds = 0;
    // A seek while nothing played set resumeSeconds, 0 included: the next start goes there.
    bool seekedWhilePaused = false;
    PlaylistPtr currentPlaylist;
    SongPtr currentSong;
    int currentSongIndexValue = 0;
    std::vector<int> shuffleOrder{0};
    int shufflePosition = 0;
    bool playOnce = false;
    PlaylistPtr albumPlaylist;
    PlaylistPtr artistPlaylist;
    bool ignoreSongEndedValue = false;
    bool playInProgress = false;
    int consecutiveFailures = 0;
    double volume = 1.0;  // the listener's level, 0 to 1
    bool muted = false;    // silent, the level kept
    bool matchTuning = false;
    std::optional<double> sentShift;  // the last shift sent to the engine, in cents

    static constexpr int kHistoryLimit = 1000;
    // The queue of songs opened from outside the library (a file manager, the desktop's controls).
    static inline const QString kOpenedFilesQueue = QStringLiteral("Opened Files");

    // The layer above registers how to reach its media session (made on first use). Without one,
    // the player resumes and pauses by itself.
    using MediaSessionSource = MediaSession* (*)();
    static void setMediaSessionSource(MediaSessionSource source);

    // --- operations ---
    QCoro::Task<> playWithPath(QString path, bool once = false);
    QCoro::Task<> togglePlayAsync();
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> stop();
    QCoro::Task<> playNext();
    QCoro::Task<> playPrevious();
    void onSongEndedPlayNext();
    void shuffle(int startIndex);
    QCoro::Task<> setPlayMode(PlayMode mode);
    void addToPlayNext(const SongPtr& song);
    void playFromSearch(const SongPtr& song);
    QCoro::Task<> playFromPlaylist(int index, PlaylistPtr playlist);
    QCoro::Task<> setCurrentSongSource();
    void loadLastPlayedSong();
    void clearState();
    bool isSongSelected(const QString& playlistName, int index) const override;
    QCoro::Task<> setPitch(int index);
    QCoro::Task<std::optional<double>> trackPosition();
    QCoro::Task<> seekPosition(int seconds);
    // Sets the level, clamped to 0..1, and unmutes; a value that is not a number is ignored.
    void setVolume(double value);
    // The shift for `song` at the chosen frequency with what is known of its tuning now.
    double shiftFor(const Song* song) const;
    // Sends the current song's shift when it changed; with `measureFirst`, an unmeasured song's
    // first seconds are read before (matching on).
    QCoro::Task<> applySongShift(bool measureFirst);
    // What the engine plays at: 0 while muted.
    double outputVolume() const { return muted ? 0.0 : volume; }

    void notify() { emit changed(); }

    // PlayerProvider
    bool isPlaying() const override { return isPlayingValue; }
    bool songStarted() const override { return songStartedValue; }
    bool ignoreSongEnded() const override { return ignoreSongEndedValue; }
    bool hasCurrentSong() const override { return currentSong != nullptr; }
    QVariantMap currentSongInfo() const override;
    int currentSongIndex() const override { return currentSongIndexValue; }
    QString currentPlaylistName() const override { return currentPlaylist ? currentPlaylist->name : QString(); }
    int playModeIndex() const override { return int(playMode); }
    int frequencyIndex() const override { return frequencyIndexValue; }
    double volumeLevel() const override { return volume; }
    void setVolumeLevel(double value) override { setVolume(value); }
    bool isMuted() const override { return muted; }
    void setMuted(bool value) override;
    bool matchSongTuning() const override { return matchTuning; }
    void setMatchSongTuning(bool on) override;
    double songReference() const override;
    bool songTuningPending() const override;
    double playedReference() const override;
    double targetReference() const override;
    void togglePlay() override;
    void next() override;
    void previous() override;
    void choosePlayMode(int mode) override;
    void chooseFrequency(int index) override;
    void seekTo(double seconds) override;
    void requestPosition(const QJSValue& callback) override;
    void playLibrarySongAt(int index) override;
    void playNextLibrarySongAt(int index) override;

private:
    QCoro::Task<> playInternal();  // resumes through the media session and records the song
    int ensureCurrentSongIndex();
    // The queue as the play-order arithmetic sees it, with the shuffle order in step.
    PlayOrder playOrder();
    // Puts the shuffle order in step with a list of n songs playing index i.
    void alignShuffle(int n, int i);
    void setIgnoreSongEnded(bool v);
    void guardSongEnds();  // ignore song ends for the next second
    int indexByIdentity(const SongPtr& song) const;
    void failPrevious(int n, int i);
    // Measures the song that plays after the current one, so its start need not wait.
    void measureNext();
};

}  // namespace harmora::app
