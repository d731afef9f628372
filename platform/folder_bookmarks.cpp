/*
 * Turns a folder path into a prefixed text and back, and keeps a list of the folders in use. Both
 * writers make the path absolute and clean before adding the prefix, and the reader relies on
 * that: it refuses a path that is relative or that cleanPath would change. Reading the path out
 * and checking the folder on disk are separate steps, so a bookmark can be examined while its
 * folder is away.
 */
#include "folder_bookmarks.h"

#include <QDir>
#include <QFileInfo>

namespace harmora {

namespace {

// Saved bookmarks begin with this text; if it changes, folderOfBookmark throws for the older ones.
const QString kPrefix = QStringLiteral("harmora-bookmark:1:");

QStringList& accessed() {
    static QStringList folders;
    return folders;
}

}  // namespace

void requireReadableFolder(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) throw BookmarkError(QStringLiteral("folder not found: %1").arg(path).toStdString());
    if (!info.isDir()) throw BookmarkError(QStringLiteral("not a folder: %1").arg(path).toStdString());
    // Listing needs both rights on the folder itself.
    if (!info.isReadable() || !info.isExecutable() || !QDir(path).isReadable())
        throw BookmarkError(QStringLiteral("folder not readable: %1").arg(path).toStdString());
}

QString createFolderBookmark(const QString& folder) {
    if (folder.isEmpty()) throw BookmarkError("no folder given for a bookmark");
    // From the current folder /srv, "music/../mp3/" becomes /srv/mp3, a form folderOfBookmark
    // accepts.
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo info(absolute);
    if (!info.isDir())
        throw BookmarkError(QStringLiteral("cannot bookmark %1: not a folder").arg(absolute).toStdString());
    return kPrefix + absolute;
}

QString bookmarkOfMissingFolder(const QString& folder) {
    if (folder.isEmpty()) throw BookmarkError("no folder given for a bookmark");
    return kPrefix + QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString folderOfBookmark(const QString& bookmark) {
    if (!bookmark.startsWith(kPrefix))
        throw BookmarkError(QStringLiteral("not a folder bookmark: %1").arg(bookmark.left(64)).toStdString());
    const QString path = bookmark.mid(kPrefix.size());
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        throw BookmarkError(QStringLiteral("bookmark holds no absolute folder path: %1").arg(path).toStdString());
    return path;
}

QString resolveFolderBookmark(const QString& bookmark) {
    const QString path = folderOfBookmark(bookmark);
    requireReadableFolder(path);
    return path;
}

void FolderAccess::startAccessing(const QString& folder) {
    requireReadableFolder(folder);
    // Reached only after the check has passed, so a throw leaves the list as it was.
    accessed().append(folder);
}

// Removes one entry per call, matched by exact text; a folder not in the list changes nothing.
void FolderAccess::stopAccessing(const QString& folder) { accessed().removeOne(folder); }

QStringList FolderAccess::accessedFolders() { return accessed(); }

}  // namespace harmora
