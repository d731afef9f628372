#pragma once
// Which picture addresses may be stored and fetched. A catalogue answer is data from the network:
// an address on this machine or a local network would make the views send requests to services
// there, so such addresses count as no picture. A catalogue that is itself on such a host (one run
// locally, as the tests' stub) is trusted with them.
#include <QString>
#include <QUrl>

namespace harmora {

// Whether `host` (as QUrl::host() gives it) is "localhost" or a name below it, or an address that
// is loopback, private (10/8, 172.16/12, 192.168/16, fc00::/7), link-local (169.254/16,
// fe80::/10) or unspecified, an IPv4 one also in its IPv6 form.
bool isLocalNetworkHost(const QString& host);

// Whether a picture may be fetched from `address`: an http(s) address with a host that is not a
// local network host, unless the catalogue at `catalogueBase` is on one itself.
bool isAllowedPictureAddress(const QUrl& address, const QString& catalogueBase);

}  // namespace harmora
