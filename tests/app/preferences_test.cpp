/*
 * Checks a settings store reached through static functions: its defaults, the keys and JSON types
 * in its file, and what happens when that file is damaged, unreadable or rewritten at speed. A
 * setter changes the value in memory at once, and flush() waits until the file has caught up. The
 * fixture's restart() points the store at the file and loads it again, which stands in for a new
 * run of the app. The store's state is shared by the whole process, so each test gets a temporary
 * folder, loads before using an accessor and flushes before touching the file itself.
 */
#include "preferences/preferences.h"
#include "app_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace harmora::app;
using harmora::test::readFileBytes;
using harmora::test::writeFileBytes;
using Json = nlohmann::ordered_json;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // QCoro::waitFor runs an event loop, which needs an application object.
    static void SetUpTestSuite() { harmora::test::ensureCoreApplication(); }

    void SetUp() override {
        // The folders in this path do not exist yet in the new temporary directory, as on a fresh
        // install.
        path = dir.filePath(QStringLiteral("config/Harmora/preferences.json"));
        restart();
    }
    // Runs before `dir` is destroyed, so no save is still under way when the folder is deleted.
    void TearDown() override { Preferences::flush(); }

    // What a new run of the app sees: the same file, loaded anew.
    void restart() {
        // Setting the path puts the store back to the unloaded state, so load() has to follow
        // before a value is read or set. There is no flush here: several tests set a value and
        // restart straight away, and so also check that a pending save is not lost.
        Preferences::setStorePath(path);
        QCoro::waitFor(Preferences::load());
    }

    // Reads the file itself and not the store's view of it. Parsing throws if the file is missing
    // or is not JSON, so at least one value must have been saved first.
    Json storedFile() {
        Preferences::flush();
        return Json::parse(readFileBytes(path).toStdString());
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(PreferencesTest, FreshInstallHasTheDefaultsAndWritesNothing) {
    EXPECT_TRUE(Preferences::isDarkMode());
    EXPECT_FALSE(Preferences::isListView());
    // Index 5 is also what an out-of-range stored index falls back to.
    EXPECT_EQ(Preferences::frequencyIndex(), 5);
    EXPECT_EQ(Preferences::playMode(), PlayMode::normal);
    EXPECT_TRUE(Preferences::folderPaths().isEmpty());
    EXPECT_TRUE(Preferences::bookmarks().isEmpty());
    EXPECT_EQ(Preferences::appOpenCount(), 0);
    EXPECT_FALSE(Preferences::hasRatedApp());
    EXPECT_EQ(Preferences::lastSongTime(), 0);
    // From here on the checks on optionals ask whether a value is present, unlike lastSongTime,
    // whose default is a plain 0.
    EXPECT_FALSE(Preferences::lastSongPath());
    EXPECT_FALSE(Preferences::lastAppFrequency());
    EXPECT_FALSE(Preferences::lastScanFolderHash());
    EXPECT_FALSE(Preferences::lastScanFolderCount());
    EXPECT_FALSE(Preferences::lastScanFileCount());
    EXPECT_FALSE(Preferences::scanMsPerFile());
    EXPECT_FALSE(Preferences::onboardingCompleted());
    EXPECT_FALSE(Preferences::onboardingLibraryScanCompleted());
    EXPECT_FALSE(Preferences::onboardingArtworkSyncCompleted());
    EXPECT_FALSE(Preferences::onboardingArtworkSyncSkipped());
    EXPECT_FALSE(Preferences::lastOnboardingError());
    // Without the flush, a write that was still pending could appear after the check for the file.
    Preferences::flush();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Reading or setting a value before load() is an error and not a silent default, which could
// otherwise be saved over the user's settings.
TEST_F(PreferencesTest, AccessorsBeforeLoadFail) {
    Preferences::setStorePath(path);
    EXPECT_THROW(Preferences::isDarkMode(), std::logic_error);
    EXPECT_THROW(Preferences::setFrequencyIndex(3), std::logic_error);
    QCoro::waitFor(Preferences::load());
    EXPECT_NO_THROW(Preferences::isDarkMode());
}

// The values set here differ from the defaults where one exists, such as false for dark mode and 0
// for the frequency index, so a setting that was lost or not read back shows up.
TEST_F(PreferencesTest, ValuesAreSeenAtOnceAndAfterARestart) {
    Preferences::setAppOpenCount(7);
    Preferences::setHasRatedApp(true);
    Preferences::setIsDarkMode(false);
    Preferences::setIsListView(true);
    Preferences::setFrequencyIndex(0);
    Preferences::setLastAppFrequency(440);
    Preferences::setPlayMode(PlayMode::repeatAll);
    // The space and the non-ASCII letter check that a path comes back from the file unchanged.
    Preferences::setLastSongPath(QStringLiteral("/music/a b/ü.flac"));
    Preferences::setLastSongTime(93);
    Preferences::setLastPlaylist(QStringLiteral("Road"));
    Preferences::setLastPlaylistType(PlaylistType::album);
    Preferences::setFolderPaths({QStringLiteral("/music"), QStringLiteral("/more music")});
    Preferences::setBookmarks({QStringLiteral("bm1")});
    Preferences::setLastScanFolderHash(QStringLiteral("/more music|/music"));
    Preferences::setLastScanFolderCount(2);
    Preferences::setLastScanFileCount(1234);
    // 12.5 has an exact binary form, so it can be compared for equality after the trip through
    // text.
    Preferences::setScanMsPerFile(12.5);
    Preferences::setOnboardingCompleted(true);
    Preferences::setOnboardingArtworkSyncSkipped(true);

    // The first pass reads the values from memory; the restart at its end makes the second pass
    // read them from the file.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "same run" : "after restart");
        EXPECT_EQ(Preferences::appOpenCount(), 7);
        EXPECT_TRUE(Preferences::hasRatedApp());
        EXPECT_FALSE(Preferences::isDarkMode());
        EXPECT_TRUE(Preferences::isListView());
        EXPECT_EQ(Preferences::frequencyIndex(), 0);
        EXPECT_EQ(Preferences::lastAppFrequency(), 440);
        EXPECT_EQ(Preferences::playMode(), PlayMode::repeatAll);
        EXPECT_EQ(Preferences::lastSongPath(), QStringLiteral("/music/a b/ü.flac"));
        EXPECT_EQ(Preferences::lastSongTime(), 93);
        EXPECT_EQ(Preferences::lastPlaylist(), QStringLiteral("Road"));
        EXPECT_EQ(Preferences::lastPlaylistType(), PlaylistType::album);
        EXPECT_EQ(Preferences::folderPaths(), QStringList({QStringLiteral("/music"), QStringLiteral("/more music")}));
        EXPECT_EQ(Preferences::bookmarks(), QStringList({QStringLiteral("bm1")}));
        EXPECT_EQ(Preferences::lastScanFolderHash(), QStringLiteral("/more music|/music"));
        EXPECT_EQ(Preferences::lastScanFolderCount(), 2);
        EXPECT_EQ(Preferences::lastScanFileCount(), 1234);
        EXPECT_EQ(Preferences::scanMsPerFile(), 12.5);
        EXPECT_TRUE(Preferences::onboardingCompleted());
        // The one onboarding flag among these that was not set: completing onboarding must not
        // switch it on.
        EXPECT_FALSE(Preferences::onboardingLibraryScanCompleted());
        EXPECT_TRUE(Preferences::onboardingArtworkSyncSkipped());
        restart();
    }
    // The file keeps the keys and value types of the store.
    const Json stored = storedFile();
    // The key is spelled with a small m, unlike the accessor. Keys have to match what is already
    // in users' files.
    EXPECT_TRUE(stored.at("isDarkmode").is_boolean());
    EXPECT_TRUE(stored.at("onboardingCompleted_harmora").is_boolean());
    EXPECT_TRUE(stored.at("playMode").is_number_integer());
    // The playlist type is stored by name, while the play mode above is stored as a number.
    EXPECT_EQ(stored.at("lastPlaylistType"), "album");
    EXPECT_TRUE(stored.at("folderPaths").is_array());
}

// For these optionals, 0 is a real result and must stay distinct from "not measured".
TEST_F(PreferencesTest, AStoredZeroIsNotAnAbsentMeasurement) {
    EXPECT_FALSE(Preferences::scanMsPerFile());
    Preferences::setScanMsPerFile(0.0);
    Preferences::setLastScanFileCount(0);
    Preferences::setLastScanFolderCount(0);
    restart();
    // An empty optional is unequal to 0.0, so this fails if the stored zero is read as absent.
    EXPECT_EQ(Preferences::scanMsPerFile(), 0.0);
    EXPECT_EQ(Preferences::lastScanFileCount(), 0);
    EXPECT_EQ(Preferences::lastScanFolderCount(), 0);
    // A real stays a real in the file, so the next run still reads it as one.
    EXPECT_TRUE(storedFile().at("scanMsPerFile").is_number_float());
}

TEST_F(PreferencesTest, EmptyLastSongPathCountsAsNoSong) {
    // Checked before and after a restart, so the rule holds for the value in memory and for the
    // one read from the file.
    Preferences::setLastSongPath(QString());
    EXPECT_FALSE(Preferences::lastSongPath());
    restart();
    EXPECT_FALSE(Preferences::lastSongPath());
}

TEST_F(PreferencesTest, ClearingTheOnboardingErrorRemovesBothKeys) {
    Preferences::setLastOnboardingError(QStringLiteral("Scan failed"));
    Preferences::setLastOnboardingFailedStep(QStringLiteral("libraryScan"));
    EXPECT_EQ(Preferences::lastOnboardingError(), QStringLiteral("Scan failed"));
    Json stored = storedFile();
    EXPECT_EQ(stored.at("lastOnboardingError_harmora"), "Scan failed");
    EXPECT_EQ(stored.at("lastOnboardingFailedStep_harmora"), "libraryScan");

    // Setting std::nullopt takes the key out of the file. A JSON null in its place would still
    // satisfy contains() and fail the checks below.
    Preferences::setLastOnboardingError(std::nullopt);
    Preferences::setLastOnboardingFailedStep(std::nullopt);
    EXPECT_FALSE(Preferences::lastOnboardingError());
    stored = storedFile();
    EXPECT_FALSE(stored.contains("lastOnboardingError_harmora"));
    EXPECT_FALSE(stored.contains("lastOnboardingFailedStep_harmora"));
}

// A value that does not fit its setting reads as the default but is not erased: the text "no", an
// index of 11 and a list with a number in it all stay in the file for as long as their own setter
// is not used.
TEST_F(PreferencesTest, WrongTypesAndOutOfRangeValuesReadAsDefaultsAndStayStored) {
    writeFileBytes(path, R"({"isDarkmode": "no", "frequencyIndex": 11, "playMode": -1, "scanMsPerFile": 3,
                            "lastScanFileCount": 2.0, "folderPaths": ["/a", 1], "lastSongPath": 5,
                            "appOpenCount": 4})");
    restart();
    EXPECT_TRUE(Preferences::isDarkMode());
    EXPECT_EQ(Preferences::frequencyIndex(), 5);
    EXPECT_EQ(Preferences::playMode(), PlayMode::normal);
    // A whole number is not accepted for a real, nor 2.0 for a count on the next line.
    EXPECT_FALSE(Preferences::scanMsPerFile());
    EXPECT_FALSE(Preferences::lastScanFileCount());
    // One wrong element makes the whole list read as empty; "/a" is not kept by itself.
    EXPECT_TRUE(Preferences::folderPaths().isEmpty());
    EXPECT_FALSE(Preferences::lastSongPath());
    // The wrong entries around it do not affect a valid one.
    EXPECT_EQ(Preferences::appOpenCount(), 4);

    // Forces the file to be written again, which is the moment when the unusable values could be
    // dropped or replaced by defaults.
    Preferences::setAppOpenCount(5);
    const Json stored = storedFile();
    EXPECT_EQ(stored.at("isDarkmode"), "no");
    EXPECT_EQ(stored.at("scanMsPerFile"), 3);
    EXPECT_EQ(stored.at("folderPaths"), Json::parse(R"(["/a", 1])"));
    EXPECT_EQ(stored.at("appOpenCount"), 5);
}

