#pragma once
// What the song views need beyond the library's shown list: the playing queue as a model, "Play
// all", tapping a queue row, and a grid card's artwork. UI thread only.
#include "providers/library_models.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace harmora::app {

class SongViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The player's current play list, in its order.
    Q_PROPERTY(QAbstractListModel* queue READ queueModel CONSTANT)
    // The platform value of songs added on this machine; others cannot be played here.
    Q_PROPERTY(QString platform READ platform CONSTANT)
    // The open album's and the open artist's play lists.
    Q_PROPERTY(QAbstractListModel* albumSongs READ albumSongsModel CONSTANT)
    Q_PROPERTY(QAbstractListModel* artistSongs READ artistSongsModel CONSTANT)
    Q_PROPERTY(bool hasAlbumPlaylist READ hasAlbumPlaylist NOTIFY changed)
    Q_PROPERTY(bool hasArtistPlaylist READ hasArtistPlaylist NOTIFY changed)
    // The open album: albumName, artistNames, albumArt; empty when none.
    Q_PROPERTY(QVariantMap selectedAlbum READ selectedAlbum NOTIFY changed)
    Q_PROPERTY(QString selectedArtistName READ selectedArtistName NOTIFY changed)
    // The open artist's albums (their names, artwork and places in the full album list).
    Q_PROPERTY(QVariantList artistAlbums READ artistAlbums NOTIFY changed)
public:
    static SongViews* i();
    static SongViews* create(QQmlEngine*, QJSEngine*);

    SongListModel* queueModel() const { return queue_.get(); }
    SongListModel* albumSongsModel() const { return albumSongs_.get(); }
    SongListModel* artistSongsModel() const { return artistSongs_.get(); }
    static QString platform();
    bool hasAlbumPlaylist() const;
    bool hasArtistPlaylist() const;
    QVariantMap selectedAlbum() const;
    QString selectedArtistName() const;
    QVariantList artistAlbums() const;

    // The albums of the full list whose artist text is the artist's name, compared in lower case
    // as whole texts.
    static std::vector<int> searchArtistAlbums(const std::vector<AlbumPtr>& albums, const ArtistPtr& artist);

    // Plays a copy of the shown songs from the first, under the name "Playing Queue": later sorting
    // or filtering leaves that order alone.
    Q_INVOKABLE void playAll();
    // Plays the queue from `row` when its song was added on this machine.
    Q_INVOKABLE void playQueueAt(int row);
    // The artwork of the shown song at `row`; the artwork service's answer replaces a different
    // stored one in the song itself.
    Q_INVOKABLE QString shownSongArtwork(int row) const;
    // Plays the open album's (artist's) list from `row`.
    Q_INVOKABLE void playAlbumSongAt(int row);
    Q_INVOKABLE void playArtistSongAt(int row);
    // Opens (and plays) the album at `index` of the full album list in the "Albums" section.
    Q_INVOKABLE void openArtistAlbum(int index);
    // An album picture in its large catalogue size.
    Q_INVOKABLE static QString largeArtwork(const QString& artwork);

signals:
    void changed();

public:
    // Follows the player's current list (a new list, or a change in the shared one).
    void syncQueue();

private:
    SongViews();
    std::unique_ptr<SongListModel> queue_;
    std::unique_ptr<SongListModel> albumSongs_;
    std::unique_ptr<SongListModel> artistSongs_;
};

}  // namespace harmora::app
