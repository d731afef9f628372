/*
 * Turns command-line arguments into addresses, and file addresses back into local paths. Options
 * are dropped first, then each name is sorted into file address, other address or plain path, and
 * the first and last kinds are brought to one cleaned form through the same path text. Work is
 * done on bytes until pathFromBytes takes over, because an early conversion to text would lose
 * names that are not UTF-8.
 */
#include "open_arguments.h"

#include "file_names.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <unistd.h>

namespace harmora::platform {
namespace {

bool isFileAddress(const QByteArray& argument) { return argument.left(5).toLower() == "file:"; }

// "scheme://…": an address, not a relative path such as "a:b.mp3".
bool isOtherAddress(const QByteArray& argument) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    // Latin-1 maps each byte to one character, so no byte can upset the match. The scheme and its
    // "://" must lie within the first 64 bytes.
    return scheme.match(QString::fromLatin1(argument.left(64))).hasMatch();
}

// QUrl reads its input as UTF-8: bytes that are not ASCII are percent-encoded first, so a raw
// non-UTF-8 byte keeps its value instead of turning into U+FFFD.
QByteArray escapeHighBytes(const QByteArray& in) {
    QByteArray out;
    for (const char c : in) {
        // A byte of 0x80 or more always has two hex digits, so no padding is needed: E9 becomes
        // %E9. A "%" passes unchanged, which keeps escapes already present.
        if (static_cast<unsigned char>(c) < 0x80) out.append(c);
        else out.append('%').append(QByteArray::number(static_cast<unsigned char>(c), 16).toUpper());
    }
    return out;
}

QString addressOfPath(const QString& path) { return fileUrl(path).toString(QUrl::FullyEncoded); }

}  // namespace

QList<QByteArray> nameArguments(int argc, const char* const* argv) {
    QList<QByteArray> names;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Only the first "--" is swallowed; a second one is a name like the others.
        if (!optionsEnded && argument == "--") optionsEnded = true;
        else if (optionsEnded || !argument.startsWith('-')) names << argument;
    }
    return names;
}

QStringList openAddresses(const QList<QByteArray>& arguments, const QByteArray& workingDirectory) {
    QStringList addresses;
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty()) continue;
        if (isFileAddress(argument)) {
            const QString address = QString::fromLatin1(escapeHighBytes(argument));
            const std::optional<QString> path = localPathOf(address);
            addresses << (path ? addressOfPath(*path) : address);
        } else if (isOtherAddress(argument)) {
            addresses << QString::fromUtf8(argument);
        } else {
            const QByteArray absolute = argument.startsWith('/') ? argument : workingDirectory + '/' + argument;
            addresses << addressOfPath(QDir::cleanPath(pathFromBytes(absolute)));
        }
    }
    return addresses;
}

QStringList programOpenAddresses(int argc, const char* const* argv) {
    const QList<QByteArray> names = nameArguments(argc, argv);
    if (names.isEmpty()) return {};
    QByteArray directory(4096, '\0');
    while (!::getcwd(directory.data(), size_t(directory.size())) && errno == ERANGE) directory.resize(directory.size() * 2);
    // Cuts the buffer at the terminating zero, as the path is joined with names next.
    directory.truncate(qsizetype(qstrlen(directory.constData())));
    return openAddresses(names, directory);
}

std::optional<QString> localPathOf(const QString& address) {
    const QUrl url = QUrl::fromEncoded(escapeHighBytes(address.toUtf8()));
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The path is taken still encoded and decoded once, straight to bytes: /caf%E9 yields the byte
    // E9, which pathFromBytes can keep.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.startsWith('/')) return std::nullopt;
    return QDir::cleanPath(pathFromBytes(bytes));
}

}  // namespace harmora::platform
