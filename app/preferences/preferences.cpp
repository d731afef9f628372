/*
 * Keeps the settings as one JSON object in memory and mirrors it to a file. Getters look a key up
 * in memory and check its type; setters change memory and then hand the whole document to a
 * background writer. The typed accessors reach the object through loadedStore(), so load() has to
 * run first, and again after setStorePath(). A file that could not be read turns writing off,
 * while changes still take effect in memory for the rest of the run.
 */
#include "preferences.h"

#include "models/json_fields.h"
#include "platform/app_directories.h"
#include "platform/atomic_file.h"
#include "platform/console.h"

#include <algorithm>
#include <cmath>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <stdexcept>

namespace harmora::app {

namespace {

// These texts are the keys in the stored file. Changing one makes the value saved under the old
// text read as absent, so the setting falls back to its default.
constexpr const char* kAppOpenCount = "appOpenCount";
constexpr const char* kHasRatedApp = "hasRatedApp";
constexpr const char* kLibraryBuildUnfinished = "libraryBuildUnfinished";
constexpr const char* kVolume = "volume";
constexpr const char* kVolumeMuted = "volumeMuted";
constexpr const char* kMatchSongTuning = "matchSongTuning";
constexpr const char* kIsDarkmode = "isDarkmode";
constexpr const char* kIsListView = "isListView";
constexpr const char* kFrequencyIndex = "frequencyIndex";
constexpr const char* kLastAppFrequency = "lastAppFrequency";
constexpr const char* kPlayMode = "playMode";
constexpr const char* kLastSongPath = "lastSongPath";
constexpr const char* kLastSongTime = "lastSongTime";
constexpr const char* kLastPlaylist = "lastPlaylist";
constexpr const char* kLastPlaylistType = "lastPlaylistType";
constexpr const char* kFolderPaths = "folderPaths";
constexpr const char* kBookmarks = "bookmarks";
constexpr const char* kLastScanFolderHash = "lastScanFolderHash";
constexpr const char* kLastScanFolderCount = "lastScanFolderCount";
constexpr const char* kLastScanFileCount = "lastScanFileCount";
constexpr const char* kScanMsPerFile = "scanMsPerFile";
constexpr const char* kOnboardingCompleted = "onboardingCompleted_harmora";
constexpr const char* kOnboardingLibraryScanCompleted = "onboardingLibraryScanCompleted_harmora";
constexpr const char* kOnboardingArtworkSyncCompleted = "onboardingArtworkSyncCompleted_harmora";
constexpr const char* kOnboardingArtworkSyncSkipped = "onboardingArtworkSyncSkipped_harmora";
constexpr const char* kLastOnboardingError = "lastOnboardingError_harmora";
constexpr const char* kLastOnboardingFailedStep = "lastOnboardingFailedStep_harmora";

constexpr int kDefaultFrequencyIndex = 5;  // 440 Hz in the list of eleven
// Indexes count from zero, so 0 to 10 are valid.
constexpr int kFrequencyCount = 11;

// The state behind the static accessors, one instance for the process. It has no lock, so it must
// stay on one thread.
struct Store {
    QString path;
    bool loaded = false;
    // Set when the file exists but could not be read: it is left alone for the whole run.
    std::optional<QString> unreadable;
    // Holds the document as it was read, including keys this code does not know. They are written
    // back with the rest on the next save.
    Json values = Json::object();
    // Created by the first write, so it stays null in a run that changes nothing.
    std::unique_ptr<SerialFileWriter> writer;
};

// Never destroyed: writes may still be finishing while static objects go away.
Store& store() {
    static Store* s = new Store;
    return *s;
}

// The gate for reading and changing values. Without it, a setter called before load() would write
// a nearly empty document over the user's file.
Store& loadedStore() {
    Store& s = store();
    if (!s.loaded) throw std::logic_error("Preferences used before Preferences::load() completed");
    return s;
}

Json readStore(Store& s) {
    const QString& path = s.path;
    QFile file(path);
    if (!file.exists()) return Json::object();
    // Not being able to read says nothing about the contents: the file stays where it is and is
    // not written over, or a passing permission or disk problem would cost the user their settings.
    QByteArray bytes;
    // A file can open and still fail while being read, and readAll() reports that only through
    // error(). The comma runs the read first, so one test covers both failures.
    if (!file.open(QIODevice::ReadOnly) || (bytes = file.readAll(), file.error() != QFileDevice::NoError)) {
        s.unreadable = QStringLiteral(
                           "Preferences file %1 cannot be read (%2); running with defaults and leaving it "
                           "untouched until the next start")
                           .arg(path, file.errorString());
        consolePrint(*s.unreadable);
        return Json::object();
    }
    // Windows can refuse to move a file that is still open, so it is closed before
    // keepDamagedFile() may be reached.
    file.close();
    QString reason;
    try {
        Json values = json::parseDocument(bytes);
        // Valid JSON of another kind, such as an array, counts as damaged too: it falls through to
        // the same handling as a parse error, with its own reason.
        if (values.is_object()) return values;
        reason = QStringLiteral("the top level is a %1, not an object").arg(QLatin1String(values.type_name()));
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    const QString kept = keepDamagedFile(path);
    consolePrint(QStringLiteral("Preferences file %1 is damaged (%2); starting with defaults, ").arg(path, reason) +
                 (kept.isEmpty() ? QStringLiteral("and it could not be moved aside")
                                 : QStringLiteral("the damaged file was kept as ") + kept));
    return Json::object();
}

// Saves the whole document, not the changed key. With an unreadable file it does nothing, so
// changes last until the end of the run.
void scheduleWrite(Store& s) {
    if (s.unreadable) return;
    if (!s.writer)
        s.writer = std::make_unique<SerialFileWriter>([](const QString&, const QString& reason) {
            consolePrint(QStringLiteral("Failed to save preferences: ") + reason);
        });
    // The text is made here, on the caller's side, so the writer gets a finished snapshot that
    // later changes cannot touch. The replace handler turns invalid UTF-8 into replacement
    // characters; the default one would throw and lose the save.
    const std::string text = s.values.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    s.writer->write(s.path, QByteArray::fromStdString(text));
}

// The pointer leads into the store and must not be kept: a later put(), remove() or reload can
// invalidate it. The typed getters below copy the value out before they return. Null means the key
// is absent; a stored JSON null gives a valid pointer, which the type checks then turn down.
const Json* find(const char* key) {
    const Json& values = loadedStore().values;
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &*it;
}

// Asks for a write even when the new value equals the old one.
void put(const char* key, Json value) {
    Store& s = loadedStore();
    s.values[key] = std::move(value);
    scheduleWrite(s);
}

// erase() gives the number of keys removed, so removing an absent key causes no write.
void remove(const char* key) {
    Store& s = loadedStore();
    if (s.values.erase(key) > 0) scheduleWrite(s);
}

std::optional<bool> getBool(const char* key) {
    const Json* v = find(key);
    return v && v->is_boolean() ? std::optional(v->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> getInt(const char* key) {
    const Json* v = find(key);
    return v ? json::toInt64(*v) : std::nullopt;
}

// Takes only numbers parsed as floating point. A file edited by hand to hold 0 instead of 0.0 has
// an integer there, which reads as absent, so volume() would give 1.0. Values from the setters
// come back as expected, because a double 1 is written as 1.0.
std::optional<double> getReal(const char* key) {
    const Json* v = find(key);
    return v && v->is_number_float() ? std::optional(v->get<double>()) : std::nullopt;
}

std::optional<QString> getText(const char* key) {
    const Json* v = find(key);
    return v && v->is_string() ? std::optional(json::text(*v)) : std::nullopt;
}

std::optional<QStringList> getTextList(const char* key) {
    const Json* v = find(key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList list;
    for (const Json& item : *v) {
        // One item that is not text discards the whole list, so callers get a complete list or
        // none.
        if (!item.is_string()) return std::nullopt;
        list.append(json::text(item));
    }
    return list;
}

Json textList(const QStringList& list) {
    Json array = Json::array();
    for (const QString& s : list) array.push_back(json::text(s));
    return array;
}

void putOptionalText(const char* key, const std::optional<QString>& value) {
    if (value) put(key, json::text(*value));
    else remove(key);
}

}  // namespace

// Does nothing once the store is loaded, so repeated calls neither reread the file nor drop
// changes.
QCoro::Task<> Preferences::load() {
    Store& s = store();
    if (s.loaded) co_return;
    // A path given through setStorePath() is kept; the default location fills in only when none
    // was set.
    if (s.path.isEmpty()) s.path = preferencesPath();
    // The folder may not exist on a first start, and later writes need it.
    QDir().mkpath(QFileInfo(s.path).absolutePath());
    s.values = readStore(s);
    s.loaded = true;
    // load() does its work again after setStorePath(), and the flag keeps the exit routine from
    // being added twice. Without an application object the flag stays false, so a later reload can
    // still register it.
    static bool flushAtExit = false;
    if (!flushAtExit && QCoreApplication::instance()) {
        // A change made just before quitting must still reach the disk.
        qAddPostRoutine(&Preferences::flush);
        flushAtExit = true;
    }
    co_return;
}

void Preferences::flush() {
    // No writer means no write was asked for, so there is nothing to wait for.
    if (store().writer) store().writer->flush();
}

void Preferences::setStorePath(const QString& path) {
    // Comes first so that changes meant for the old file are on disk before the path changes. The
    // writer itself is kept, as it is given the path with each write.
    flush();
    Store& s = store();
    s.path = path;
    s.loaded = false;
    // The write block belonged to the old file; left set, it would stop saving to the new one too.
    s.unreadable.reset();
    s.values = Json::object();
}

std::optional<QString> Preferences::unreadableFileNotice() { return store().unreadable; }

QString Preferences::storePath() { return store().path.isEmpty() ? preferencesPath() : store().path; }

std::int64_t Preferences::appOpenCount() { return getInt(kAppOpenCount).value_or(0); }
void Preferences::setAppOpenCount(std::int64_t value) { put(kAppOpenCount, value); }

bool Preferences::libraryBuildUnfinished() { return getBool(kLibraryBuildUnfinished).value_or(false); }
void Preferences::setLibraryBuildUnfinished(bool value) { put(kLibraryBuildUnfinished, value); }

// The range is applied on reading, while the setter stores what it is given: 1.7 reads as 1.0 and
// -0.2 as 0.0. The finite test precedes the clamp because NaN compares false with both bounds and
// would pass through unchanged.
double Preferences::volume() {
    const double v = getReal(kVolume).value_or(1.0);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
}
void Preferences::setVolume(double value) { put(kVolume, value); }
bool Preferences::volumeMuted() { return getBool(kVolumeMuted).value_or(false); }
void Preferences::setVolumeMuted(bool value) { put(kVolumeMuted, value); }
bool Preferences::matchSongTuning() { return getBool(kMatchSongTuning).value_or(false); }
void Preferences::setMatchSongTuning(bool value) { put(kMatchSongTuning, value); }

bool Preferences::hasRatedApp() { return getBool(kHasRatedApp).value_or(false); }
void Preferences::setHasRatedApp(bool value) { put(kHasRatedApp, value); }

// Defaults to true, unlike the other yes/no settings here.
bool Preferences::isDarkMode() { return getBool(kIsDarkmode).value_or(true); }
void Preferences::setIsDarkMode(bool value) { put(kIsDarkmode, value); }

bool Preferences::isListView() { return getBool(kIsListView).value_or(false); }
void Preferences::setIsListView(bool value) { put(kIsListView, value); }

int Preferences::frequencyIndex() {
    const std::optional<std::int64_t> v = getInt(kFrequencyIndex);
    // 10 is accepted, while 11 or -1 gives index 5. The range is tested on the 64-bit value,
    // before the cast to int could cut it.
    return v && *v >= 0 && *v < kFrequencyCount ? int(*v) : kDefaultFrequencyIndex;
}
void Preferences::setFrequencyIndex(int value) { put(kFrequencyIndex, std::int64_t(value)); }

std::optional<std::int64_t> Preferences::lastAppFrequency() { return getInt(kLastAppFrequency); }
void Preferences::setLastAppFrequency(std::int64_t value) { put(kLastAppFrequency, value); }

PlayMode Preferences::playMode() {
    const std::optional<std::int64_t> v = getInt(kPlayMode);
    // The check comes before the cast, so a stored 4 gives normal and not a value outside the
    // enum. A stored 2 gives repeatOne, which is why the order of PlayMode must not change.
    return v && *v >= 0 && *v < kPlayModeCount ? PlayMode(*v) : PlayMode::normal;
}
void Preferences::setPlayMode(PlayMode value) { put(kPlayMode, std::int64_t(value)); }

std::optional<QString> Preferences::lastSongPath() {
    std::optional<QString> v = getText(kLastSongPath);
    return v && !v->isEmpty() ? v : std::nullopt;
}
void Preferences::setLastSongPath(const QString& value) { put(kLastSongPath, json::text(value)); }

std::int64_t Preferences::lastSongTime() { return getInt(kLastSongTime).value_or(0); }
void Preferences::setLastSongTime(std::int64_t value) { put(kLastSongTime, value); }

std::optional<QString> Preferences::lastPlaylist() { return getText(kLastPlaylist); }
void Preferences::setLastPlaylist(const QString& value) { put(kLastPlaylist, json::text(value)); }

std::optional<PlaylistType> Preferences::lastPlaylistType() {
    const std::optional<QString> v = getText(kLastPlaylistType);
    // An unknown name gives no value here, whereas Playlist::fromJson falls back to
    // PlaylistType::playlist.
    return v ? playlistTypeFromName(*v) : std::nullopt;
}
void Preferences::setLastPlaylistType(PlaylistType value) {
    put(kLastPlaylistType, json::text(playlistTypeName(value)));
}

// A missing list, a malformed one and a stored empty one all read as empty.
QStringList Preferences::folderPaths() { return getTextList(kFolderPaths).value_or(QStringList()); }
void Preferences::setFolderPaths(const QStringList& value) { put(kFolderPaths, textList(value)); }

QStringList Preferences::bookmarks() { return getTextList(kBookmarks).value_or(QStringList()); }
void Preferences::setBookmarks(const QStringList& value) { put(kBookmarks, textList(value)); }

std::optional<QString> Preferences::lastScanFolderHash() { return getText(kLastScanFolderHash); }
void Preferences::setLastScanFolderHash(const QString& value) { put(kLastScanFolderHash, json::text(value)); }

std::optional<std::int64_t> Preferences::lastScanFolderCount() { return getInt(kLastScanFolderCount); }
void Preferences::setLastScanFolderCount(std::int64_t value) { put(kLastScanFolderCount, value); }

std::optional<std::int64_t> Preferences::lastScanFileCount() { return getInt(kLastScanFileCount); }
void Preferences::setLastScanFileCount(std::int64_t value) { put(kLastScanFileCount, value); }

std::optional<double> Preferences::scanMsPerFile() { return getReal(kScanMsPerFile); }
void Preferences::setScanMsPerFile(double value) { put(kScanMsPerFile, value); }

bool Preferences::onboardingCompleted() { return getBool(kOnboardingCompleted).value_or(false); }
void Preferences::setOnboardingCompleted(bool value) { put(kOnboardingCompleted, value); }

bool Preferences::onboardingLibraryScanCompleted() { return getBool(kOnboardingLibraryScanCompleted).value_or(false); }
void Preferences::setOnboardingLibraryScanCompleted(bool value) { put(kOnboardingLibraryScanCompleted, value); }

bool Preferences::onboardingArtworkSyncCompleted() { return getBool(kOnboardingArtworkSyncCompleted).value_or(false); }
void Preferences::setOnboardingArtworkSyncCompleted(bool value) { put(kOnboardingArtworkSyncCompleted, value); }

bool Preferences::onboardingArtworkSyncSkipped() { return getBool(kOnboardingArtworkSyncSkipped).value_or(false); }
void Preferences::setOnboardingArtworkSyncSkipped(bool value) { put(kOnboardingArtworkSyncSkipped, value); }

std::optional<QString> Preferences::lastOnboardingError() { return getText(kLastOnboardingError); }
void Preferences::setLastOnboardingError(const std::optional<QString>& value) {
    putOptionalText(kLastOnboardingError, value);
}
void Preferences::setLastOnboardingFailedStep(const std::optional<QString>& stepName) {
    putOptionalText(kLastOnboardingFailedStep, stepName);
}

}  // namespace harmora::app
