// The catalogue methods of the player channel: argument checks, replies and console lines; the
// look-ups themselves are the catalogue provider's. A look-up that found no way to the catalogue
// answers UNAVAILABLE with the details {"cause": "unreachable", "reason": <the network's reason>}.
#include "main_window.h"

#include "platform/console.h"

#include <QPointer>

namespace harmora::host {

using channel::MethodCall;
using channel::MethodResult;

namespace {

// Yields nothing unless the arguments are a map with a text under `key`. An empty text counts as
// present and goes on to the catalogue.
std::optional<QString> textArgument(const QVariant& args, const char* key) {
    if (args.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = args.toMap();
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.cend() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}

// Started and left running; it answers `result` once the look-up ends.
QCoro::Task<> answerLookUp(QPointer<MainWindow> window, QCoro::Task<std::optional<QUrl>> lookUp, MethodResult result,
                           QString failureLine, QString failureMessage) {
    // The parameters are held by value because the handler that started this has returned by the
    // time the look-up ends; references to its locals would dangle.
    std::optional<QUrl> url;
    try {
        // A failure inside the look-up comes out at this co_await, so the handlers below cover the
        // whole of it.
        url = co_await std::move(lookUp);
    } catch (const catalogue::CatalogueUnreachable& e) {
        // Not printed: offline, every look-up of a walk fails alike, and the app says so once.
        if (!window) co_return;
        // Code and message match the other failure's; only the details let the app recognise an
        // unreachable catalogue.
        result.error(QStringLiteral("UNAVAILABLE"), failureMessage,
                     QVariantMap{{QStringLiteral("cause"), QStringLiteral("unreachable")},
                                 {QStringLiteral("reason"), QString::fromUtf8(e.what())}});
        co_return;
    } catch (const std::exception& e) {
        // Tested after the wait, since the window may have closed meanwhile; then there is neither
        // a console line nor a reply.
        if (!window) co_return;
        consolePrint(failureLine + QString::fromUtf8(e.what()));
        result.error(QStringLiteral("UNAVAILABLE"), failureMessage);
        co_return;
    }
    if (!window) co_return;
    // Finding no picture is a success with a null value, not an error. A found address is sent
    // percent-encoded, a space as %20.
    result.success(url ? QVariant(url->toString(QUrl::FullyEncoded)) : QVariant());
}

}  // namespace

// True means the name belongs here, even when the arguments were refused, because the handler sees
// to the reply. False lets dispatch try the exports.
bool MainWindow::handleCatalogueCall(const MethodCall& call, const MethodResult& result) {
    const QString& m = call.method;
    if (m == QLatin1String("requestMusicAuthorization")) requestMusicAuthorization(result);
    else if (m == QLatin1String("fetchAlbumArtwork")) fetchAlbumArtwork(call, result);
    else if (m == QLatin1String("fetchArtistImages")) fetchArtistImages(call, result);
    else return false;
    return true;
}

void MainWindow::requestMusicAuthorization(const MethodResult& result) { result.success(catalogue_->authorize()); }

void MainWindow::fetchAlbumArtwork(const MethodCall& call, const MethodResult& result) {
    const auto albumName = textArgument(call.arguments, "albumName");
    const auto artistName = textArgument(call.arguments, "artistName");
    if (!albumName || !artistName)
        return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing albumName or artistName"));
    // Dropping the task at the end of this function doesn't cancel it: the coroutine runs on and
    // answers `result` later.
    [[maybe_unused]] auto running = answerLookUp(this, fetchAlbumArtworkAsync(*albumName, *artistName), result,
                                                 QStringLiteral("Failed to fetch album artwork: "),
                                                 QStringLiteral("Failed to fetch album artwork"));
}

// Not a coroutine itself: it passes on the provider's task, so the names can be moved straight in.
QCoro::Task<std::optional<QUrl>> MainWindow::fetchAlbumArtworkAsync(QString albumName, QString artistName) {
    return catalogue_->albumArtwork(std::move(albumName), std::move(artistName));
}

void MainWindow::fetchArtistImages(const MethodCall& call, const MethodResult& result) {
    const auto artistName = textArgument(call.arguments, "artistName");
    // Checked before any look-up starts, so a bad call is answered at once and never reaches the
    // catalogue.
    if (!artistName) return result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Missing artistName"));
    [[maybe_unused]] auto running = answerLookUp(this, fetchArtistImagesAsync(*artistName), result,
                                                 QStringLiteral("Failed to fetch artist image: "),
                                                 QStringLiteral("Failed to fetch artist artwork"));
}

QCoro::Task<std::optional<QUrl>> MainWindow::fetchArtistImagesAsync(QString artistName) {
    return catalogue_->artistImage(std::move(artistName));
}

}  // namespace harmora::host
