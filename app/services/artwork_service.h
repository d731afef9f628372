#pragma once
// Finds pictures for albums and artists and remembers them across runs: catalogue addresses asked
// of the host over the player channel, album art embedded in the audio files (stored as files), and
// two index files under artwork_cache/ in the support directory. It holds addresses and paths,
// never decoded images. UI thread only.
#include "models/album.h"
#include "models/artist.h"
#include "models/song.h"
#include "services/ordered_text_map.h"
#include "channel/method_channel.h"
#include "platform/atomic_file.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace harmora::app {

using AlbumList = std::vector<AlbumPtr>;
using ArtistList = std::vector<ArtistPtr>;

// What one walk did: the look-ups it sent and those that found no way to the catalogue.
struct ArtworkWalkOutcome {
    int lookUps = 0;
    int unreachable = 0;
    QString reason;  // why the last unreachable look-up failed, in the network's words
    // Every look-up failed for want of a connection (and there was one at least).
    bool offline() const { return lookUps > 0 && unreachable == lookUps; }
};

class ArtworkService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using CatalogueBase = std::function<QString()>;

    static constexpr std::size_t kMaxEntries = 2000;
    static constexpr int kMaxActiveFetches = 3;
    static constexpr std::chrono::seconds kCooldown{600};
    static constexpr std::chrono::milliseconds kSaveDelay{1000};

    // The process-wide service on the app's support directory and the player channel.
    static ArtworkService* i();

    // The catalogue's base address as the settings give it ("catalogueBaseUrl"), empty when unset.
    static QString configuredCatalogueBase();

    // `clock` gives the local time the cooldowns are measured against; `catalogueBase` the
    // catalogue's address, which decides whether picture addresses on a local network are kept.
    ArtworkService(const channel::MethodChannel& channel, QString supportDirectory,
                   Clock clock = &QDateTime::currentDateTime, CatalogueBase catalogueBase = &configuredCatalogueBase,
                   QObject* parent = nullptr);
    // Writes the index saves still waiting for their delay.
    ~ArtworkService() override;

    // Creates artwork_cache/ and embedded/, then loads the two index files. A damaged or unreadable
    // index is moved aside with a console line and the service starts without it; web addresses on
    // a local network are left out (see isAllowedPictureAddress). Never throws.
    QCoro::Task<> init();

    // Walk the records and fill in the albums' `albumArt` / the artists' `imageUrl` that are not set,
    // one look-up at a time, calling `onProgress` after each. The walk goes through the entries the
    // list holds when it starts, each once, whatever the caller does to its list meanwhile; the list
    // object is the caller's (the library's own list) and a change of its length ends the walk.
    // Look-ups that found no way to the catalogue make one console line per walk. Never fail:
    // errors are printed.
    QCoro::Task<> fetchAlbumsArtwork(std::shared_ptr<const AlbumList> albums, std::function<void()> onProgress);
    QCoro::Task<> fetchArtistImages(std::shared_ptr<const ArtistList> artists, std::function<void()> onProgress);
    // The album walk above, saying what it did.
    QCoro::Task<ArtworkWalkOutcome> walkAlbumsArtwork(std::shared_ptr<const AlbumList> albums,
                                                      std::function<void()> onProgress);

    // Stores a picture read from an audio file and gives its path; nothing for an empty name or a
    // failed write (printed). Album keys that share their first 60 UTF-8 bytes share one file.
    QCoro::Task<std::optional<QString>> registerEmbeddedAlbumArt(QString albumName, QString artistName,
                                                                 QByteArray bytes);

    // Map look-ups only, cheap enough for every redraw.
    std::optional<QString> getSongArtwork(const Song& song) const;
    // The artwork a view shows for the song: the answer above replaces a different stored one in
    // the song itself, which is then returned (empty when there is none).
    QString refreshSongArtwork(Song& song) const;

    static QString albumKey(const QString& albumName, const QString& artistName) {
        return albumName + QLatin1Char('-') + artistName;
    }
    // The embedded-art file of a key: base64url of its UTF-8 bytes, cut to 80 characters, which
    // can never name anything outside embeddedDir.
    QString embeddedFilePath(const QString& key) const;

    const OrderedTextMap& artworks() const { return artworks_; }
    const OrderedTextMap& artistImages() const { return artistImages_; }
    QString embeddedDir() const { return embeddedDir_; }
    int activeFetches() const { return activeFetches_; }
    int pendingFetches() const { return int(pendingFetches_.size()); }

    // Writes the waiting index saves at once and blocks until they are on disk (tests, shutdown).
    void flush();

private:
    struct SlotAwaiter;
    struct AuthorizationAwaiter;
    // How one entry's look-up ended: whether a request went to the host, and why the catalogue
    // could not be reached when it could not.
    struct LookUpEnd {
        bool sent = false;
        std::optional<QString> unreachable;
    };
    using LookUp = std::function<QCoro::Task<LookUpEnd>()>;
    using LookUpAt = std::function<std::optional<LookUp>(std::size_t)>;
    // One walk over `count` entries taken when it starts: a look-up for each entry that needs one,
    // through the queue, with a pause after every `batch` look-ups; it ends early when `changed`
    // says the caller's list changed its length.
    QCoro::Task<ArtworkWalkOutcome> walkLookUps(std::size_t count, std::function<bool()> changed, LookUpAt lookUpAt,
                                                int batch, std::chrono::milliseconds pause, QString changedError,
                                                QString failure, std::function<void()> onProgress);
    QCoro::Task<LookUpEnd> enqueueFetch(LookUp task);
    QCoro::Task<LookUpEnd> fetchAlbumArtwork(AlbumPtr album);
    QCoro::Task<LookUpEnd> fetchArtistImage(ArtistPtr artist);
    // The reply's picture address when it is one the views may fetch; a reply that is no
    // address, or one on a local network, counts as no picture.
    std::optional<QString> pictureIn(const channel::MethodReply& reply) const;
    QCoro::Task<bool> ensureAppleMusicAuthorization();
    void markFailure(const QString& key);
    bool isInCooldown(const QString& key);
    void scheduleSave(QTimer& timer);
    void save(const OrderedTextMap& map, const QString& path);
    QCoro::Task<bool> writeEmbeddedFile(QString path, QByteArray bytes);

    const channel::MethodChannel& channel_;
    QString supportDirectory_;
    Clock clock_;
    CatalogueBase catalogueBase_;
    OrderedTextMap artworks_;
    OrderedTextMap artistImages_;
    QString artworkFile_;
    QString artistFile_;
    QString embeddedDir_;
    QHash<QString, QDateTime> failedUntil_;
    int activeFetches_ = 0;
    std::deque<std::coroutine_handle<>> pendingFetches_;
    bool authorizationRequested_ = false;
    bool authorizationAnswered_ = false;
    bool authorized_ = false;
    // Look-ups waiting for the authorization another one asked for.
    std::vector<std::coroutine_handle<>> authorizationWaiters_;
    QTimer artworkSaveTimer_;
    QTimer artistSaveTimer_;
    // Embedded files being written, so that two registrations of one file never write it twice.
    // Each gives the failure text, empty on success.
    QHash<QString, QFuture<QString>> embeddedWrites_;
    SerialFileWriter writer_;
};

}  // namespace harmora::app
