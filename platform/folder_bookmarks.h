#pragma once
// Folder bookmarks. There is no sandbox on Linux: a bookmark is a versioned text holding the
// folder's absolute path, which round-trips through the `bookmarks` preference, and starting or
// stopping a folder's access only keeps the bookkeeping.
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace harmora {

class BookmarkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws BookmarkError when `path` is gone, is not a folder, or cannot be listed.
void requireReadableFolder(const QString& path);

// Throws BookmarkError when `folder` is not an existing folder.
QString createFolderBookmark(const QString& folder);

// The bookmark of a folder that is away (a drive not plugged in): kept as it is, for when it is back.
QString bookmarkOfMissingFolder(const QString& folder);

// The folder's absolute path. Throws BookmarkError when the text is not a bookmark of a known
// version, or the folder is gone, is not a folder, or cannot be read.
QString resolveFolderBookmark(const QString& bookmark);

// The folder a bookmark names, whether it is there or not. Throws BookmarkError when the text is
// not a bookmark of a known version.
QString folderOfBookmark(const QString& bookmark);

// Folders whose access was started and not yet stopped, once per start. UI thread only.
class FolderAccess {
public:
    // Throws BookmarkError when the folder cannot be read.
    static void startAccessing(const QString& folder);
    static void stopAccessing(const QString& folder);
    static QStringList accessedFolders();
};

}  // namespace harmora
