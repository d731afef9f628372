/*
 * Keeps the configured music folders in step with the preferences and with what is really on disk.
 * Adding, removing and restoring change folderPaths_ and the stored bookmarks, while a folder that
 * is away stays configured and is noted in a separate missing list. While something is missing,
 * directory watches and a poll of the mount table start presenceTimer_; _checkFoldersPresence()
 * compares the disk with the list and asks for a build when they differ. Folders that are present
 * get recursive watchers, whose events start a timer. During a scan both paths only set
 * rescanPending_.
 */
#include "providers/library_provider.h"

#include "platform/console.h"
#include "platform/folder_bookmarks.h"
#include "platform/recursive_watcher.h"
#include "preferences/preferences.h"
#include "services/music_folders.h"
#include "services/guard.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace harmora::app {

// ---------- music folders ----------

QCoro::Task<std::optional<QString>> LibraryProvider::pickFolderPath() {
    if (!picker_) co_return std::nullopt;
    // The local shared_ptr keeps the picker alive until its dialog answers, even if picker_ is
    // replaced meanwhile.
    std::shared_ptr<FolderPicker> picker = picker_;
    auto picking = picker->pickFolder();
    std::optional<QString> path = co_await std::move(picking);
    co_return path;
}

QCoro::Task<> LibraryProvider::pickFolder() {
    auto picking = pickFolderPath();
    const std::optional<QString> path = co_await std::move(picking);
    // No choice and a folder already listed both end here, before anything is stored, scanned or
    // signalled.
    if (!path || folderPaths_.contains(*path)) co_return;
    // A folder that cannot be listed would stay in the list and fail every build.
    requireReadableFolder(*path);
    auto adding = addFolderPath(*path);
    co_await std::move(adding);
    _scheduleRescan();
    emit foldersChanged();
}

// Takes the path by value, since a coroutine can outlive the caller's string. It stores the folder
// and its bookmark but starts no scan: pickFolder() schedules one afterwards, and
// addFoldersAndRebuild() builds once after all its folders.
QCoro::Task<> LibraryProvider::addFolderPath(QString path) {
    if (folderPaths_.contains(path)) co_return;
    folderPaths_.append(path);
    Preferences::setFolderPaths(folderPaths_);
    showFoldersDialog_ = false;
    auto saving = saveMacFoldersToBookmark();
    co_await std::move(saving);
}

void LibraryProvider::removeFolder(const QString& path) {
    folderPaths_.removeOne(path);
    Preferences::setFolderPaths(folderPaths_);
    // Unlike saveMacFoldersToBookmark(), this writes an empty list too. Otherwise the bookmark of
    // the last removed folder would stay stored, and _restoreBookmarkFolders() would bring the
    // folder back.
    launch(_rebuildBookmarks());
    if (!folderPaths_.isEmpty()) {
        _scheduleRescan();
    } else {
        // With no folder left there is nothing to scan, so the library goes straight to its empty
        // state: cache cleaned, count 0, and marked ready although no build ran.
        showFoldersDialog_ = true;
        cleanLibraryCache();
        songCount_ = 0;
        libraryReady_ = true;
    }
    notifier();
}

// A folder that is away keeps its bookmark, so that adding or removing another works meanwhile.
QStringList LibraryProvider::_bookmarksOfFolders() const {
    QStringList marks;
    for (const QString& folder : folderPaths_) {
        try {
            marks.append(createFolderBookmark(folder));
        } catch (const BookmarkError&) {
            marks.append(bookmarkOfMissingFolder(folder));
        }
    }
    return marks;
}

QCoro::Task<> LibraryProvider::saveMacFoldersToBookmark() {
    const QStringList marks = _bookmarksOfFolders();
    // An empty result is not written, so bookmarks stored earlier stay as they are.
    if (!marks.isEmpty()) Preferences::setBookmarks(marks);
    co_return;
}

QCoro::Task<> LibraryProvider::_rebuildBookmarks() {
    Preferences::setBookmarks(_bookmarksOfFolders());
    co_return;
}

