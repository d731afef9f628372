/*
 * Checks how chosen music folders are reduced, remembered and watched, using real folders in
 * temporary directories. Root lists go through app::dedupeRootFolders() as plain input and output,
 * while bookmarks are created from a folder, in one test saved and reloaded through Preferences,
 * and resolved again. The watcher tests change the disk, then turn the event loop with waitFor()
 * until the changed signal has put the expected path in a list. Both fixtures call ensureApp()
 * first, because the event loop needs an application object.
 */
#include "preferences/preferences.h"
#include "services/music_folders.h"
#include "platform/file_names.h"
#include "platform/folder_bookmarks.h"
#include "platform/recursive_watcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace harmora;

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so they are static. Qt
// allows one such object per process; the second fixture finds the first one's and leaves it
// alone.
void ensureApp() {
    static int argc = 1;
    static char name[] = "Harmora";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Turns the event loop until `done` holds; false only after a long grace period (a hang).
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        // Reached only when done() has just been false, so a condition met during the last turn
        // still counts even if the 20 seconds have run out.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Writes one byte, so the watcher sees a real write as well as a creation. An existing file is
// truncated first.
bool touch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

TEST(DedupeRootFolders, ReducesToRootsThatDoNotContainEachOther) {
    // A folder is dropped only if another one contains it at a path boundary: "/Music" swallows
    // "/Music/Rock" but not "/Music2". Paths are cleaned before comparing, so "/a/c/../b" and
    // "/a//b///" are both "/a/b". Empty entries vanish, and the result is sorted, with '-' before
    // '2'.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{}, {}},
        {{"/a", "/a/b", "/a/b/"}, {"/a"}},
        {{"/Music/Rock", "/Music"}, {"/Music"}},
        {{"/Music", "/Music2"}, {"/Music", "/Music2"}},
        {{"/Music2", "/Music", "/Music-x"}, {"/Music", "/Music-x", "/Music2"}},
        {{"/a//b///", "/a/./b", "/a/c/../b"}, {"/a/b"}},
        {{"", "/x", ""}, {"/x"}},
        {{"/", "/home", "/srv/music"}, {"/"}},
        {{"/b", "/B", "/a"}, {"/B", "/a", "/b"}},  // by character codes, upper case first
        {{"/ä", "/z"}, {"/z", "/ä"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(app::dedupeRootFolders(c.in), c.out);
    }
}

class FolderBookmarks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApp(); }
    QTemporaryDir dir;
};

TEST_F(FolderBookmarks, RoundTripThroughTheBookmarksPreference) {
    // Names chosen to break a careless encoding: quotes and a line break must survive the
    // preferences file, and the last one contains the bookmark prefix itself, which may be removed
    // only at the very start of the bookmark.
    const QStringList folders{dir.filePath(QStringLiteral("Music")),
                              dir.filePath(QStringLiteral("Ünïcödé: \"quoted\"\nline")),
                              dir.filePath(QStringLiteral("harmora-bookmark:1:/etc"))};
    QStringList bookmarks;
    for (const QString& f : folders) {
        ASSERT_TRUE(QDir().mkpath(f));
        bookmarks.append(createFolderBookmark(f));
    }
    const QString store = dir.filePath(QStringLiteral("preferences.json"));
    app::Preferences::setStorePath(store);
    QCoro::waitFor(app::Preferences::load());
    app::Preferences::setBookmarks(bookmarks);
    // The bookmarks have to be on disk before the store is loaded again, or the second load would
    // not show what was saved.
    app::Preferences::flush();
    // What the next run reads.
    app::Preferences::setStorePath(store);
    QCoro::waitFor(app::Preferences::load());
    QStringList resolved;
    for (const QString& b : app::Preferences::bookmarks()) resolved.append(resolveFolderBookmark(b));
    EXPECT_EQ(resolved, folders);
}

TEST_F(FolderBookmarks, ARelativeFolderIsStoredAbsolute) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("x/y"))));
    const QString old = QDir::currentPath();
    // "y/" names the folder only while the current directory is x. It is set back before
    // resolving, so the bookmark works only if it holds the absolute path. The current directory
    // belongs to the whole process and must be restored for later tests.
    QDir::setCurrent(dir.filePath(QStringLiteral("x")));
    const QString bookmark = createFolderBookmark(QStringLiteral("y/"));
    QDir::setCurrent(old);
    EXPECT_EQ(resolveFolderBookmark(bookmark), QDir(dir.filePath(QStringLiteral("x/y"))).canonicalPath());
}

