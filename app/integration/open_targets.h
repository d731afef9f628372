#pragma once
// What each opened address turns out to be on this machine: a song to play, a folder to add, or a
// reason it cannot be opened. The file system is read as the call is made.
#include <QList>
#include <QString>
#include <QStringList>

namespace harmora::app {

struct OpenTarget {
    enum class Kind {
        song,         // a readable file with a supported extension
        folder,       // a readable folder
        missing,      // nothing at the path
        unreadable,   // there, but it may not be read
        unsupported,  // another kind of file, or an address that names no local file
    };
    Kind kind = Kind::unsupported;
    QString path;     // the local path as the library keeps paths; empty for an address of no local file
    QString address;  // as received
};

QList<OpenTarget> openTargetsOf(const QStringList& addresses);

// The one short message for the targets that cannot be opened; empty when there are none.
QString openProblemText(const QList<OpenTarget>& refused);

}  // namespace harmora::app
