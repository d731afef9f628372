#pragma once
// The playlist store as the screens see it: names to choose from and the edits a control makes.
// Songs are named by path and resolved to the shared song objects the player and library hold.
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class PlaylistsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Playlists)
    QML_SINGLETON
public:
    static PlaylistsQml* create(QQmlEngine*, QJSEngine*);

    // The user's playlists in the store's order, the favourites left out.
    Q_INVOKABLE QStringList userPlaylistNames() const;
    // False when no song with this path is playing or shown.
    Q_INVOKABLE bool addSongToPlaylist(const QString& playlistName, const QString& songPath);

signals:
    void changed();

private:
    PlaylistsQml();
};

}  // namespace harmora::app