TEST_F(FolderBookmarks, ResolvingFailsForGoneOrWrongOrUnreadableFolders) {
    const QString gone = dir.filePath(QStringLiteral("gone"));
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(gone));
    ASSERT_TRUE(QDir().mkpath(locked));
    // Both bookmarks are made while their folders are still there and readable, because creating
    // one for a missing folder throws, as checked below. Only then are the folders removed or
    // locked.
    const QString goneBookmark = createFolderBookmark(gone);
    const QString lockedBookmark = createFolderBookmark(locked);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_TRUE(touch(file));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);

    EXPECT_THROW(resolveFolderBookmark(goneBookmark), BookmarkError);
    // These bookmarks are put together by hand, each with one flaw: a file instead of a folder,
    // another number in the prefix, a relative path, a ".." step, and no prefix at all.
    EXPECT_THROW(resolveFolderBookmark(QStringLiteral("harmora-bookmark:1:") + file), BookmarkError);
    EXPECT_THROW(resolveFolderBookmark(QStringLiteral("harmora-bookmark:2:") + dir.path()), BookmarkError);
    EXPECT_THROW(resolveFolderBookmark(QStringLiteral("harmora-bookmark:1:relative/path")), BookmarkError);
    EXPECT_THROW(resolveFolderBookmark(QStringLiteral("harmora-bookmark:1:") + dir.path() + QStringLiteral("/../etc")),
                 BookmarkError);
    EXPECT_THROW(resolveFolderBookmark(dir.path()), BookmarkError);
    EXPECT_THROW(createFolderBookmark(gone), BookmarkError);
    EXPECT_THROW(createFolderBookmark(file), BookmarkError);
    EXPECT_THROW(createFolderBookmark(QString()), BookmarkError);
    if (::geteuid() != 0) {  // root reads any folder
        EXPECT_THROW(resolveFolderBookmark(lockedBookmark), BookmarkError);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);

    // Accesses are counted per folder: two starts give a count of 2, and two stops are needed to
    // clear it. The count is reached through static calls, so the test has to leave it balanced.
    FolderAccess::startAccessing(dir.path());
    FolderAccess::startAccessing(dir.path());
    EXPECT_EQ(FolderAccess::accessedFolders().count(dir.path()), 2);
    FolderAccess::stopAccessing(dir.path());
    FolderAccess::stopAccessing(dir.path());
    EXPECT_FALSE(FolderAccess::accessedFolders().contains(dir.path()));
    EXPECT_THROW(FolderAccess::startAccessing(gone), BookmarkError);
}

class WatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApp(); }
    QString path(const char* rel) const { return dir.filePath(QLatin1String(rel)); }
    QTemporaryDir dir;
};

TEST_F(WatcherTest, SeesFilesInSubFoldersMadeAfterTheStart) {
    ASSERT_TRUE(QDir().mkpath(path("old/deep")));
    RecursiveFolderWatcher watcher;
    QStringList seen;
    QObject::connect(&watcher, &RecursiveFolderWatcher::changed, [&](const QString& p) { seen.append(p); });
    watcher.start(dir.path() + QStringLiteral("/"));
    // The root, "old" and "old/deep" make three. The slash at the end of the start path must not
    // show up in reported paths, since the waits below compare whole strings.
    EXPECT_EQ(watcher.watchedFolderCount(), 3);

    ASSERT_TRUE(touch(path("old/deep/a.mp3")));
    ASSERT_TRUE(waitFor([&] { return seen.contains(path("old/deep/a.mp3")); }));

    // A new folder, then a folder inside it, then a file in that.
    ASSERT_TRUE(QDir().mkdir(path("new")));
    ASSERT_TRUE(waitFor([&] { return seen.contains(path("new")); }));
    // Each step waits until the parent was reported before making something inside it, so what
    // comes next depends on the watch placed on that new folder.
    ASSERT_TRUE(QDir().mkdir(path("new/inner")));
    ASSERT_TRUE(waitFor([&] { return seen.contains(path("new/inner")); }));
    ASSERT_TRUE(touch(path("new/inner/b.flac")));
    EXPECT_TRUE(waitFor([&] { return seen.contains(path("new/inner/b.flac")); }));

    // A tree moved in from outside is watched too.
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.filePath(QStringLiteral("album/cd1"))));
    // A rename brings in the whole tree at once, so no separate creation is reported for "cd1".
    // The watcher has to walk the moved folder to find it, which the file written there proves.
    ASSERT_EQ(::rename(QFile::encodeName(outside.filePath(QStringLiteral("album"))).constData(),
                       QFile::encodeName(path("album")).constData()),
              0);
    ASSERT_TRUE(waitFor([&] { return seen.contains(path("album")); }));
    ASSERT_TRUE(touch(path("album/cd1/c.ogg")));
    EXPECT_TRUE(waitFor([&] { return seen.contains(path("album/cd1/c.ogg")); }));

    ASSERT_TRUE(QFile::remove(path("old/deep/a.mp3")));
    // The path is already in the list from its creation, so contains() would be true at once. A
    // count of at least 2 asks for a further report.
    EXPECT_TRUE(waitFor([&] { return seen.count(path("old/deep/a.mp3")) >= 2; }));

    // Folders named in Latin-1, not UTF-8: one there at a start, one made after it.
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray before = root + "/old/Caf\xe9", after = root + "/Ni\xf1o";
    // Takes raw bytes because these names are not UTF-8; the signal carries text, so the name is
    // converted with pathFromBytes() before the search. If open() fails it returns -1, close(-1)
    // fails too, and the single comparison with 0 covers both calls.
    const auto fileSeenIn = [&](const QByteArray& folder) {
        const QByteArray file = folder + "/d\xe9.mp3";
        return ::close(::open(file.constData(), O_CREAT | O_WRONLY, 0644)) == 0 &&
               waitFor([&] { return seen.contains(platform::pathFromBytes(file)); });
    };
    ASSERT_EQ(::mkdir(before.constData(), 0755), 0);
    // Starting again makes the watcher walk the tree afresh with the Latin-1 folder already in it.
    watcher.start(dir.path());
    EXPECT_TRUE(fileSeenIn(before));
    ASSERT_EQ(::mkdir(after.constData(), 0755), 0);
    ASSERT_TRUE(waitFor([&] { return seen.contains(platform::pathFromBytes(after)); }));
    EXPECT_TRUE(fileSeenIn(after));
}