// Every bookmarked folder stays configured; those that are away are missing until they are back.
QCoro::Task<> LibraryProvider::_restoreBookmarkFolders() {
    bookmarkAccessLost_ = false;
    bookmarkError_.clear();
    const QStringList marks = Preferences::bookmarks();
    // Without bookmarks the folder list is left as it was; it is cleared only when there is
    // something to refill it from.
    if (marks.isEmpty()) co_return;
    folderPaths_.clear();
    QStringList missing;
    // Each loss is printed, but bookmarkError_ keeps the first reason only.
    const auto lost = [this](const QString& why) {
        bookmarkAccessLost_ = true;
        if (bookmarkError_.isEmpty()) bookmarkError_ = why;
        consolePrint(QStringLiteral("Failed to resolve bookmark: ") + why);
    };
    for (const QString& mark : marks) {
        QString folder;
        try {
            // A bookmark that does not resolve yields no path, so it can be reported but not
            // entered in either list.
            folder = folderOfBookmark(mark);
        } catch (const BookmarkError& e) {
            lost(QString::fromUtf8(e.what()));
            continue;
        }
        // Appended before access is tried, so a folder that fails below is still configured and
        // merely counts as missing.
        folderPaths_.append(folder);
        try {
            FolderAccess::startAccessing(folder);
            if (!scopedDirectories_.contains(folder)) scopedDirectories_.append(folder);
        } catch (const BookmarkError& e) {
            missing.append(folder);
            lost(QString::fromUtf8(e.what()));
            continue;
        }
        if (_isEmptyMountPoint(folder)) {
            missing.append(folder);
            lost(QStringLiteral("folder is empty where songs were: %1").arg(folder));
        }
    }
    _setMissingFolders(missing);
    // The flag keeps repeated restores from opening the dialog again for a loss already reported.
    if (bookmarkAccessLost_ && !accessLostReported_) {
        showFoldersDialog_ = true;
        accessLostReported_ = true;
        emit foldersChanged();
    }
    // Once every folder is back, a later loss is told again.
    if (!bookmarkAccessLost_) accessLostReported_ = false;
}

namespace {
// One list for the whole process, created on the first call. missingFolders() hands out a
// reference to it, so what a caller sees there changes with the next _setMissingFolders().
QStringList& missingFolderList() {
    static QStringList folders;
    return folders;
}
}  // namespace

const QStringList& LibraryProvider::missingFolders() const { return missingFolderList(); }

QString LibraryProvider::missingFolderOf(const QString& path) {
    for (const QString& folder : missingFolderList())
        if (isInsideFolder(path, folder)) return folder;
    return {};
}

// The watches are renewed even when the list is the same, because the nearest existing parent of a
// missing folder may have changed. Songs, rows and the signal follow only a real change. The
// comparison depends on order, which works because missing folders are gathered in the order of
// folderPaths_.
void LibraryProvider::_setMissingFolders(const QStringList& folders) {
    const bool changed = folders != missingFolderList();
    missingFolderList() = folders;
    _watchForReturns();
    if (!changed) return;
    _markUnavailableSongs();
    if (songsModel_) songsModel_->refreshRows();
    emit foldersChanged();
}

// The nearest existing parent of each missing folder is watched (a mount under /media or
// /run/media appears there), and the mount table, whose changes a poll reports as an exception.
void LibraryProvider::_watchForReturns() {
    const QStringList& missing = missingFolderList();
    if (missing.isEmpty()) {
        // A folder that goes away while watched says so through its own watch.
        _stopWatchingForReturns();
        return;
    }
    if (!returnWatch_) {
        returnWatch_ = std::make_unique<QFileSystemWatcher>();
        connect(returnWatch_.get(), &QFileSystemWatcher::directoryChanged, this, [this] { presenceTimer_.start(); });
    }
    // The old paths are dropped as a whole, since a closer parent may exist by now. The checks for
    // empty lists avoid the warning Qt prints when removePaths() or addPaths() gets nothing.
    if (const QStringList old = returnWatch_->directories(); !old.isEmpty()) returnWatch_->removePaths(old);
    QStringList parents;
    for (const QString& folder : missing) {
        // Climbs until a directory exists. For a missing /media/user/disk/Music with only /media
        // present, it goes from /media/user/disk over /media/user to /media. The test for "/" ends
        // the loop in any case.
        QString parent = QFileInfo(folder).absolutePath();
        while (!QFileInfo(parent).isDir() && parent != QLatin1String("/")) parent = QFileInfo(parent).absolutePath();
        if (!parents.contains(parent)) parents.append(parent);
    }
    if (!parents.isEmpty()) returnWatch_->addPaths(parents);
    // Opened once and kept while folders are missing. If opening fails, the directory watches work
    // alone and the next call tries again.
    if (mountTableFd_ < 0) {
        mountTableFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (mountTableFd_ >= 0) {
            mountWatch_ = std::make_unique<QSocketNotifier>(mountTableFd_, QSocketNotifier::Exception);
            connect(mountWatch_.get(), &QSocketNotifier::activated, this, [this] {
                // Read to the end, so the next change is reported again.
                char buffer[4096];
                ::lseek(mountTableFd_, 0, SEEK_SET);
                while (::read(mountTableFd_, buffer, sizeof buffer) > 0) {}
                presenceTimer_.start();
            });
        }
    }
}

