// The process-wide artwork service, on the player's channel end.
#include "services/artwork_service.h"

#include "providers/library_artwork.h"
#include "services/guard.h"

#include "platform/app_directories.h"
#include "services/player_channel.h"

#include <QCoreApplication>

namespace harmora::app {

ArtworkService* ArtworkService::i() {
    // Never destroyed; its waiting index saves are written when the application object goes away.
    static ArtworkService* instance = [] {
        auto* service = new ArtworkService(playerChannel(), supportDirectory());
        qAddPostRoutine(+[] { ArtworkService::i()->flush(); });
        return service;
    }();
    return instance;
}

namespace {

// The holder's lists live for the whole run, so the walks may hold them without owning them.
template <typename T>
std::shared_ptr<const std::vector<T>> unowned(const std::vector<T>& list) {
    return std::shared_ptr<const std::vector<T>>(std::shared_ptr<void>(), &list);
}

class ServiceArtwork final : public LibraryArtwork {
public:
    QCoro::Task<> registerEmbeddedAlbumArt(QString album, QString artist, QByteArray bytes) override {
        // The service prints a failed write itself; the song is kept without the picture.
        auto registering =
            ArtworkService::i()->registerEmbeddedAlbumArt(std::move(album), std::move(artist), std::move(bytes));
        co_await std::move(registering);
    }
    void fetchArtistImages(const std::vector<ArtistPtr>& artists, std::function<void()> notify) override {
        launch(ArtworkService::i()->fetchArtistImages(unowned(artists), std::move(notify)));
    }
    void fetchAlbumsArtwork(const std::vector<AlbumPtr>& albums, std::function<void()> notify) override {
        launch(ArtworkService::i()->fetchAlbumsArtwork(unowned(albums), std::move(notify)));
    }
};

}  // namespace

std::shared_ptr<LibraryArtwork> serviceLibraryArtwork() { return std::make_shared<ServiceArtwork>(); }

}  // namespace harmora::app
