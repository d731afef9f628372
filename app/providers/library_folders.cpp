#include "providers/library_provider.h"

#include "platform/console.h"
#include "platform/folder_bookmarks.h"
#include "platform/recursive_watcher.h"
#include "preferences/preferences.h"
#include "services/music_folders.h"
#include "services/guard.h"

namespace harmora::app {

// ---------- music folders ----------

QCoro::Task<std::optional<QString>> LibraryProvider::pickFolderPath() {
    if (!picker_) co_return std::nullopt;
    std::shared_ptr<FolderPicker> picker = picker_;
    auto picking = picker->pickFolder();
    std::optional<QString> path = co_await std::move(picking);
    co_return path;
}

QCoro::Task<> LibraryProvider::pickFolder() {
    auto picking = pickFolderPath();
    const std::optional<QString> path = co_await std::move(picking);
    if (!path || folderPaths_.contains(*path)) co_return;
    // A folder that cannot be listed would stay in the list and fail every build.
    requireReadableFolder(*path);
    auto adding = addFolderPath(*path);
    co_await std::move(adding);
    _scheduleRescan();
    emit foldersChanged();
}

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
    launch(_rebuildBookmarks());
    if (!folderPaths_.isEmpty()) {
        _scheduleRescan();
    } else {
        showFoldersDialog_ = true;
        cleanLibraryCache();
        songCount_ = 0;
        libraryReady_ = true;
    }
    notifier();
}

QCoro::Task<> LibraryProvider::saveMacFoldersToBookmark() {
    QStringList marks;
    for (const QString& folder : folderPaths_) marks.append(createFolderBookmark(folder));
    if (!marks.isEmpty()) Preferences::setBookmarks(marks);
    co_return;
}

QCoro::Task<> LibraryProvider::_rebuildBookmarks() {
    QStringList marks;
    for (const QString& folder : folderPaths_) marks.append(createFolderBookmark(folder));
    Preferences::setBookmarks(marks);
    co_return;
}

QCoro::Task<> LibraryProvider::_restoreBookmarkFolders() {
    bookmarkAccessLost_ = false;
    bookmarkError_.clear();
    const QStringList marks = Preferences::bookmarks();
    if (marks.isEmpty()) co_return;
    folderPaths_.clear();
    for (const QString& mark : marks) {
        try {
            const QString folder = resolveFolderBookmark(mark);
            FolderAccess::startAccessing(folder);
            scopedDirectories_.append(folder);
            folderPaths_.append(folder);
        } catch (const BookmarkError& e) {
            bookmarkAccessLost_ = true;
            if (bookmarkError_.isEmpty()) bookmarkError_ = QString::fromUtf8(e.what());
            consolePrint(QStringLiteral("Failed to resolve bookmark: ") + QString::fromUtf8(e.what()));
        }
    }
    if (bookmarkAccessLost_ && !accessLostReported_) {
        showFoldersDialog_ = true;
        accessLostReported_ = true;
        emit foldersChanged();
    }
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
    const QStringList roots = _dedupeRootFolders(folderPaths_);
    const QSet<QString> rootSet(roots.begin(), roots.end());
    if (rootSet == watchedRoots_) co_return;
    _stopFolderWatchers();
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
        connect(watcher.get(), &RecursiveFolderWatcher::changed, this, &LibraryProvider::_onFolderEvent);
        folderWatchers_.push_back(std::move(watcher));
    }
}

void LibraryProvider::_stopFolderWatchers() {
    for (auto& w : folderWatchers_) w->stop();
    folderWatchers_.clear();
    watchedRoots_.clear();
}

void LibraryProvider::_onFolderEvent() {
    if (isScanning_) rescanPending_ = true;
    else folderEventTimer_.start();
}

void LibraryProvider::_scheduleRescan() { rescanTimer_.start(); }

}  // namespace harmora::app