void LibraryProvider::_stopWatchingForReturns() {
    // The notifier goes before its descriptor is closed, so it never polls a closed one. The -1
    // lets _watchForReturns() open the table again.
    returnWatch_.reset();
    mountWatch_.reset();
    if (mountTableFd_ >= 0) ::close(mountTableFd_);
    mountTableFd_ = -1;
}

// A drive's mount point stays behind, empty, while the drive is away.
bool LibraryProvider::_isEmptyMountPoint(const QString& folder) const {
    // Hidden and system entries count as content. An empty folder without known songs is not taken
    // for a missing one, so a newly added empty folder stays usable.
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) &&
           _hasSongsUnder(folder);
}

QStringList LibraryProvider::_presentFolders() const {
    QStringList present;
    for (const QString& folder : folderPaths_)
        if (!missingFolderList().contains(folder)) present.append(folder);
    return present;
}

void LibraryProvider::_checkFoldersPresence() {
    if (folderPaths_.isEmpty()) return;
    QStringList nowMissing;
    for (const QString& folder : folderPaths_) {
        const QFileInfo info(folder);
        // Listing a directory needs read permission and entering it needs execute permission, so
        // lacking either counts as missing.
        if (!info.isDir() || !info.isReadable() || !info.isExecutable() || _isEmptyMountPoint(folder))
            nowMissing.append(folder);
    }
    // A folder that came back differs from the list just as one that went away does. The list
    // itself is not changed here.
    if (nowMissing == missingFolderList()) return;
    consolePrint(QStringLiteral("Music folders changed: missing now ") +
                 (nowMissing.isEmpty() ? QStringLiteral("none") : nowMissing.join(QStringLiteral(", "))));
    if (isScanning_) rescanPending_ = true;
    else scheduleBuild(true);
}

void LibraryProvider::_stopAccessingScopedDirs() {
    for (const QString& folder : scopedDirectories_) FolderAccess::stopAccessing(folder);
    scopedDirectories_.clear();
}

QStringList LibraryProvider::_dedupeRootFolders(const QStringList& paths) { return dedupeRootFolders(paths); }

QCoro::Task<> LibraryProvider::_updateFolderWatchers() {
    if (folderPaths_.isEmpty()) {
        _stopFolderWatchers();
        co_return;
    }
    const QStringList roots = _dedupeRootFolders(_presentFolders());
    const QSet<QString> rootSet(roots.begin(), roots.end());
    // Compared as sets, so a mere change of order does not restart the watchers.
    if (rootSet == watchedRoots_) co_return;
    _stopFolderWatchers();
    // Set only after _stopFolderWatchers(), which clears it.
    watchedRoots_ = rootSet;
    for (const QString& root : roots) {
        auto watcher = std::make_unique<RecursiveFolderWatcher>();
        try {
            watcher->start(root);
        } catch (const std::exception& e) {
            consolePrint(QStringLiteral("Failed to watch folder ") + root + QStringLiteral(": ") +
                         QString::fromUtf8(e.what()));
            continue;
        }
        // Reached only when start() succeeded; a watcher that failed is destroyed with its
        // unique_ptr, and the other roots are still watched.
        connect(watcher.get(), &RecursiveFolderWatcher::changed, this, &LibraryProvider::_onFolderEvent);
        folderWatchers_.push_back(std::move(watcher));
    }
}

// Forgetting the roots together with the watchers makes the next _updateFolderWatchers() start
// afresh, even for the same folders.
void LibraryProvider::_stopFolderWatchers() {
    for (auto& w : folderWatchers_) w->stop();
    folderWatchers_.clear();
    watchedRoots_.clear();
}

void LibraryProvider::_onFolderEvent() {
    // The running scan may already have passed the changed place, so the event is remembered
    // rather than dropped.
    if (isScanning_) rescanPending_ = true;
    else folderEventTimer_.start();
}

void LibraryProvider::_scheduleRescan() { rescanTimer_.start(); }

}  // namespace harmora::app
