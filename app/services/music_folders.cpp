/*
 * Reduces folders to the roots that cover them and tests whether one path lies below another,
 * purely by comparing text.
 */
#include "music_folders.h"

#include <QDir>

#include <algorithm>

namespace harmora::app {

QStringList dedupeRootFolders(const QStringList& paths) {
    QStringList normalised;
    for (const QString& p : paths) {
        const QString clean = p.isEmpty() ? QString() : QDir::cleanPath(p);
        if (!clean.isEmpty()) normalised.append(clean);
    }
    // QString compares UTF-16 code units, the order asked for; no locale.
    std::sort(normalised.begin(), normalised.end());
    // Sorting has put a parent before its subfolders, so comparing with the folders already kept
    // is enough.
    QStringList kept;
    for (const QString& p : normalised) {
        const bool covered = std::any_of(kept.cbegin(), kept.cend(), [&](const QString& root) {
            // The added slash keeps "/music2" from counting as below "/music"; the root "/"
            // already ends in one.
            const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
            return p == root || p.startsWith(prefix);
        });
        if (!covered) kept.append(p);
    }
    return kept;
}

bool isInsideFolder(const QString& path, const QString& folder) {
    // The size test comes first so that at() stays in range.
    return path.size() > folder.size() && path.startsWith(folder) &&
           (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/'));
}

}  // namespace harmora::app
