/*
 * Turns an album or artist name into a picture address through one search request. Both public
 * look-ups go through firstHit(), which checks the settings, waits for a rate-limit slot, sends
 * the request and unpacks the reply; pictureAddress() then vets and resizes the address found.
 * Failures leave as exceptions, while a search without a hit travels as an empty object. The
 * look-ups are coroutines that can outlast the catalogue, so members may be touched after a
 * suspension only once the guards in firstHit() have passed.
 */
#include "deezer_catalogue.h"

#include "platform/console.h"
#include "platform/web_addresses.h"

#include "harmora_version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <coroutine>
#include <memory>
#include <utility>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace harmora::host::catalogue {

namespace {

[[noreturn]] void fail(const QString& why) { throw CatalogueError(why.toStdString()); }

// Accepts an absolute http or https address with a host. A query or fragment is refused because
// searchUrl() appends a path and sets its own query.
std::optional<QUrl> checkedBase(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return std::nullopt;
    if (url.hasQuery() || url.hasFragment()) return std::nullopt;
    return url;
}

// The search address. The term is percent-encoded as a whole, so "&", "+", "#" or "/" in a name
// stay part of the term instead of changing the request.
QUrl searchUrl(QUrl base, const QString& kind, const QString& term) {
    // Trailing slashes go first, so "/api/" and "/api" both give "/api/search/album" without a
    // double slash.
    QString path = base.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    base.setPath(path + QStringLiteral("/search/") + kind);
    // The term "AC/DC & co" goes out as q=AC%2FDC%20%26%20co&limit=1.
    base.setQuery(
        QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(term)) + QStringLiteral("&limit=1"),
        QUrl::StrictMode);
    return base;
}

// No way to the catalogue at all, as when offline; "no route" and "network unreachable" come as
// the unknown network error.
bool isUnreachable(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// Text that parses but holds, say, an array has no parse error to quote, hence the second wording.
QString malformed(const QJsonParseError& error) {
    return QStringLiteral("malformed reply: ") +
           (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object"));
}

// Resumes when the reply finishes, or when it is destroyed unfinished (the catalogue closing), so a
// look-up never waits for good.
struct ReplyEnd {
    QNetworkReply* reply;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) const {
        // Both signals can fire for one reply, and resuming a coroutine twice is undefined
        // behaviour. Each connection holds its own copy of the lambda, so the flag is shared
        // between them through the pointer.
        auto woken = std::make_shared<bool>(false);
        auto wake = [waiting, woken] {
            if (std::exchange(*woken, true)) return;
            waiting.resume();
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, wake);
        QObject::connect(reply, &QObject::destroyed, wake);
    }
    // Gives no result and leaves the reply alone, since it may be gone by now; the awaiting code
    // must check its own guarded pointer.
    void await_resume() const noexcept {}
};

}  // namespace

