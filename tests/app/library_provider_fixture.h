/*
 * Runs the library holder in a home of its own for each test, with new preferences, database,
 * music folder and scripted tag reader, while one channel pair and one service registry serve the
 * whole program. A test scripts tags and writes files, calls start() to create the holder, adds
 * the music folder and calls build(), which scans and waits until the holder is idle. It then
 * compares the lists, the database rows, the logged reads and the console lines. SetUp has to
 * register the reader before start(), and TearDown frees hanging reads first and drops the holder
 * before the database it refers to.
 */
#pragma once
// The library holder against real folders, a real database and cache in temporary folders, a
// scripted tag reader and a fake host on the player channel.
#include "app_entry.h"
#include "app_test_support.h"
#include "fake_host.h"
#include "platform/app_directories.h"
#include "platform/audio_tag_reader.h"
#include "platform/console.h"
#include "preferences/preferences.h"
#include "providers/library_models.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "integration/audio_handler.h"
#include "services/library_database.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace harmora::app::library_test {

using namespace std::chrono_literals;

// Waits with the event loop running, so timers and queued callbacks still fire, which a plain
// sleep would hold back.
inline void spin(int ms) {
    QElapsedTimer t;
    t.start();
    test::processEventsUntil([&] { return t.elapsed() >= ms; });
}

// Tags by file name; other files go to the real reader. Thread-safe: reads run on workers.
class ScriptedReader final : public AudioTagReader {
public:
    // Logs the name first, so reads that hang or are removed under way are counted too. Tags are
    // looked up by file name alone, so files with one name in different folders get the same tags.
    AudioTags read(const QString& path) const override {
        const QString name = QFileInfo(path).fileName();
        {
            // This lock ends before the hang loop and the callback below; held across them, it
            // would block reads() and script() for as long as a read hangs.
            std::lock_guard lock(m_);
            reads_.append(name);
        }
        if (name.contains(QLatin1String("hang"))) {
            while (!release.load()) QThread::msleep(20);
            return {};
        }
        // Called without the lock, since std::mutex is not recursive and a callback that used
        // reads() or script() would deadlock.
        if (onRead) onRead(path);
        std::lock_guard lock(m_);
        if (tags.contains(name)) return tags.value(name);
        return real_->read(path);
    }
    QStringList reads() const {
        std::lock_guard lock(m_);
        return reads_;
    }
    void clearReads() {
        std::lock_guard lock(m_);
        reads_.clear();
    }
    void script(const QString& name, AudioTags t) {
        std::lock_guard lock(m_);
        tags.insert(name, std::move(t));
    }
    // Set by the test thread and polled by workers. The reader never sets it back, so once it is
    // true, later reads of "hang" files return empty tags at once.
    std::atomic<bool> release{false};
    // Not guarded by the mutex, so it has to be set before a build starts its workers.
    std::function<void(const QString&)> onRead;

private:
    mutable std::mutex m_;
    mutable QStringList reads_;
    QHash<QString, AudioTags> tags;
    std::shared_ptr<AudioTagReader> real_ = makeTagLibReader();
};

// Counts and records the calls only. The callbacks handed to the two walks are dropped, so nothing
// that depends on them runs in these tests.
class RecordingArtwork final : public LibraryArtwork {
public:
    struct Registered {
        QString album, artist;
        QByteArray bytes;
    };
    QList<Registered> registered;
    int artistWalks = 0, albumWalks = 0;
    QCoro::Task<> registerEmbeddedAlbumArt(QString album, QString artist, QByteArray bytes) override {
        registered.append({album, artist, bytes});
        co_return;
    }
    void fetchArtistImages(const std::vector<ArtistPtr>&, std::function<void()>) override { ++artistWalks; }
    void fetchAlbumsArtwork(const std::vector<AlbumPtr>&, std::function<void()>) override { ++albumWalks; }
};

class FixedPicker final : public FolderPicker {
public:
    std::optional<QString> answer;
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return answer; }
};

// The default duration is above zero on purpose for the build: a missing or zero one makes it ask
// the host for the length.
AudioTags tagsOf(const QString& title, const QStringList& artists, const QString& album,
                 std::optional<qint64> durationMs = 200000, std::optional<QString> genre = std::nullopt) {
    AudioTags t;
    t.title = title;
    t.trackArtists = artists;
    t.album = album;
    t.durationMs = durationMs;
    t.genre = genre;
    return t;
}

class LibraryProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::ensureCoreApplication();
        // The pair and the registry are made once and never deleted, so the pointers given to
        // setHostContext stay valid until the program ends.
        if (!pair) {
            pair = new channel::MessengerPair;
            registry = new PluginRegistry;
            setHostContext({nullptr, &pair->app(), registry});
        }
    }

    void SetUp() override {
        xdg = std::make_unique<test::TempXdgHome>();
        oldHome = qgetenv("HOME");
        qputenv("HOME", xdg->path().toUtf8());
        // The store path must point into the temporary home before load() runs, or the preferences
        // would come from another place.
        Preferences::setStorePath(xdg->path() + QStringLiteral("/config/Harmora/preferences.json"));
        ASSERT_TRUE(test::runTask(Preferences::load()));
        reader = std::make_shared<ScriptedReader>();
        registry->registerService<AudioTagReader>(kAudioTagReaderService, reader);
        host = std::make_unique<test::FakeHost>(pair->host());
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        // This list is static and outlives any holder, so songs shown by the previous test would
        // otherwise still be in it.
        LibraryProvider::filteredSongList()->clear();
        music = xdg->path() + QStringLiteral("/Music");
        QDir().mkpath(music);
        db = std::make_unique<LibraryDatabase>(xdg->path() + QStringLiteral("/library.db"));
        lines.clear();
        setConsoleObserver([this](const QString& l) { lines << l; });
    }

    void TearDown() override {
        // Lets workers still looping in a hanging read finish before the objects around them go.
        reader->release = true;
        // A start of a song waits for the host's answer: it must not land in the next test's player.
        test::processEventsUntil([] { return !PlayerProvider::i()->playInProgress; });
        // The observer captures this fixture, so it is taken away before the fixture's parts are
        // destroyed.
        setConsoleObserver({});
        lib.reset();
        PlayerProvider::resetForTesting();
        MyAudioHandler::resetForTesting();
        host.reset();
        db.reset();
        Preferences::flush();
        qputenv("HOME", oldHome);
    }

    // The holder's waits, short enough that a test waits past them in a blink.
    static constexpr LibraryProvider::Timing kTiming{50ms, 300ms, 80ms, 100ms};

    // A holder as at a start; waits for its start-up load.
    void start() {
        // The new holder is constructed before the old one is destroyed, so a test that restarts
        // calls lib.reset() first to avoid two holders on one database.
        lib = std::make_unique<LibraryProvider>(*db, xdg->path() + QStringLiteral("/metadata_cache.json"));
        lib->setTiming(kTiming);
        ASSERT_TRUE(test::processEventsUntil([&] { return lib->libraryReady(); }));
    }

    // Runs one build and whatever it scheduled.
    void build(bool changedOnly = false, bool force = false) {
        ASSERT_TRUE(test::runTask(lib->createLibrary(changedOnly, force)));
        waitIdle();
    }
    void waitIdle() {
        ASSERT_TRUE(test::processEventsUntil([&] { return lib->idle(); }));
        // A build can schedule another just after the first idle moment. The short pause lets that
        // begin, and the second wait then covers it.
        spin(20);
        ASSERT_TRUE(test::processEventsUntil([&] { return lib->idle(); }));
    }

    // The default content is 64 bytes because the scan leaves out empty files; what they hold does
    // not matter when the name has scripted tags.
    QString file(const QString& rel, const QByteArray& bytes = QByteArray(64, 'x')) {
        const QString p = music + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(p).path());
        test::writeFileBytes(p, bytes);
        return p;
    }

    void addMusicFolder() { ASSERT_TRUE(test::runTask(lib->addFolderPath(music))); }

    // Sorted, so a test does not depend on the order in which the folders are walked.
    QStringList titles() const {
        QStringList out;
        for (const SongPtr& s : lib->lists().allSongList) out << s->trackName;
        out.sort();
        return out;
    }
    SongPtr song(const QString& path) const {
        for (const SongPtr& s : lib->lists().allSongList)
            if (s->path == path) return s;
        return nullptr;
    }
    std::int64_t rows() {
        // Starts at -1 so that a query that fails is not mistaken for an empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(test::runTask([](LibraryDatabase& d, std::int64_t& out) -> QCoro::Task<> {
            auto c = d.countTracks();
            out = co_await std::move(c);
        }(*db, n)));
        return n;
    }
    // Counts builds since lines was last cleared, by the start line each one prints; the argument
    // is the text "true" or "false".
    int starts(const QString& changedOnly) const {
        return int(lines.filter(QStringLiteral("createLibrary start changedOnly=") + changedOnly).size());
    }

    static inline channel::MessengerPair* pair = nullptr;
    static inline PluginRegistry* registry = nullptr;
    std::unique_ptr<test::TempXdgHome> xdg;
    QByteArray oldHome;
    std::shared_ptr<ScriptedReader> reader;
    std::unique_ptr<test::FakeHost> host;
    std::unique_ptr<LibraryDatabase> db;
    std::unique_ptr<LibraryProvider> lib;
    QString music;
    QStringList lines;
};

}  // namespace harmora::app::library_test
