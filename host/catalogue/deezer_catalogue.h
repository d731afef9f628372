#pragma once
// The catalogue served by Deezer's public search API (no key needed): /search/album and
// /search/artist with limit=1; the first hit's 1000×1000 picture address is turned into the
// 480×480 one, which the image service serves at the same form.
#include "catalogue.h"
#include "catalogue_settings.h"
#include "host_rate_limiter.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>

#include <functional>

namespace harmora::host::catalogue {

class DeezerCatalogue : public QObject, public CatalogueProvider {
    Q_OBJECT
public:
    using SettingsSource = std::function<CatalogueSettings()>;
    // Settings are read for every call, so a changed settings file applies without a restart.
    explicit DeezerCatalogue(SettingsSource settings = &CatalogueSettings::load, QObject* parent = nullptr);

    // Search replies are a few kilobytes; anything past this is not a search reply.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;
    static QString userAgent();

    bool authorize() override;
    QCoro::Task<std::optional<QUrl>> albumArtwork(QString albumName, QString artistName) override;
    QCoro::Task<std::optional<QUrl>> artistImage(QString artistName) override;

    // The 480×480 form of a hit's picture address; nothing when the hit has no usable picture or
    // one on this machine or a local network while the catalogue at `catalogueBase` is not.
    static std::optional<QUrl> pictureAddress(const QJsonValue& picture, const QString& catalogueBase);

private:
    // The first hit of /search/<kind>, or an empty object when there is none. Throws CatalogueError.
    QCoro::Task<QJsonObject> firstHit(QString kind, QString term);

    SettingsSource settings_;
    QNetworkAccessManager network_;
    HostRateLimiter limiter_;
};

}  // namespace harmora::host::catalogue
