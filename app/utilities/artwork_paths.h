#pragma once
// What an artwork text names, for the artwork images: an existing local file, a web address, or
// nothing usable. And the network image cache the UI engine loads web images through.
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace harmora::app {

class ArtworkPaths : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ArtworkPaths(QObject* parent = nullptr) : QObject(parent) {}

    // The file a "file:" address or an absolute path names; nothing for any other text.
    static std::optional<QString> fileFromArtwork(const QString& artwork);
    // An address with the scheme "http" or "https".
    Q_INVOKABLE static bool isNetworkUrl(const QString& artwork);
    // The local file as an address when it exists now (one small file-system call), else empty.
    Q_INVOKABLE static QUrl existingFile(const QString& artwork);
};

// Where downloaded images are kept: $XDG_CACHE_HOME/Harmora, safe to delete.
QString imageCacheDirectory();
inline constexpr qint64 kImageCacheBytes = 200ll << 20;

// Makes `engine` load web images through a disk cache in `directory` (bounded to kImageCacheBytes),
// preferring a cached copy over the network. Before the engine loads anything.
void installImageCache(QQmlEngine* engine, const QString& directory = imageCacheDirectory());

}  // namespace harmora::app
