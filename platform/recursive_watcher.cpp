/*
 * Keeps one inotify watch for each folder of a tree and reports changes as full paths. Starting
 * opens the descriptor, watches the root, walks the folders below it and only then attaches the
 * notifier; from there readEvents drains the kernel's queue, looks up each event's folder by its
 * watch descriptor and emits the paths. The table from descriptor to folder is the shared state:
 * the walk and new-folder events fill it, and the kernel's removal notices shrink it.
 */
#include "recursive_watcher.h"

#include "console.h"
#include "file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace harmora {

namespace {
using platform::pathFromBytes;
using platform::pathToBytes;

// IN_ONLYDIR and IN_DONT_FOLLOW are flags for adding the watch, not events: a folder replaced by a
// file or link before the call makes it fail instead of watching the wrong thing.
constexpr unsigned kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
}

RecursiveFolderWatcher::RecursiveFolderWatcher(QObject* parent) : QObject(parent) {}

RecursiveFolderWatcher::~RecursiveFolderWatcher() { stop(); }

int RecursiveFolderWatcher::addWatch(int fd, const QByteArray& path, unsigned mask) {
    return inotify_add_watch(fd, path.constData(), mask);
}

void RecursiveFolderWatcher::start(const QString& root) {
    stop();
    const QFileInfo info(root);
    if (!info.isDir()) throw std::runtime_error(QStringLiteral("not a folder: %1").arg(root).toStdString());
    // Non-blocking is essential: readEvents reads until nothing is left, and its last read would
    // otherwise hang the UI thread.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1 failed: ") + std::strerror(errno));
    root_ = QDir::cleanPath(info.absoluteFilePath());
    // The root may itself be a link to the music (a chosen folder); only links below it are skipped.
    if (!watchOne(root_, true)) {
        // Saved before stop(), whose close() may overwrite errno.
        const int err = errno;
        stop();
        throw std::runtime_error(
            QStringLiteral("cannot watch %1: %2").arg(root, QString::fromLocal8Bit(std::strerror(err))).toStdString());
    }
    // The root is watched before it is listed, so a folder created in between shows up in the
    // listing, in an event, or in both. Both does no harm: inotify returns the same descriptor for
    // the same folder.
    watchTree(root_);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &RecursiveFolderWatcher::readEvents);
}

void RecursiveFolderWatcher::stop() {
    // The notifier goes before the descriptor it listens on is closed, so the event loop does not
    // poll a closed number. root_ keeps its last value after a stop.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);  // drops every watch of the descriptor
    fd_ = -1;
    folders_.clear();
    limitReached_ = false;
}

bool RecursiveFolderWatcher::watchOne(const QString& folder, bool followLink) {
    if (limitReached_) return false;
    const int wd = addWatch(fd_, pathToBytes(folder), followLink ? kMask & ~IN_DONT_FOLLOW : kMask);
    if (wd >= 0) {
        // A folder renamed within the tree keeps its descriptor, so adding it again replaces the
        // old path: if 7 stood for /m/a, it now stands for /m/b.
        folders_.insert(wd, folder);
        return true;
    }
    // Only the watch limit sets the flag, which then blocks further watches until stop(). After
    // another error, such as a denied folder, just that one goes unwatched.
    if (errno == ENOSPC) {
        limitReached_ = true;
        consolePrint(
            QStringLiteral("Folder watch limit reached under %1: changes in %2 folders already watched are seen, "
                           "others are not (raise fs.inotify.max_user_watches)")
                .arg(root_)
                .arg(folders_.size()));
    }
    return false;
}

// Folders below `folder`, not `folder` itself. Links are neither followed nor watched. By bytes,
// so a folder whose name is not UTF-8 is watched too; the entry types readdir gives spare a stat
// per file (a 50,000-song tree took 0.7 s that way).
void RecursiveFolderWatcher::watchTree(const QString& folder) {
    // A stack in place of recursion, so a deep tree costs heap and not call depth.
    std::vector<QByteArray> pending{pathToBytes(folder)};
    while (!pending.empty() && !limitReached_) {
        const QByteArray dir = std::move(pending.back());
        pending.pop_back();
        DIR* stream = ::opendir(dir.constData());
        if (!stream) continue;  // unreadable or gone: skipped, as a denied folder
        while (const dirent* entry = ::readdir(stream)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            QByteArray child = dir + '/' + name;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                // lstat, not stat: a link to a folder must not count as a folder.
                struct stat st {};
                isFolder = ::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (!isFolder) continue;
            // Watched before its own listing, for the same reason as the root. It is queued even
            // if the watch failed, so folders below it still get their try.
            watchOne(pathFromBytes(child));
            pending.push_back(std::move(child));
        }
        ::closedir(stream);
    }
}

void RecursiveFolderWatcher::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN: drained
        QStringList changedPaths;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // The step is the fixed header plus the name field: with a 16-byte header and a len of
            // 16, the next event starts 32 bytes on.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // The kernel dropped events and cannot say which, so the root is reported in place of
            // the lost paths.
            if (event->mask & IN_Q_OVERFLOW) {
                changedPaths.append(root_);
                continue;
            }
            const QString folder = folders_.value(event->wd);
            // The kernel has ended this watch, for instance because the folder was deleted; its
            // descriptor no longer stands for a folder.
            if (event->mask & IN_IGNORED) {
                folders_.remove(event->wd);
                continue;
            }
            if (folder.isEmpty()) continue;
            // The name field is padded with zeros, so it is read as a C string and not by len. No
            // name means the watched folder itself changed.
            const QString path = event->len ? folder + QLatin1Char('/') + pathFromBytes(QByteArray(event->name)) : folder;
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                // Files may already be inside by the time the watch is in place.
                struct stat st {};
                if (::lstat(pathToBytes(path).constData(), &st) == 0 && !S_ISLNK(st.st_mode) && watchOne(path))
                    watchTree(path);
            }
            changedPaths.append(path);
        }
        // Sent after the whole batch is parsed, so slots do not run in the middle of the buffer.
        // Repeats are not merged: one file written may be reported several times.
        for (const QString& p : changedPaths) emit changed(p);
    }
}

}  // namespace harmora