TEST_F(PreferencesTest, DamagedFileIsKeptAsideAndTheStoreStartsFresh) {
    const QByteArray damaged = R"({"isDarkmode": false, "folderPaths": ["/mus)";
    // The first content is cut off in the middle of a string. The second is valid JSON but an
    // array, and the store needs an object at the top.
    for (const QByteArray& content : {damaged, QByteArray("[1, 2]")}) {
        SCOPED_TRACE(content.toStdString());
        writeFileBytes(path, content);
        testing::internal::CaptureStdout();
        restart();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find("is damaged"), std::string::npos) << console;

        EXPECT_TRUE(Preferences::isDarkMode());
        EXPECT_TRUE(Preferences::folderPaths().isEmpty());
        const QStringList kept =
            QDir(QFileInfo(path).path()).entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::Files);
        // One copy per damaged load. The copy is deleted at the end of the round so that the
        // second round counts from zero again.
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QFileInfo(path).path() + QLatin1Char('/') + kept[0];
        EXPECT_EQ(readFileBytes(keptPath), content);
        // The message has to name the copy, so that the user can find the old settings.
        EXPECT_NE(console.find(keptPath.toStdString()), std::string::npos) << console;
        QFile::remove(keptPath);

        // A damaged file must not leave the store read-only: a new value is saved under the
        // original name and survives a restart.
        Preferences::setIsListView(true);
        restart();
        EXPECT_TRUE(Preferences::isListView());
    }
}

