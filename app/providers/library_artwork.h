#pragma once
// What the library holder needs from the artwork service: registering a picture found in a file's
// tags, and the catalogue walks after a build. The service implements it; tests record the calls.
#include "models/album.h"
#include "models/artist.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace harmora::app {

class LibraryArtwork {
public:
    virtual ~LibraryArtwork() = default;
    // Stores the picture as the album's art. A failure is thrown; the holder then skips the file.
    virtual QCoro::Task<> registerEmbeddedAlbumArt(QString album, QString artist, QByteArray bytes) = 0;
    // Called on a later turn of the event loop after every walk. The lists are the holder's own,
    // which live for the whole run and are rebuilt in place; `notify` announces a change.
    virtual void fetchArtistImages(const std::vector<ArtistPtr>& artists, std::function<void()> notify) = 0;
    virtual void fetchAlbumsArtwork(const std::vector<AlbumPtr>& albums, std::function<void()> notify) = 0;
};

// The artwork service as the library sees it.
std::shared_ptr<LibraryArtwork> serviceLibraryArtwork();

// The system folder picker: a folder's path, or nothing when the person cancels.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;
};

}  // namespace harmora::app
