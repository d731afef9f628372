/*
 * Finds pictures for albums and artists through the host's method channel and keeps their
 * addresses in two maps, each saved as a JSON index after a delay. A walk takes a snapshot of the
 * library's entries and sends those without a picture through enqueueFetch, which limits how many
 * look-ups run at once. A look-up tries the map, then the cooldown, then the authorization, and
 * only then asks the host. Pictures embedded in songs join the album map as file paths. After
 * waiting for the host or a worker thread, the coroutines check a QPointer before touching
 * members, as the service may be gone.
 */
#include "artwork_service.h"

#include "platform/console.h"
#include "platform/settings.h"
#include "platform/web_addresses.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace harmora::app {

using channel::MethodReply;

namespace {

using Json = nlohmann::ordered_json;

const QString kRequestMusicAuthorization = QStringLiteral("requestMusicAuthorization");
const QString kFetchAlbumArtwork = QStringLiteral("fetchAlbumArtwork");
const QString kFetchArtistImages = QStringLiteral("fetchArtistImages");
const QString kAlbumNameKey = QStringLiteral("albumName");
const QString kArtistNameKey = QStringLiteral("artistName");
const QString kCatalogueBaseSetting = QStringLiteral("catalogueBaseUrl");

struct IndexRead {
    QString path;
    bool exists = false;
    QByteArray bytes;
    QString error;
};

// Runs on a worker thread, so it touches no member and carries failures back as text. A missing
// file leaves both exists false and error empty, which loadIndex takes as nothing stored yet, not
// as damage.
IndexRead readIndex(const QString& path) {
    IndexRead read;
    read.path = path;
    QFile file(path);
    if (!file.exists()) return read;
    read.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    read.bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error is asked for afterwards;
    // loadIndex then does not parse the partial bytes.
    if (file.error() != QFileDevice::NoError) read.error = file.errorString();
    return read;
}

// Both files are read in one background task, so init waits only once.
std::pair<IndexRead, IndexRead> readIndexes(const QString& albums, const QString& artists) {
    return {readIndex(albums), readIndex(artists)};
}

// A stored text that the views would fetch from the web: an http(s) address, as they read it.
bool isWebText(const QString& text) {
    const QUrl url(text);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Fills `map` from an index file: a JSON object whose values are all texts, in file order. A file
// that is not one is moved aside, so the next save cannot overwrite what it held. Web addresses
// the views may not fetch (on a local network, see isAllowedPictureAddress) are left out.
void loadIndex(const IndexRead& read, OrderedTextMap& map, const QString& catalogueBase) {
    if (!read.exists) return;
    QString why = read.error;
    // Collected apart from `map`: if the tenth value is not a text, the nine before it are dropped
    // too and `map` stays as it was.
    OrderedTextMap loaded;
    if (why.isEmpty()) {
        try {
            const Json doc = Json::parse(read.bytes.constBegin(), read.bytes.constEnd());
            if (!doc.is_object()) throw std::runtime_error(std::string("not a JSON object but ") + doc.type_name());
            for (const auto& [key, value] : doc.items()) {
                if (!value.is_string()) throw std::runtime_error("the value of \"" + key + "\" is not a text");
                loaded.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
            }
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
    }
    if (why.isEmpty()) {
        // A refused entry is left out of `map` only; it stays in the file until the next save
        // writes the map over it.
        int refused = 0;
        for (const auto& [key, value] : loaded.entries()) {
            if (isWebText(value) && !isAllowedPictureAddress(QUrl(value), catalogueBase)) {
                ++refused;
                continue;
            }
            map.insert(key, value);
        }
        if (refused > 0)
            consolePrint(QStringLiteral("Artwork index %1: left out %2 picture address(es) on a local network")
                             .arg(read.path)
                             .arg(refused));
        return;
    }
    // Reached for a read error as well as for bad JSON, since in both cases a later save would
    // replace content that was never loaded.
    const QString kept = keepDamagedFile(read.path);
    consolePrint(
        QStringLiteral("Artwork index %1 is unreadable (%2); %3")
            .arg(read.path, why,
                 kept.isEmpty() ? QStringLiteral("it could not be moved aside") : QStringLiteral("kept as ") + kept));
}

QString describe(const MethodReply& reply) {
    // A success gets here only when its value is not a text, for example a number where an address
    // was expected.
    if (reply.isSuccess()) return QStringLiteral("unexpected reply ") + reply.value.toString();
    if (reply.isNotImplemented()) return QStringLiteral("MissingPluginException(no implementation found)");
    return QStringLiteral("PlatformException(%1, %2, %3)")
        .arg(reply.code, reply.message, reply.details.isValid() ? reply.details.toString() : QStringLiteral("null"));
}

bool isLocalPath(const QString& text) {
    const QUrl url(text);
    return (url.isValid() && url.scheme() == QLatin1String("file")) || QDir::isAbsolutePath(text);
}

bool isSet(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// The host answers UNAVAILABLE with {"cause": "unreachable", "reason": ...} when there was no way
// to the catalogue at all (offline); the reason, then.
std::optional<QString> unreachableReason(const MethodReply& reply) {
    // Other errors give no reason here, so the caller treats them as failures of that one entry,
    // with a message and a cooldown.
    if (!reply.isError() || reply.details.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap details = reply.details.toMap();
    if (details.value(QStringLiteral("cause")).toString() != QLatin1String("unreachable")) return std::nullopt;
    // Without a "reason" this is an empty text but still a value, so callers test whether it is
    // there, not what it says.
    return details.value(QStringLiteral("reason")).toString();
}

}  // namespace

// Suspends every time and leaves the coroutine's handle in pendingFetches_, where enqueueFetch
// takes it from the front: look-ups get their slots in the order they came.
struct ArtworkService::SlotAwaiter {
    ArtworkService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { service->pendingFetches_.push_back(waiting); }
    void await_resume() const noexcept {}
};

// Parks a look-up while another one's authorization request is under way;
// ensureAppleMusicAuthorization resumes all of them together once the answer is in.
struct ArtworkService::AuthorizationAwaiter {
    ArtworkService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { service->authorizationWaiters_.push_back(waiting); }
    void await_resume() const noexcept {}
};

QString ArtworkService::configuredCatalogueBase() { return appSetting(kCatalogueBaseSetting, QString()); }

ArtworkService::ArtworkService(const channel::MethodChannel& channel, QString supportDirectory, Clock clock,
                               CatalogueBase catalogueBase, QObject* parent)
    : QObject(parent),
      channel_(channel),
      supportDirectory_(std::move(supportDirectory)),
      clock_(std::move(clock)),
      catalogueBase_(std::move(catalogueBase)),
      writer_([](const QString& path, const QString& reason) {
          consolePrint(QStringLiteral("Failed to save the artwork index ") + path + QStringLiteral(": ") + reason);
      }) {
    const QString dir = supportDirectory_ + QStringLiteral("/artwork_cache");
    artworkFile_ = dir + QStringLiteral("/artworks.json");
    artistFile_ = dir + QStringLiteral("/artistImages.json");
    embeddedDir_ = dir + QStringLiteral("/embedded");
    for (QTimer* timer : {&artworkSaveTimer_, &artistSaveTimer_}) {
        timer->setSingleShot(true);
        timer->setInterval(kSaveDelay);
    }
    // Each map has a timer of its own, so a new artist image does not cause the album index to be
    // written as well.
    connect(&artworkSaveTimer_, &QTimer::timeout, this, [this] { save(artworks_, artworkFile_); });
    connect(&artistSaveTimer_, &QTimer::timeout, this, [this] { save(artistImages_, artistFile_); });
}

// A save still waiting for its timer would be lost with the object, so it is written here.
ArtworkService::~ArtworkService() { flush(); }

QCoro::Task<> ArtworkService::init() {
    QPointer<ArtworkService> self(this);
    // mkpath creates the parents too, so this also makes the folder for the two index files. A
    // failure is only reported: pictures can still be looked up and kept in memory.
    if (!QDir().mkpath(embeddedDir_))
        consolePrint(QStringLiteral("Could not create the artwork folder ") + embeddedDir_);
    // Built apart from the co_await: GCC 12 destroys temporaries of an awaited expression twice.
    QFuture<std::pair<IndexRead, IndexRead>> reading = QtConcurrent::run(&readIndexes, artworkFile_, artistFile_);
    const std::pair<IndexRead, IndexRead> reads = co_await reading;
    if (!self) co_return;
    const QString base = catalogueBase_();
    loadIndex(reads.first, artworks_, base);
    loadIndex(reads.second, artistImages_, base);
}

// Does one look-up at a time, waiting for each, so a walk takes at most one slot of enqueueFetch
// and several walks can share the limit. An exception or a changed list ends the walk early, and
// what was counted up to then is still returned.
QCoro::Task<ArtworkWalkOutcome> ArtworkService::walkLookUps(std::size_t count, std::function<bool()> changed,
                                                            LookUpAt lookUpAt, int batch,
                                                            std::chrono::milliseconds pause, QString changedError,
                                                            QString failure, std::function<void()> onProgress) {
    QPointer<ArtworkService> self(this);
    ArtworkWalkOutcome outcome;
    try {
        int counted = 0;
        for (std::size_t at = 0; at < count; ++at) {
            if (changed()) throw std::runtime_error(changedError.toStdString());
            std::optional<LookUp> lookUp = lookUpAt(at);
            // An entry that needs no look-up is passed over without counting towards progress or
            // the pause.
            if (!lookUp) continue;
            auto fetching = enqueueFetch(std::move(*lookUp));
            const LookUpEnd end = co_await std::move(fetching);
            if (!self) co_return outcome;
            // Adds 1 only when the host was really asked; an answer from the map or a key in
            // cooldown adds 0 but still counts as progress.
            outcome.lookUps += end.sent;
            if (end.unreachable) {
                ++outcome.unreachable;
                outcome.reason = *end.unreachable;
            }
            ++counted;
            if (onProgress) onProgress();
            // With a batch of 10 the walk rests after the 10th, 20th and 30th counted entry, which
            // spreads the requests out.
            if (counted % batch == 0) {
                auto pausing = QCoro::sleepFor(pause);
                co_await std::move(pausing);
            }
            if (!self) co_return outcome;
        }
        // Catches a change made during the last look-up or the pause after it, which the test at
        // the top of the loop no longer sees.
        if (changed()) throw std::runtime_error(changedError.toStdString());
    } catch (const std::exception& e) {
        consolePrint(failure + QString::fromUtf8(e.what()));
    }
    // Offline every look-up fails alike: one line for the walk, not one per entry.
    if (outcome.unreachable > 0)
        consolePrint(failure + QStringLiteral("no connection to the catalogue for %1 of %2 look-ups (%3)")
                                   .arg(outcome.unreachable)
                                   .arg(outcome.lookUps)
                                   .arg(outcome.reason));
    co_return outcome;
}

QCoro::Task<ArtworkWalkOutcome> ArtworkService::walkAlbumsArtwork(std::shared_ptr<const AlbumList> albums,
                                                                  std::function<void()> onProgress) {
    // The entries as they are now: the library sorts and rebuilds its list in place while the walk
    // waits for answers, and walking that list by position asked some albums twice and others never.
    auto entries = std::make_shared<const AlbumList>(*albums);
    // Only the length is watched: sorting the list in place keeps it and the walk goes on, while
    // an added or removed album ends the walk.
    const std::size_t length = albums->size();
    return walkLookUps(
        entries->size(), [albums, length] { return albums->size() != length; },
        [this, entries](std::size_t at) -> std::optional<LookUp> {
            const AlbumPtr album = (*entries)[at];
            // Read when the walk gets here, not when the snapshot was taken: the entries are
            // shared, so a picture set in the meantime saves a request.
            if (!album || isSet(album->albumArt)) return std::nullopt;
            // Nothing is asked yet; enqueueFetch calls this once it has a slot.
            return [this, album] { return fetchAlbumArtwork(album); };
        },
        10, std::chrono::milliseconds(150), QStringLiteral("the album list changed during the walk"),
        QStringLiteral("Error fetching album artwork: "), std::move(onProgress));
}

QCoro::Task<> ArtworkService::fetchAlbumsArtwork(std::shared_ptr<const AlbumList> albums,
                                                 std::function<void()> onProgress) {
    // The same walk for callers that do not need its counts.
    auto walking = walkAlbumsArtwork(std::move(albums), std::move(onProgress));
    co_await std::move(walking);
}

QCoro::Task<> ArtworkService::fetchArtistImages(std::shared_ptr<const ArtistList> artists,
                                                std::function<void()> onProgress) {
    // A snapshot for the same reason as with the albums: the walk must not depend on the order of
    // a list that can change while it waits.
    auto entries = std::make_shared<const ArtistList>(*artists);
    const std::size_t length = artists->size();
    auto walking = walkLookUps(
        entries->size(), [artists, length] { return artists->size() != length; },
        [this, entries](std::size_t at) -> std::optional<LookUp> {
            const ArtistPtr artist = (*entries)[at];
            if (!artist || isSet(artist->imageUrl)) return std::nullopt;
            return [this, artist] { return fetchArtistImage(artist); };
        },
        15, std::chrono::milliseconds(250), QStringLiteral("the artist list changed during the walk"),
        QStringLiteral("Error fetching artist images: "), std::move(onProgress));
    co_await std::move(walking);
}

// Runs `task` as soon as fewer than kMaxActiveFetches look-ups are active, and passes the slot on
// when it ends. activeFetches_ is raised before a look-up starts and lowered once after it,
// whether it succeeded or threw.
QCoro::Task<ArtworkService::LookUpEnd> ArtworkService::enqueueFetch(LookUp task) {
    QPointer<ArtworkService> self(this);
    if (activeFetches_ < kMaxActiveFetches) {
        ++activeFetches_;
    } else {
        // Resumed by a finishing look-up, which has already counted this one as active.
        SlotAwaiter slot{this};
        co_await slot;
    }
    // An exception is held back until the slot has been given up; let through at once, each
    // failing look-up would lower the limit for good and waiting ones might never be resumed.
    std::exception_ptr error;
    LookUpEnd end;
    try {
        auto running = task();
        end = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return end;
    --activeFetches_;
    if (!pendingFetches_.empty() && activeFetches_ < kMaxActiveFetches) {
        const std::coroutine_handle<> next = pendingFetches_.front();
        pendingFetches_.pop_front();
        // Counted before it is resumed, because resume() runs the waiting look-up right here until
        // it suspends again. With a limit of 4 the count goes from 4 to 3 and back to 4, so a call
        // made meanwhile sees no free slot.
        ++activeFetches_;
        next.resume();
    }
    // Only locals are used from here on, as the resumed look-up may have run code that deleted the
    // service.
    if (error) std::rethrow_exception(error);
    co_return end;
}

// Holds a fresh answer to the same address rule that loadIndex applies to stored ones, so an
// address left out at start-up does not come back through the host.
std::optional<QString> ArtworkService::pictureIn(const MethodReply& reply) const {
    if (!reply.isSuccess() || reply.value.typeId() != QMetaType::QString) return std::nullopt;
    const QString address = reply.value.toString();
    if (!isAllowedPictureAddress(QUrl(address), catalogueBase_())) return std::nullopt;
    return address;
}

// Sets the album's picture from the map or from the host. LookUpEnd{} means the host was not
// asked; a first value of true means it was, which walkLookUps adds to its count.
QCoro::Task<ArtworkService::LookUpEnd> ArtworkService::fetchAlbumArtwork(AlbumPtr album) {
    if (album->albumName.isEmpty()) co_return LookUpEnd{};
    const QString key = albumKey(album->albumName, album->artistNames);
    // Comes before the cooldown and the authorization, so a known picture is given even when the
    // host may not be asked.
    if (const QString* stored = artworks_.find(key)) {
        album->albumArt = *stored;
        co_return LookUpEnd{};
    }
    if (isInCooldown(key)) co_return LookUpEnd{};
    QPointer<ArtworkService> self(this);
    auto authorizing = ensureAppleMusicAuthorization();
    const bool authorized = co_await std::move(authorizing);
    // A refused authorization puts no cooldown on the key, since it says nothing about this album.
    if (!self || !authorized) co_return LookUpEnd{};
    QVariantMap args;
    args.insert(kAlbumNameKey, album->albumName);
    args.insert(kArtistNameKey, album->artistNames);
    auto asking = channel_.call(kFetchAlbumArtwork, args);
    const MethodReply reply = co_await asking;
    if (!self) co_return LookUpEnd{true, {}};
    // Not printed nor cooled down: the walk reports it once, and a retry once online asks again.
    if (std::optional<QString> reason = unreachableReason(reply)) co_return LookUpEnd{true, std::move(reason)};
    if (reply.isSuccess() && !reply.value.isValid()) co_return LookUpEnd{true, {}};  // no match: asked again next walk
    // An offline host and an empty answer have been dealt with above, so this is a real error or a
    // value of the wrong type. Only this case starts a cooldown.
    if (!reply.isSuccess() || reply.value.typeId() != QMetaType::QString) {
        consolePrint(QStringLiteral("Error fetching album artwork (Linux): ") + describe(reply));
        markFailure(key);
        co_return LookUpEnd{true, {}};
    }
    const std::optional<QString> artwork = pictureIn(reply);
    if (!artwork) co_return LookUpEnd{true, {}};  // counts as no match
    artworks_.insert(key, *artwork);
    // Set together with the map entry, so the album shows its picture now and later look-ups for
    // the same key need no request.
    album->albumArt = *artwork;
    artworks_.pruneTo(kMaxEntries);
    scheduleSave(artworkSaveTimer_);
    co_return LookUpEnd{true, {}};
}

// Goes through the same steps as fetchAlbumArtwork, with the artist's name alone as the key;
// getSongArtwork later looks for it by a song's first artist.
QCoro::Task<ArtworkService::LookUpEnd> ArtworkService::fetchArtistImage(ArtistPtr artist) {
    if (artist->name.isEmpty()) co_return LookUpEnd{};
    const QString key = artist->name;
    if (const QString* stored = artistImages_.find(key)) {
        artist->imageUrl = *stored;
        co_return LookUpEnd{};
    }
    if (isInCooldown(key)) co_return LookUpEnd{};
    QPointer<ArtworkService> self(this);
    auto authorizing = ensureAppleMusicAuthorization();
    const bool authorized = co_await std::move(authorizing);
    if (!self || !authorized) co_return LookUpEnd{};
    QVariantMap args;
    args.insert(kArtistNameKey, key);
    auto asking = channel_.call(kFetchArtistImages, args);
    const MethodReply reply = co_await asking;
    if (!self) co_return LookUpEnd{true, {}};
    // No cooldown when offline, so the next walk can ask for this artist again at once.
    if (std::optional<QString> reason = unreachableReason(reply)) co_return LookUpEnd{true, std::move(reason)};
    if (reply.isSuccess() && !reply.value.isValid()) co_return LookUpEnd{true, {}};
    if (!reply.isSuccess() || reply.value.typeId() != QMetaType::QString) {
        consolePrint(QStringLiteral("Error fetching artist images (Linux): ") + describe(reply));
        // Keeps the walks that follow from repeating a request that just failed, until the
        // cooldown has passed.
        markFailure(key);
        co_return LookUpEnd{true, {}};
    }
    const std::optional<QString> image = pictureIn(reply);
    if (!image) co_return LookUpEnd{true, {}};
    artistImages_.insert(key, *image);
    artist->imageUrl = *image;
    artistImages_.pruneTo(kMaxEntries);
    scheduleSave(artistSaveTimer_);
    co_return LookUpEnd{true, {}};
}

// Asks the host once in the service's life. A failed request also counts as answered, so it is not
// repeated for every album.
QCoro::Task<bool> ArtworkService::ensureAppleMusicAuthorization() {
    QPointer<ArtworkService> self(this);
    if (authorizationAnswered_) co_return authorized_;
    if (authorizationRequested_) {
        // Asked by a look-up of another walk started in the same turn: all go by its answer.
        // Answering "no" meanwhile let that walk pass over its first albums unasked.
        AuthorizationAwaiter answer{this};
        co_await answer;
        co_return !self.isNull() && authorized_;
    }
    // Set before the wait, so a look-up that comes in meanwhile joins the waiters and does not
    // send a second request.
    authorizationRequested_ = true;
    auto asking = channel_.call(kRequestMusicAuthorization);
    const MethodReply reply = co_await asking;
    if (!self) co_return false;
    if (!reply.isSuccess()) {
        consolePrint(QStringLiteral("Error requesting Apple Music authorization: ") + describe(reply));
    } else {
        // Only a true of type bool grants access; any other value counts as a no.
        authorized_ = reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
    }
    // Set before the waiters are resumed, so look-ups that they start straight away take the
    // stored answer.
    authorizationAnswered_ = true;
    // Copied because a resumed waiter may delete the service, after which authorized_ could not be
    // read.
    const bool answer = authorized_;
    std::vector<std::coroutine_handle<>> waiting;
    // Moved into a local so that the loop does not run over a member that a resumed coroutine
    // could change or destroy.
    waiting.swap(authorizationWaiters_);
    for (const std::coroutine_handle<> h : waiting) h.resume();
    co_return answer;
}

void ArtworkService::markFailure(const QString& key) { failedUntil_.insert(key, clock_().addSecs(kCooldown.count())); }

bool ArtworkService::isInCooldown(const QString& key) {
    const auto it = failedUntil_.constFind(key);
    if (it == failedUntil_.cend()) return false;
    // The end itself still belongs to the cooldown: were kCooldown 60, a failure at 12:00:00 would
    // block the key up to and including 12:01:00.
    if (clock_() > *it) {
        // An expired entry is removed when it is asked about, so the key counts as never failed
        // until it fails again.
        failedUntil_.erase(it);
        return false;
    }
    return true;
}

// Starting a running timer begins its delay anew, so pictures that arrive in quick succession are
// written once, kSaveDelay after the last of them.
void ArtworkService::scheduleSave(QTimer& timer) { timer.start(); }

void ArtworkService::save(const OrderedTextMap& map, const QString& path) {
    Json doc = Json::object();
    for (const auto& [key, value] : map.entries()) doc[key.toStdString()] = value.toStdString();
    // By default dump throws on text that is not valid UTF-8; with `replace` one odd name cannot
    // stop the whole index from being saved.
    writer_.write(path, QByteArray::fromStdString(doc.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void ArtworkService::flush() {
    // An active timer means changes not yet written, so an index without any is left alone. The
    // timer is stopped first, or it would save the same map again.
    if (artworkSaveTimer_.isActive()) {
        artworkSaveTimer_.stop();
        save(artworks_, artworkFile_);
    }
    if (artistSaveTimer_.isActive()) {
        artistSaveTimer_.stop();
        save(artistImages_, artistFile_);
    }
    // Comes last so that it also covers the writes handed over just above.
    writer_.flush();
}

// Answers from the maps alone, without asking the host: first the picture of the song's album,
// then that of its first artist.
std::optional<QString> ArtworkService::getSongArtwork(const Song& song) const {
    if (!song.artistNames) return std::nullopt;
    QString primary;
    // Takes the first part that is not blank: ", Ann , Bob" splits into "", "Ann" and "Bob" and
    // gives "Ann".
    for (const QString& part : song.artistNames->split(QLatin1Char(','))) {
        primary = part.trimmed();
        if (!primary.isEmpty()) break;
    }
    // Only when every part was blank: " , " gives ",".
    if (primary.isEmpty()) primary = song.artistNames->trimmed();
    if (song.albumName) {
        if (const QString* artwork = artworks_.find(albumKey(song.albumName->trimmed(), primary))) return *artwork;
    }
    // Reached by a song without an album as well as by one whose album has no stored picture.
    if (const QString* image = artistImages_.find(primary)) return *image;
    return std::nullopt;
}

QString ArtworkService::refreshSongArtwork(Song& song) const {
    const std::optional<QString> found = getSongArtwork(song);
    // When nothing is found the song keeps the picture it has. The change is made in memory only;
    // nothing is saved here.
    if (found && found != song.imageUrl) song.imageUrl = found;
    return song.imageUrl.value_or(QString());
}

QString ArtworkService::embeddedFilePath(const QString& key) const {
    // A hash of the whole key: a name cut from the key let two long keys share one picture.
    const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    // SHA-256 in hex is 64 characters from 0-9 and a-f, so long names, or names with a slash in
    // them, still give a valid file name.
    return embeddedDir_ + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".art");
}

QCoro::Task<std::optional<QString>> ArtworkService::registerEmbeddedAlbumArt(QString albumName, QString artistName,
                                                                             QByteArray bytes) {
    if (albumName.isEmpty() || artistName.isEmpty()) co_return std::nullopt;
    const QString key = albumKey(albumName, artistName);
    // A web address stored for this album does not end the call below: the embedded picture takes
    // its place. A local file outside the embedded folder is kept.
    const QString path = embeddedFilePath(key);
    // A picture stored under an older, shared name is written again under the key's own.
    if (const QString* stored = artworks_.find(key);
        stored && isLocalPath(*stored) && (*stored == path || !stored->startsWith(embeddedDir_ + QLatin1Char('/'))))
        co_return *stored;
    QPointer<ArtworkService> self(this);
    QCoro::Task<bool> writing = writeEmbeddedFile(path, std::move(bytes));
    const bool written = co_await std::move(writing);
    if (!self || !written) co_return std::nullopt;
    // Entered only after the file is written, so the index does not name a picture that failed to
    // be stored.
    artworks_.insert(key, path);
    artworks_.pruneTo(kMaxEntries);
    scheduleSave(artworkSaveTimer_);
    co_return path;
}

// Calls for the same path share one write: the first starts it, and those that come before it ends
// wait for the same future while their own bytes go unused.
QCoro::Task<bool> ArtworkService::writeEmbeddedFile(QString path, QByteArray bytes) {
    QPointer<ArtworkService> self(this);
    // A path without a running write gives a default future, which is not valid.
    QFuture<QString> writing = embeddedWrites_.value(path);
    if (!writing.isValid()) {
        if (QFile::exists(path)) co_return true;  // shared with an earlier key: not rewritten
        // Written whole under a temporary name, so a crash never leaves a cut picture behind.
        writing = QtConcurrent::run([path, bytes]() -> QString {
            // A failure travels back as text and an empty text means success, so waiting for the
            // future does not throw on a failed write.
            try {
                replaceFileAtomically(path, bytes);
                return {};
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        });
        // Entered before the wait, so another call for this path finds the running write and does
        // not start a second one on the same file.
        embeddedWrites_.insert(path, writing);
    }
    const QString error = co_await writing;
    if (!self) co_return false;
    // Removed after a failure too, so that the next call for this path tries again and does not
    // get the old error.
    embeddedWrites_.remove(path);
    if (!error.isEmpty()) {
        consolePrint(QStringLiteral("Failed to store embedded album art: ") + error);
        co_return false;
    }
    co_return true;
}

}  // namespace harmora::app
