#pragma once
// What a song's, an album's or an artist's context menu does beyond the views' own actions:
// play next, favourites, going to its album or artist, and showing the file in the desktop's file
// manager. Songs are named by path. UI thread only.
#include "models/song.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class SongActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static SongActions* i();
    static SongActions* create(QQmlEngine*, QJSEngine*);

    // The library's song with this path, else the player's (a file opened from outside).
    static SongPtr songByPath(const QString& path);

    // {album: bool, artist: bool, favorite: bool}: which of the menu's entries apply.
    Q_INVOKABLE QVariantMap menuState(const QString& path) const;
    Q_INVOKABLE void playNext(const QString& path);
    Q_INVOKABLE void toggleFavorite(const QString& path);
    // Open the song's album (without playing it) or its first artist; false when the library has
    // none for it.
    Q_INVOKABLE bool goToAlbum(const QString& path);
    Q_INVOKABLE bool goToArtist(const QString& path);
    // The artist of the album at `row` of the shown albums.
    Q_INVOKABLE bool goToAlbumArtist(int row);
    // Asks the desktop's file manager to show the file selected; without one, opens its folder.
    Q_INVOKABLE void showInFolder(const QString& path);
    // The folder of the album at `row` of the shown albums (its first song's).
    Q_INVOKABLE void showAlbumInFolder(int row);

private:
    SongActions() = default;
};

}  // namespace harmora::app