// The name and JSON type of every stored value is what earlier versions wrote: a renamed key or a
// changed type would silently lose the user's value after an upgrade.
TEST_F(PreferencesTest, EverySetterStoresItsKeyWithItsJsonType) {
    // Two setters capture this list by reference, so it has to outlive the table.
    const QStringList list{QStringLiteral("/music")};
    const struct {
        const char* key;
        // The name that typeOf below gives for the stored value.
        const char* type;
        std::function<void()> set;
        Json stored;
    } cases[] = {
        {"appOpenCount", "integer", [] { Preferences::setAppOpenCount(3); }, 3},
        {"hasRatedApp", "boolean", [] { Preferences::setHasRatedApp(true); }, true},
        {"isDarkmode", "boolean", [] { Preferences::setIsDarkMode(false); }, false},
        {"isListView", "boolean", [] { Preferences::setIsListView(true); }, true},
        {"frequencyIndex", "integer", [] { Preferences::setFrequencyIndex(2); }, 2},
        {"lastAppFrequency", "integer", [] { Preferences::setLastAppFrequency(432); }, 432},
        {"playMode", "integer", [] { Preferences::setPlayMode(PlayMode::repeatOne); }, 2},
        {"lastSongPath", "text", [] { Preferences::setLastSongPath(QStringLiteral("/m/a.flac")); }, "/m/a.flac"},
        {"lastSongTime", "integer", [] { Preferences::setLastSongTime(61); }, 61},
        {"lastPlaylist", "text", [] { Preferences::setLastPlaylist(QStringLiteral("Road")); }, "Road"},
        {"lastPlaylistType", "text", [] { Preferences::setLastPlaylistType(PlaylistType::album); }, "album"},
        {"folderPaths", "text list", [&] { Preferences::setFolderPaths(list); }, Json::array({"/music"})},
        {"bookmarks", "text list", [&] { Preferences::setBookmarks(list); }, Json::array({"/music"})},
        {"lastScanFolderHash", "text", [] { Preferences::setLastScanFolderHash(QStringLiteral("h")); }, "h"},
        {"lastScanFolderCount", "integer", [] { Preferences::setLastScanFolderCount(4); }, 4},
        {"lastScanFileCount", "integer", [] { Preferences::setLastScanFileCount(900); }, 900},
        {"scanMsPerFile", "real", [] { Preferences::setScanMsPerFile(2.0); }, 2.0},
        {"onboardingCompleted_harmora", "boolean", [] { Preferences::setOnboardingCompleted(true); }, true},
        {"onboardingLibraryScanCompleted_harmora", "boolean",
         [] { Preferences::setOnboardingLibraryScanCompleted(true); }, true},
        {"onboardingArtworkSyncCompleted_harmora", "boolean",
         [] { Preferences::setOnboardingArtworkSyncCompleted(true); }, true},
        {"onboardingArtworkSyncSkipped_harmora", "boolean", [] { Preferences::setOnboardingArtworkSyncSkipped(true); },
         true},
        {"lastOnboardingError_harmora", "text", [] { Preferences::setLastOnboardingError(QStringLiteral("e")); }, "e"},
        {"lastOnboardingFailedStep_harmora", "text",
         [] { Preferences::setLastOnboardingFailedStep(QStringLiteral("libraryScan")); }, "libraryScan"},
    };
    // Turns a JSON value into the type names used in the table. Reals and integers are told apart,
    // so 2.0 is "real" and 2 is "integer".
    auto typeOf = [](const Json& v) -> std::string {
        if (v.is_boolean()) return "boolean";
        if (v.is_number_float()) return "real";
        if (v.is_number_integer()) return "integer";
        if (v.is_string()) return "text";
        // An empty array counts as a text list too, since all_of is true for no elements. A mixed
        // array falls through and is reported under its JSON name.
        if (v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& i) { return i.is_string(); }))
            return "text list";
        return v.type_name();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Flushing first keeps a late save of the previous case from bringing the file back after
        // it is removed.
        Preferences::flush();
        QFile::remove(path);
        restart();
        c.set();
        const Json stored = storedFile();
        // The store was empty, so one entry means that the setter wrote its own key and no
        // defaults beside it.
        ASSERT_EQ(stored.size(), 1u) << stored.dump();
        ASSERT_TRUE(stored.contains(c.key)) << stored.dump();
        // The type needs its own check, because the JSON library treats 2 and 2.0 as equal in the
        // comparison that follows.
        EXPECT_EQ(typeOf(stored.at(c.key)), c.type);
        EXPECT_EQ(stored.at(c.key), c.stored);
    }
}

