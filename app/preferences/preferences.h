#pragma once
// The app's typed key-value preferences, kept in preferences.json (platform/app_directories.h).
// UI thread only. Getters give each key's default; an optional result means absence has a meaning
// of its own. A stored value of the wrong type is not converted: it reads as absent and stays in the
// file untouched. Setters change what every reader sees at once and write the file in the
// background; writes never overlap, the newest state is the one that lands, and the file is
// replaced atomically. Any accessor used before load() has completed throws std::logic_error.
#include "models/play_mode.h"
#include "models/playlist.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace harmora::app {

class Preferences {
public:
    Preferences() = delete;

    // Reads the store. A file that cannot be decoded (not JSON, trailing bytes, not an object) is
    // moved aside (a console line says where) and the store starts empty. A file that exists but
    // cannot be read is left where it is: the store runs on defaults and writes nothing until the
    // next load. Completes without waiting on the event loop.
    static QCoro::Task<> load();

    // The console line of the last load when the file could not be read, for the app's log.
    static std::optional<QString> unreadableFileNotice();

    // Blocks until every write asked for so far is on disk (tests and shutdown).
    static void flush();

    // Points the store at another file and unloads it, so that the next load() reads that file, as a
    // fresh start of the app would. Pending writes of the old file finish first.
    static void setStorePath(const QString& path);
    static QString storePath();

    static std::int64_t appOpenCount();
    static void setAppOpenCount(std::int64_t value);

    static bool hasRatedApp();
    static void setHasRatedApp(bool value);

    static bool isDarkMode();  // key "isDarkmode"
    static void setIsDarkMode(bool value);

    static bool isListView();
    static void setIsListView(bool value);

    // 5 (440 Hz) when absent or outside 0..10.
    static int frequencyIndex();
    static void setFrequencyIndex(int value);

    static std::optional<std::int64_t> lastAppFrequency();
    static void setLastAppFrequency(std::int64_t value);

    // normal when absent or out of range.
    static PlayMode playMode();
    static void setPlayMode(PlayMode value);

    // The empty text counts as no song.
    static std::optional<QString> lastSongPath();
    static void setLastSongPath(const QString& value);

    static std::int64_t lastSongTime();  // seconds
    static void setLastSongTime(std::int64_t value);

    static std::optional<QString> lastPlaylist();
    static void setLastPlaylist(const QString& value);

    static std::optional<PlaylistType> lastPlaylistType();
    static void setLastPlaylistType(PlaylistType value);

    static QStringList folderPaths();
    static void setFolderPaths(const QStringList& value);

    static QStringList bookmarks();
    static void setBookmarks(const QStringList& value);

    static std::optional<QString> lastScanFolderHash();
    static void setLastScanFolderHash(const QString& value);

    // Nothing when never measured, as opposed to a stored zero.
    static std::optional<std::int64_t> lastScanFolderCount();
    static void setLastScanFolderCount(std::int64_t value);
    static std::optional<std::int64_t> lastScanFileCount();
    static void setLastScanFileCount(std::int64_t value);
    static std::optional<double> scanMsPerFile();
    static void setScanMsPerFile(double value);

    // Onboarding keys are stored with the "_harmora" suffix.
    // A library build started and did not end (the app closed or crashed meanwhile): the next
    // start goes on with a changed-only build.
    // The output volume, 0 to 1 (default 1), and whether it is muted; the level is kept while muted.
    static double volume();
    static void setVolume(double value);
    static bool volumeMuted();
    static void setVolumeMuted(bool value);
    // Each song is first brought to true A = 440 Hz from its measured reference (default off).
    static bool matchSongTuning();
    static void setMatchSongTuning(bool value);

    static bool libraryBuildUnfinished();
    static void setLibraryBuildUnfinished(bool value);

    static bool onboardingCompleted();
    static void setOnboardingCompleted(bool value);
    static bool onboardingLibraryScanCompleted();
    static void setOnboardingLibraryScanCompleted(bool value);
    static bool onboardingArtworkSyncCompleted();
    static void setOnboardingArtworkSyncCompleted(bool value);
    static bool onboardingArtworkSyncSkipped();
    static void setOnboardingArtworkSyncSkipped(bool value);

    // Setting no value removes the key.
    static std::optional<QString> lastOnboardingError();
    static void setLastOnboardingError(const std::optional<QString>& value);
    static void setLastOnboardingFailedStep(const std::optional<QString>& stepName);
};

}  // namespace harmora::app
