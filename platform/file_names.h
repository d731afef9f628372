#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A Linux file name is bytes; the library keeps paths as text. Bytes that are not UTF-8 are kept
// as the characters U+EF80..U+EFFF (byte 0x80 + n as U+EF80 + n, the scheme of MirOS's OPTU-8),
// and a name that really holds one of those characters has its UTF-8 bytes kept the same way, so
// every name goes to text and back to the very same bytes. Every call that hands a library path
// to the system goes through pathToBytes.
namespace harmora::platform {

QString pathFromBytes(const QByteArray& bytes);
QByteArray pathToBytes(const QString& path);

// For display only: the undecodable bytes become U+FFFD.
QString displayPath(const QString& path);

// A file: address of the real bytes (percent-encoded where they are not UTF-8).
QUrl fileUrl(const QString& path);

}  // namespace harmora::platform
