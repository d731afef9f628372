/*
 * Sorts the addresses handed to the app into songs, folders and refusals, and words one message
 * for the refused ones. openTargetsOf gives each address a local path where it has one and asks
 * the file system what is there. An address without a local path keeps the default kind,
 * unsupported, and an empty path, which nameOf and reasonOf use to tell it from a local file of
 * the wrong sort.
 */
#include "integration/open_targets.h"

#include "platform/file_names.h"
#include "platform/open_arguments.h"
#include "providers/scan_estimate.h"

#include <sys/stat.h>
#include <unistd.h>

namespace harmora::app {
namespace {

using Kind = OpenTarget::Kind;

Kind kindOf(const QString& path) {
    const QByteArray bytes = platform::pathToBytes(path);
    struct stat st {};
    // EACCES comes from a folder on the way that may not be searched; any other failure, a
    // dangling link included, counts as missing.
    if (::stat(bytes.constData(), &st) != 0) return errno == EACCES ? Kind::unreadable : Kind::missing;
    const bool folder = S_ISDIR(st.st_mode);
    // A pipe or device with an audio extension is refused too. Without a slash lastIndexOf gives
    // -1, so the whole path is tested.
    if (!folder && !(S_ISREG(st.st_mode) && isSupportedAudioExtension(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))))
        return Kind::unsupported;
    // A folder needs read permission to be listed and execute permission to reach its entries.
    if (::access(bytes.constData(), folder ? R_OK | X_OK : R_OK) != 0) return Kind::unreadable;
    return folder ? Kind::folder : Kind::song;
}

QString nameOf(const OpenTarget& target) {
    if (target.path.isEmpty()) return target.address;
    const QString shown = platform::displayPath(target.path);
    const QString name = shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
    // A path ending in a slash, such as "/", leaves no last part, so the whole path is shown.
    return name.isEmpty() ? shown : name;
}

QString reasonOf(const OpenTarget& target) {
    switch (target.kind) {
    case Kind::missing: return QStringLiteral("it does not exist");
    case Kind::unreadable: return QStringLiteral("it cannot be read");
    case Kind::unsupported:
        return target.path.isEmpty() ? QStringLiteral("only files on this computer can be opened")
                                     : QStringLiteral("it is not a supported audio file");
    case Kind::folder: return QStringLiteral("it is a folder, not an audio file");
    case Kind::song: break;
    }
    return QStringLiteral("it cannot be opened");
}

}  // namespace

QList<OpenTarget> openTargetsOf(const QStringList& addresses) {
    QList<OpenTarget> targets;
    for (const QString& address : addresses) {
        OpenTarget target;
        target.address = address;
        if (const std::optional<QString> path = platform::localPathOf(address)) {
            target.path = *path;
            target.kind = kindOf(*path);
        }
        targets << target;
    }
    return targets;
}

QString openProblemText(const QList<OpenTarget>& refused) {
    if (refused.isEmpty()) return {};
    if (refused.size() == 1)
        return QStringLiteral("Can't open \"%1\": %2.").arg(nameOf(refused.front()), reasonOf(refused.front()));
    constexpr qsizetype kNamed = 3;
    QStringList names;
    for (qsizetype i = 0; i < std::min(kNamed, refused.size()); ++i) names << QLatin1Char('"') + nameOf(refused[i]) + QLatin1Char('"');
    // The names go in last, so a "%1" inside a file name is not taken for a placeholder. Five
    // refused files give three names and "and 2 more".
    QString text = QStringLiteral("Can't open %1 files: %2").arg(refused.size()).arg(names.join(QStringLiteral(", ")));
    if (refused.size() > kNamed) text += QStringLiteral(" and %1 more").arg(refused.size() - kNamed);
    return text + QStringLiteral(". Harmora plays audio files and adds folders.");
}

}  // namespace harmora::app
