#pragma once
// A music catalogue that answers "which picture belongs to this album / artist" with an image
// address. The host's channel methods sit on top of one provider; tests and other catalogues plug
// in behind this interface.
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace harmora::host::catalogue {

// A look-up that failed: network, HTTP status, the catalogue's own error answer, an unreadable
// reply. The text says which, for the console.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A look-up that found no way to the catalogue: connection refused, host not found, no route. The
// text is the network's own reason ("Connection refused").
class CatalogueUnreachable : public CatalogueError {
public:
    using CatalogueError::CatalogueError;
};

class CatalogueProvider {
public:
    virtual ~CatalogueProvider() = default;

    // Whether look-ups may be made at all; prints why not. Never throws.
    virtual bool authorize() = 0;

    // Main thread. Give the 480×480 picture of the first hit, nothing for no hit or a hit without
    // a picture we may fetch; throw CatalogueError when the look-up itself failed.
    virtual QCoro::Task<std::optional<QUrl>> albumArtwork(QString albumName, QString artistName) = 0;
    virtual QCoro::Task<std::optional<QUrl>> artistImage(QString artistName) = 0;
};

}  // namespace harmora::host::catalogue
