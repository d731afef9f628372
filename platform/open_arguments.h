#pragma once
// What `harmora FILE|FOLDER|URI…` asks to open, as file addresses: the form one run hands another
// over the session bus (its strings must be UTF-8) and the form a file manager or the desktop's
// media controls send. The address keeps a name's very bytes, percent-encoded where they are not
// UTF-8.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace harmora::platform {

// The arguments after the program's name, as the bytes the shell gave. Those that start with "-"
// are options, not names, up to a "--"; everything after it is a name.
QList<QByteArray> nameArguments(int argc, const char* const* argv);

// Each argument as an absolute file:// address: a path (a relative one taken from
// `workingDirectory`) or a file: address. An address of another scheme is kept as given, for the
// receiver to refuse.
QStringList openAddresses(const QList<QByteArray>& arguments, const QByteArray& workingDirectory);

// openAddresses() of the program's own arguments, from the current directory.
QStringList programOpenAddresses(int argc, const char* const* argv);

// The absolute, cleaned local path a file: address names; none for another scheme, another host,
// or no absolute path.
std::optional<QString> localPathOf(const QString& address);

}  // namespace harmora::platform