TEST_F(WatcherTest, SymbolicLinksAreNotFollowed) {
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.filePath(QStringLiteral("a/b"))));
    ASSERT_TRUE(QDir().mkpath(path("real")));
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(path("link")).constData()), 0);
    // A loop back to the root must not make the walk endless.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(), QFile::encodeName(path("real/loop")).constData()),
              0);
    RecursiveFolderWatcher watcher;
    watcher.start(dir.path());
    EXPECT_EQ(watcher.watchedFolderCount(), 2);  // the root and "real"

    QStringList seen;
    QObject::connect(&watcher, &RecursiveFolderWatcher::changed, [&](const QString& p) { seen.append(p); });
    // A link made later is reported as a change but not entered.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(path("real/later")).constData()), 0);
    ASSERT_TRUE(waitFor([&] { return seen.contains(path("real/later")); }));
    // The wait above shows that the event for the link has been handled, so an unchanged count
    // means that it was not entered.
    EXPECT_EQ(watcher.watchedFolderCount(), 2);

    // A chosen folder that is itself a link is watched through it.
    watcher.start(path("link"));
    // The link's target and its subfolders "a" and "a/b" make three; the two folders of the
    // earlier start no longer count.
    EXPECT_EQ(watcher.watchedFolderCount(), 3);
    EXPECT_THROW(watcher.start(path("missing")), std::runtime_error);
}

// Reaches the kernel's limit after a given number of watches, without changing the real setting.
class LimitedWatcher : public RecursiveFolderWatcher {
public:
    explicit LimitedWatcher(int limit) : limit_(limit) {}
    // Counts attempts, including refused ones, so a test can see whether the watcher goes on
    // trying after the limit.
    int calls = 0;

protected:
    int addWatch(int fd, const QByteArray& p, unsigned mask) override {
        ++calls;
        // The limit is compared before it is lowered: with 5, the calls see 5, 4, 3, 2 and 1 and
        // go through, and the sixth sees 0 and is refused. ENOSPC is the error inotify gives when
        // a user's watches are used up.
        if (limit_-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return RecursiveFolderWatcher::addWatch(fd, p, mask);
    }

private:
    int limit_;
};

TEST_F(WatcherTest, TheWatchLimitGivesOneLineAndKeepsTheWatchesMade) {
    // Twenty folders with one subfolder each, plus the root, make 41, well above the limit of 5.
    for (int n = 0; n < 20; ++n) ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("f%1/g").arg(n))));
    LimitedWatcher watcher(5);
    testing::internal::CaptureStdout();
    watcher.start(dir.path());
    QStringList seen;
    QObject::connect(&watcher, &RecursiveFolderWatcher::changed, [&](const QString& p) { seen.append(p); });
    // Only a watch on the root can report this folder, so the watches already made still work.
    // Being new, it would also need a watch of its own, yet it must cause neither a second line of
    // output nor a seventh attempt.
    ASSERT_TRUE(QDir().mkdir(path("later")));
    ASSERT_TRUE(waitFor([&] { return seen.contains(path("later")); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(watcher.watchLimitReached());
    EXPECT_EQ(watcher.watchedFolderCount(), 5);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("watch limit"), std::string::npos) << out;
    EXPECT_EQ(watcher.calls, 6);  // no further attempts once the limit is known

    // The root itself over the limit: the watch cannot be opened at all.
    LimitedWatcher none(0);
    EXPECT_THROW(none.start(dir.path()), std::runtime_error);
}

}  // namespace
