#pragma once
// The playlist store as the screens see it: the playlists and the open playlist's songs as models,
// and the edits a control makes. Rows are named by index and checked against the song's path, so
// a view a step behind the store never edits the wrong song.
#include "models/playlist.h"
#include "providers/library_models.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace harmora::app {

// The store's playlists in order, the favourites included.
class PlaylistListModel final : public SnapshotListModel {
    Q_OBJECT
public:
    enum Role { Name = Qt::UserRole + 1, SongCount };
    using SnapshotListModel::SnapshotListModel;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    std::vector<std::shared_ptr<const void>> current() const override;
};

class PlaylistsQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Playlists)
    QML_SINGLETON
    Q_PROPERTY(QAbstractListModel* playlists READ playlistsModel CONSTANT)
    // The songs of the open playlist.
    Q_PROPERTY(QAbstractListModel* songs READ songsModel CONSTANT)
    Q_PROPERTY(bool showingPlaylist READ showingPlaylist NOTIFY changed)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY changed)
public:
    static PlaylistsQml* i();
    static PlaylistsQml* create(QQmlEngine*, QJSEngine*);

    PlaylistListModel* playlistsModel() const { return playlists_.get(); }
    SongListModel* songsModel() const { return songs_.get(); }
    bool showingPlaylist() const;
    QString selectedName() const;

    // The user's playlists in the store's order, the favourites left out.
    Q_INVOKABLE QStringList userPlaylistNames() const;
    // False when no song with this path is playing or shown.
    Q_INVOKABLE bool addSongToPlaylist(const QString& playlistName, const QString& songPath);

    // A new empty playlist under the trimmed name; false when that name is taken.
    Q_INVOKABLE bool savePlaylist(const QString& name);
    Q_INVOKABLE void showPlaylist(int row);
    Q_INVOKABLE void hidePlaylist();
    Q_INVOKABLE void removePlaylist(int row, const QString& name);
    // False when the new name is taken (or empty): the dialog then asks for another.
    Q_INVOKABLE bool renamePlaylist(int row, const QString& oldName, const QString& newName);
    // Within the open playlist; `to` is a gap index in the list before the move.
    Q_INVOKABLE void moveSong(int from, int to);
    Q_INVOKABLE void removeSong(int row, const QString& path);
    // Plays the open playlist from this row. A song with no platform that the library holds is
    // marked as this machine's; true when the "saved from other device" notice is due.
    Q_INVOKABLE bool tryToPlay(int row, const QString& path);

signals:
    void changed();

private:
    PlaylistsQml();
    void sync();
    SongPtr openSong(int row, const QString& path) const;

    std::unique_ptr<PlaylistListModel> playlists_;
    std::unique_ptr<SongListModel> songs_;
};

}  // namespace harmora::app