DeezerCatalogue::DeezerCatalogue(SettingsSource settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    // Redirects are followed, but not from https down to http.
    network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QString DeezerCatalogue::userAgent() {
    return QStringLiteral("Harmora/%1 (desktop music player; artwork look-ups)").arg(QStringLiteral(HARMORA_VERSION));
}

bool DeezerCatalogue::authorize() {
    const CatalogueSettings s = settings_();
    if (s.baseUrl.isEmpty()) {
        consolePrint(QStringLiteral("Missing catalogue base address in settings"));
        return false;
    }
    if (!checkedBase(s.baseUrl)) {
        consolePrint(QStringLiteral("Invalid catalogue base address in settings: ") + s.baseUrl);
        return false;
    }
    consolePrint(s.enabled ? QStringLiteral("Authorized") : QStringLiteral("Not authorized"));
    return s.enabled;
}

QCoro::Task<std::optional<QUrl>> DeezerCatalogue::albumArtwork(QString albumName, QString artistName) {
    QCoro::Task<QJsonObject> search = firstHit(QStringLiteral("album"), albumName + QLatin1Char(' ') + artistName);
    const QJsonObject hit = co_await std::move(search);
    // firstHit() throws when the catalogue closes during the look-up, so this line and its use of
    // settings_ are reached only while the object lives.
    co_return pictureAddress(hit.value(QStringLiteral("cover_xl")), settings_().baseUrl);
}

QCoro::Task<std::optional<QUrl>> DeezerCatalogue::artistImage(QString artistName) {
    QCoro::Task<QJsonObject> search = firstHit(QStringLiteral("artist"), artistName);
    const QJsonObject hit = co_await std::move(search);
    co_return pictureAddress(hit.value(QStringLiteral("picture_xl")), settings_().baseUrl);
}

std::optional<QUrl> DeezerCatalogue::pictureAddress(const QJsonValue& picture, const QString& catalogueBase) {
    if (!picture.isString()) return std::nullopt;
    QUrl url(picture.toString(), QUrl::StrictMode);
    // Only web images, and none on this machine or its network: a catalogue answer must never
    // point the views at a local file or a local service.
    if (!isAllowedPictureAddress(url, catalogueBase)) return std::nullopt;
    QString path = url.path();
    // Items without a picture carry an address with an empty image id (".../artist//1000x1000-...").
    if (path.contains(QStringLiteral("//"))) return std::nullopt;
    static const QRegularExpression size(QStringLiteral("/(\\d+)x(\\d+)(-[^/]*)?$"));
    const QRegularExpressionMatch m = size.match(path);
    if (m.hasMatch()) {
        // Replaces just the span from the first number to the second: "/1000x1000-80.jpg" becomes
        // "/480x480-80.jpg", keeping the suffix. A path without a size is returned as it came.
        path.replace(m.capturedStart(1), m.capturedEnd(2) - m.capturedStart(1), QStringLiteral("480x480"));
        url.setPath(path);
    }
    return url;
}

// The parameters are taken by value because the coroutine keeps using them after the caller's
// temporaries are gone.
QCoro::Task<QJsonObject> DeezerCatalogue::firstHit(QString kind, QString term) {
    QPointer<DeezerCatalogue> self(this);
    // One snapshot serves the whole request, so a settings change during the wait cannot mix an
    // old address with a new timeout.
    const CatalogueSettings s = settings_();
    if (!s.enabled) fail(QStringLiteral("catalogue look-ups are turned off in the settings"));
    const std::optional<QUrl> base = checkedBase(s.baseUrl);
    if (!base) fail(QStringLiteral("no usable catalogue base address in the settings"));
    const QUrl url = searchUrl(*base, kind, term);

    // The slot is booked before sleeping, so look-ups started together queue behind each other
    // instead of all waking at once.
    if (const auto wait = limiter_.reserve(url.host(), s.requestsPerSecond); wait.count() > 0) {
        co_await QCoro::sleepFor(wait);
        if (!self) fail(QStringLiteral("the catalogue was closed"));
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setRawHeader("Accept", "application/json");
    // Guarded: the reply goes with the catalogue when the window closes during the look-up.
    const QPointer<QNetworkReply> reply = network_.get(request);
    // Runs on each way out, exceptions included. Deletion is deferred because the coroutine may be
    // running inside one of the reply's own signals.
    const auto release = qScopeGuard([reply] {
        if (reply) reply->deleteLater();
    });

    // Holds the reason for an abort made here. It must be set before abort(), which emits
    // finished() and can resume the look-up before returning.
    auto why = std::make_shared<QString>();
    // With the reply as context, the timer's callback is dropped once the reply is destroyed.
    QTimer::singleShot(s.timeoutMs, reply.data(), [reply, why, ms = s.timeoutMs] {
        *why = QStringLiteral("no answer within %1 ms").arg(ms);
        reply->abort();
    });
    connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), [reply, why](qint64 received, qint64) {
        // Stops an oversized download early; a reply that has already finished is left to the size
        // check after readAll().
        if (received <= kMaxReplyBytes || reply->isFinished()) return;
        *why = QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes);
        reply->abort();
    });
    co_await ReplyEnd{reply.data()};
    // Both checks are needed. When the catalogue is destroyed, its network_ member deletes the
    // reply first, which resumes this coroutine while self is still set but reply is already null.
    if (!self || !reply) fail(QStringLiteral("the catalogue was closed"));

    // Comes before the error checks, as an aborted reply would otherwise report only that it was
    // cancelled.
    if (!why->isEmpty()) fail(*why);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested ahead of reply->error(), because Qt also reports these statuses as network errors and
    // the 429 pause would be skipped. The status is invalid when no HTTP response arrived.
    if (status.isValid() && status.toInt() >= 400) {
        if (status.toInt() == 429) limiter_.backOff(url.host(), std::chrono::seconds(5));
        fail(QStringLiteral("HTTP %1 %2")
                 .arg(status.toInt())
                 .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The subtype lets callers tell being offline from other failures, while a handler for
        // CatalogueError still catches it.
        if (isUnreachable(reply->error())) throw CatalogueUnreachable(reply->errorString().toStdString());
        fail(reply->errorString());
    }

    const QByteArray body = reply->readAll();
    if (body.size() > kMaxReplyBytes) fail(QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) fail(malformed(parseError));
    const QJsonObject root = doc.object();
    // Errors, the rate limit among them, come as a normal answer holding an "error" object.
    if (const QJsonValue error = root.value(QStringLiteral("error")); !error.isUndefined()) {
        const QJsonObject e = error.toObject();
        // A missing or non-numeric code becomes -1, and an "error" that is not an object reads as
        // an empty one, so the look-up still fails.
        const int code = e.value(QStringLiteral("code")).toInt(-1);
        if (code == 4) limiter_.backOff(url.host(), std::chrono::seconds(5));  // "Quota limit exceeded"
        fail(QStringLiteral("catalogue error %1: %2").arg(code).arg(e.value(QStringLiteral("message")).toString()));
    }
    const QJsonValue data = root.value(QStringLiteral("data"));
    if (!data.isArray()) fail(QStringLiteral("malformed reply: no result list"));
    const QJsonArray hits = data.toArray();
    // In the empty object the picture key is undefined, which pictureAddress() turns into nothing
    // rather than an error.
    if (hits.isEmpty()) co_return QJsonObject();
    if (!hits.first().isObject()) fail(QStringLiteral("malformed reply: a result is not an object"));
    co_return hits.first().toObject();
}

}  // namespace harmora::host::catalogue