// A read error says nothing about the contents: the file must survive the run as it was.
TEST_F(PreferencesTest, AFileThatCannotBeReadIsLeftInPlaceAndNotWrittenOver) {
    const QString folder = QFileInfo(path).path();
    // Both fail for root too: a folder where the file should be, and a file whose read gives EIO.
    const struct {
        const char* name;
        // `make` puts the obstacle at the path, and `intact` tells whether it is still the same
        // one after the run.
        std::function<void()> make;
        std::function<bool()> intact;
    } cases[] = {
        {"folder", [&] { QDir().mkpath(path); }, [&] { return QFileInfo(path).isDir(); }},
        {"read error", [&] { ASSERT_EQ(::symlink("/proc/self/mem", QFile::encodeName(path).constData()), 0); },
         [&] { return QFileInfo(path).symLinkTarget() == QStringLiteral("/proc/self/mem"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pending saves go out first, so that nothing is written to the path once the obstacle is
        // in place.
        Preferences::flush();
        QFile::remove(path);
        c.make();
        testing::internal::CaptureStdout();
        restart();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find("cannot be read"), std::string::npos) << console;
        EXPECT_NE(console.find(path.toStdString()), std::string::npos) << console;
        // Exactly one line is printed, so the problem is reported once per load.
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_TRUE(Preferences::unreadableFileNotice());

        // The run goes on with defaults in memory, and edits are seen but not stored.
        EXPECT_TRUE(Preferences::isDarkMode());
        Preferences::setIsListView(true);
        EXPECT_TRUE(Preferences::isListView());
        // Gives the store its chance to write the edit above; the checks that follow show that it
        // left the path alone.
        Preferences::flush();
        EXPECT_TRUE(c.intact());
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
        // Lists every kind of entry, because the obstacle may be a folder and a search for plain
        // files would miss one that had been moved aside.
        EXPECT_TRUE(QDir(folder)
                        .entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::AllEntries | QDir::System)
                        .isEmpty());
        // A folder needs a recursive removal. For the symbolic link, remove() deletes the link and
        // not its target.
        if (QFileInfo(path).isDir()) QDir(path).removeRecursively();
        else QFile::remove(path);
        restart();
        // The notice belongs to one load: with the obstacle gone, the next load clears it.
        EXPECT_FALSE(Preferences::unreadableFileNotice());
    }
}

TEST_F(PreferencesTest, BytesAfterANulMakeTheFileDamaged) {
    // The lengths are given because a QByteArray built from a plain literal stops at the first
    // NUL. In the first case 21 bytes of JSON, the NUL and 27 more bytes make 49.
    const QByteArray cases[] = {
        QByteArray("{\"isDarkmode\": false}\0{\"folderPaths\": [\"/music\"]}", 49),
        QByteArray("{\"isDarkmode\": false}\0", 22),
        QByteArray("{\"isDarkmode\": false, \"lastSongPath\": \"/a\0b\"}", 45),
    };
    for (const QByteArray& content : cases) {
        // Percent encoding shows the NUL as %00, so the trace does not break off there.
        SCOPED_TRACE(content.toPercentEncoding().toStdString());
        writeFileBytes(path, content);
        testing::internal::CaptureStdout();
        restart();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find("is damaged"), std::string::npos) << console;
        // The text before the NUL says false, and in the first two cases it is a complete object.
        // Getting the default shows that this part was not accepted by itself.
        EXPECT_TRUE(Preferences::isDarkMode());
        const QStringList kept =
            QDir(QFileInfo(path).path()).entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QFileInfo(path).path() + QLatin1Char('/') + kept[0];
        // Compares all the bytes, including those from the NUL onwards.
        EXPECT_EQ(readFileBytes(keptPath), content);
        QFile::remove(keptPath);
    }
}

