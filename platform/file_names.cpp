/*
 * Turns the raw bytes of a Linux file name into a QString and back without loss. Decoding goes
 * sequence by sequence through a strict UTF-8 check, and bytes that fail it land in the kept
 * range; encoding looks for that range and puts the single bytes back. The display and address
 * functions build on this pair: a path without kept characters takes Qt's ordinary route, the
 * others go through their real bytes.
 */
#include "file_names.h"

namespace harmora::platform {
namespace {

constexpr char16_t kFirstKept = 0xEF80;
constexpr char16_t kLastKept = 0xEFFF;

// Length of the well-formed UTF-8 sequence at `p` (no overlongs, surrogates or values past
// U+10FFFF), or 0.
int sequenceLength(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned char b = p[0];
    int n = 0;
    char32_t min = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < n) return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF would decode to 0x2F, a slash, but 0x2F is below
    // 0x80, so both bytes end up kept one by one.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool holdsKept(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= kFirstKept && c.unicode() <= kLastKept) return true;
    return false;
}

}  // namespace

QString pathFromBytes(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    QString out;
    out.reserve(bytes.size());
    while (p < end) {
        char32_t cp = 0;
        const int n = sequenceLength(p, end, cp);
        if (n == 0 || (cp >= kFirstKept && cp <= kLastKept)) {
            // A sequence that spells a kept character is kept byte by byte, so it reads back the same.
            const int bytesKept = n == 0 ? 1 : n;
            // ASCII never gets here, so p[i] is at least 0x80 and the sum stays in the kept range:
            // a lone E9 becomes U+EFE9.
            for (int i = 0; i < bytesKept; ++i) out.append(QChar(char16_t(0xEF00 + p[i])));
            p += bytesKept;
            continue;
        }
        if (cp < 0x10000) {
            out.append(QChar(char16_t(cp)));
        } else {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        }
        p += n;
    }
    return out;
}

QByteArray pathToBytes(const QString& path) {
    if (!holdsKept(path)) return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 2);
    qsizetype run = 0;  // start of the text since the last kept byte
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (c < kFirstKept || c > kLastKept) continue;
        // Writes the ordinary text before this byte; two kept bytes in a row give an empty run.
        out.append(QStringView(path).mid(run, i - run).toUtf8());
        out.append(char(c - 0xEF00));
        run = i + 1;
    }
    out.append(QStringView(path).mid(run).toUtf8());
    return out;
}

QString displayPath(const QString& path) {
    if (!holdsKept(path)) return path;
    return QString::fromUtf8(pathToBytes(path));
}

QUrl fileUrl(const QString& path) {
    if (!holdsKept(path)) return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + pathToBytes(path).toPercentEncoding("/"));
}

}  // namespace harmora::platform
