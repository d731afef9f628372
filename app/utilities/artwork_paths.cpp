#include "utilities/artwork_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>

namespace harmora::app {

std::optional<QString> ArtworkPaths::fileFromArtwork(const QString& artwork) {
    if (artwork.isEmpty()) return std::nullopt;
    const QUrl url(artwork);
    if (url.isValid() && url.scheme() == QLatin1String("file")) return url.toLocalFile();
    if (QDir::isAbsolutePath(artwork)) return artwork;
    return std::nullopt;
}

bool ArtworkPaths::isNetworkUrl(const QString& artwork) {
    const QUrl url(artwork);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QUrl ArtworkPaths::existingFile(const QString& artwork) {
    const std::optional<QString> file = fileFromArtwork(artwork);
    if (!file || !QFileInfo(*file).isFile()) return {};
    return QUrl::fromLocalFile(*file);
}

QString imageCacheDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Harmora");
}

namespace {

// A picture address names one picture for good, so a cached copy is used whatever its age.
class CachingNetworkAccess : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override {
        QNetworkRequest request(original);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Harmora/%1").arg(QCoreApplication::applicationVersion()));
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

class ImageCacheFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit ImageCacheFactory(QString directory) : directory_(std::move(directory)) {}

    // Called on the engine's loader threads; each manager gets its own cache object on the one folder.
    QNetworkAccessManager* create(QObject* parent) override {
        auto* manager = new CachingNetworkAccess(parent);
        auto* cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(directory_);
        cache->setMaximumCacheSize(kImageCacheBytes);
        manager->setCache(cache);
        return manager;
    }

private:
    QString directory_;
};

}  // namespace

void installImageCache(QQmlEngine* engine, const QString& directory) {
    // The engine does not take ownership; one factory per engine, living as long as the process.
    engine->setNetworkAccessManagerFactory(new ImageCacheFactory(directory));
}

}  // namespace harmora::app