TEST_F(PreferencesTest, ManyQuickWritesEndWithTheLastValuesAndNeverATornFile) {
    // The file must exist with this key before the reader starts, or its first looks would count
    // as failures.
    Preferences::setAppOpenCount(-1);
    Preferences::flush();

    // A reader that looks at the file while it is rewritten must always find a whole store.
    std::atomic<bool> stop{false};
    // Atomic because the reader thread changes them while the test thread is running.
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!stop) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                ++bad;  // the file must never be missing while it is replaced
                continue;
            }
            // With exceptions switched off, bad JSON comes back as a discarded value. An exception
            // leaving the thread function would end the whole test program.
            const Json stored = Json::parse(f.readAll().toStdString(), nullptr, false);
            if (stored.is_discarded() || !stored.is_object() || !stored.contains("appOpenCount")) ++bad;
            ++reads;
        }
    });
    // Makes 4000 changes in quick succession, so that the reader meets the file while it is being
    // replaced.
    for (int n = 0; n < 2000; ++n) {
        Preferences::setAppOpenCount(n);
        Preferences::setFolderPaths({QStringLiteral("/music/%1").arg(n)});
    }
    Preferences::flush();
    // Set after the flush, so the reader is still watching during the last write.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // With no completed reads, a count of zero bad ones would prove nothing.
    EXPECT_GT(reads.load(), 0);

    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    restart();
    // The loop's last n is 1999. Both keys must carry it, so neither may stay at an earlier write.
    EXPECT_EQ(Preferences::appOpenCount(), 1999);
    EXPECT_EQ(Preferences::folderPaths(), QStringList{QStringLiteral("/music/1999")});
}

}  // namespace
