/*
 * Holds what a media session shows and forwards play and pause to the player. Both set the
 * session's state and announce it before they await the player. The single handler is made on
 * first use and at once writes the default artwork, which setMediaItem() falls back on for songs
 * without a picture.
 */
#include "integration/audio_handler.h"

#include "platform/app_directories.h"
#include "platform/console.h"
#include "providers/player_provider.h"
#include "utilities/constants.h"
#include "services/guard.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace harmora::app {
namespace {
// A function-local static is built on the first call, so the order of static initialisation across
// files does not matter. After resetForTesting() empties it, the next i() makes a new handler.
std::unique_ptr<MyAudioHandler>& instance() {
    static std::unique_ptr<MyAudioHandler> h;
    return h;
}

// The player below reaches the session through this, made on first use as before.
[[maybe_unused]] const bool registered = [] {
    PlayerProviderLinux::setMediaSessionSource([]() -> MediaSession* { return MyAudioHandler::i(); });
    return true;
}();
}  // namespace

MyAudioHandler* MyAudioHandler::i() {
    if (!instance()) instance().reset(new MyAudioHandler);
    return instance().get();
}

MyAudioHandler* MyAudioHandler::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine would take ownership of the returned singleton and delete the
    // instance that C++ code still uses.
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

void MyAudioHandler::resetForTesting() { instance().reset(); }

MyAudioHandler::MyAudioHandler() { launch(loadDefaultImage()); }
MyAudioHandler::~MyAudioHandler() = default;

QCoro::Task<> MyAudioHandler::loadDefaultImage() {
    QFile asset(QStringLiteral(":/Harmora/App/") + Constants::logoPath());
    if (!asset.open(QIODevice::ReadOnly)) {
        consolePrint(QStringLiteral("Failed to load the default artwork: ") + asset.errorString());
        co_return;
    }
    const QString dir = documentsDirectory();
    QDir().mkpath(dir);
    // QSaveFile writes to a temporary file until commit(), so a failed write leaves an earlier
    // logo.png as it was.
    QSaveFile out(dir + QStringLiteral("/logo.png"));
    if (!out.open(QIODevice::WriteOnly) || out.write(asset.readAll()) < 0 || !out.commit()) {
        consolePrint(QStringLiteral("Failed to write the default artwork: ") + out.errorString());
        co_return;
    }
    // Set after the commit, so a non-empty address names a completely written file.
    defaultArtUri_ = QUrl::fromLocalFile(out.fileName());
    emit defaultArtWritten();
}

void MyAudioHandler::setMediaItem() {
    PlayerProviderLinux* player = PlayerProvider::i();
    if (!player->currentSong) return;
    const Song& s = *player->currentSong;
    QVariantMap item{
        {QStringLiteral("id"), s.path}, {QStringLiteral("title"), s.trackName}, {QStringLiteral("playable"), true}};
    // A missing value goes in as an invalid variant, so the key is there for every song. A
    // duration below 1 counts as missing.
    item.insert(QStringLiteral("album"), s.albumName ? QVariant(*s.albumName) : QVariant());
    item.insert(QStringLiteral("artist"),
                s.artistNames && *s.artistNames != QLatin1String("<unknown>") ? QVariant(*s.artistNames) : QVariant());
    item.insert(QStringLiteral("duration"),
                s.trackDuration && *s.trackDuration >= 1 ? QVariant(double(*s.trackDuration)) : QVariant());
    item.insert(QStringLiteral("artUri"), s.imageUrl ? QVariant(QUrl(*s.imageUrl)) : QVariant(defaultArtUri_));
    mediaItem_ = item;
    emit mediaItemChanged();
}

QCoro::Task<> MyAudioHandler::play() {
    // The item is refreshed before the state is announced, so a listener to the playback change
    // reads the current song.
    setMediaItem();
    controls_ = {QStringLiteral("Previous"), QStringLiteral("Pause"), QStringLiteral("Next")};
    playing_ = true;
    processingState_ = QStringLiteral("ready");
    emit playbackStateChanged();
    co_await PlayerProvider::i()->play();
}

QCoro::Task<> MyAudioHandler::pause() {
    controls_ = {QStringLiteral("Previous"), QStringLiteral("Play"), QStringLiteral("Next")};
    playing_ = false;
    emit playbackStateChanged();
    co_await PlayerProvider::i()->pause();
}

}  // namespace harmora::app
