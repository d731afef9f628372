#pragma once
// Pure helpers over the list of music folders.
#include <QStringList>

namespace harmora::app {

// The folders reduced to roots that do not contain each other: each path normalised ("." and ".."
// resolved, repeated and trailing "/" dropped), empty ones left out, sorted by character codes, and
// a path kept only when it neither equals nor lies below a kept one.
QStringList dedupeRootFolders(const QStringList& paths);

// `path` lies below `folder` (not the folder itself).
bool isInsideFolder(const QString& path, const QString& folder);

}  // namespace harmora::app
