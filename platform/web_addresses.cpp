/*
 * Decides whether a picture may be taken from an address by sorting its host into local or public.
 * The host is judged by its text, as a "localhost" name or a literal IP address.
 * isAllowedPictureAddress() first requires an http(s) address with a host, then lets public hosts
 * through, and looks at the catalogue's own address only when the picture's host is local.
 */
#include "web_addresses.h"

#include <QHostAddress>

namespace harmora {
namespace {

bool isWebAddress(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool isLocalIPv4(quint32 a) {
    return (a >> 24) == 0           // 0.0.0.0/8: "this network", 0.0.0.0 reaches this machine
           || (a >> 24) == 127      // loopback
           || (a >> 24) == 10       // private
           || (a >> 20) == 0xAC1    // 172.16/12
           || (a >> 16) == 0xC0A8   // 192.168/16
           || (a >> 16) == 0xA9FE;  // 169.254/16, link-local
}

}  // namespace

bool isLocalNetworkHost(const QString& host) {
    QString name = host.toLower();
    // "localhost." and "127.0.0.1." name the same hosts as without the dot.
    while (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) return true;
    QHostAddress address;
    // Any other name is not a literal address and counts as public.
    if (!address.setAddress(name)) return false;
    bool isIPv4 = false;
    // Also an IPv4 address in IPv6 form (::ffff:a.b.c.d).
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4) return isLocalIPv4(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    bool unspecifiedOrLoopback = true;
    // With bytes 0 to 14 all zero, the last byte alone tells :: (0) from ::1 (1).
    for (int i = 0; i < 15; ++i) unspecifiedOrLoopback = unspecifiedOrLoopback && v6[i] == 0;
    if (unspecifiedOrLoopback && v6[15] <= 1) return true;  // :: and ::1
    if ((v6[0] & 0xFE) == 0xFC) return true;                // fc00::/7, unique local
    return v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80;         // fe80::/10, link-local
}

bool isAllowedPictureAddress(const QUrl& address, const QString& catalogueBase) {
    if (!isWebAddress(address)) return false;
    if (!isLocalNetworkHost(address.host())) return true;
    const QUrl base(catalogueBase.trimmed());
    return isWebAddress(base) && isLocalNetworkHost(base.host());
}

}  // namespace harmora
