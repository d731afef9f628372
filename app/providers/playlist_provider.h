#pragma once
// The user's playlists with the favourites ("My Favorites"), held in memory and stored in
// playlists.json in the support directory. UI thread only. Every edit saves without being awaited;
// saves run one after the other, the newest state is the one that lands, and the file is replaced
// atomically. Observers hear of changes through changed().
#include "models/playlist.h"
#include "platform/atomic_file.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace harmora::app {

class PlaylistProvider : public QObject {
    Q_OBJECT

public:
    inline static const QString kFavoritesName = QStringLiteral("My Favorites");

    // The process-wide store on the app's support directory, created on first use.
    static PlaylistProvider& i();

    // A store on playlists.json in `supportDirectory`. Starts loading it at once.
    explicit PlaylistProvider(const QString& supportDirectory, QObject* parent = nullptr);
    // Waits for the saves already started.
    ~PlaylistProvider() override;

    const std::vector<PlaylistPtr>& playlists() const { return playlists_; }
    const PlaylistPtr& selectedPlaylist() const { return selectedPlaylist_; }
    bool showingPlaylist() const { return showingPlaylist_; }
    const PlaylistPtr& favorites() const { return favorites_; }
    bool isLoading() const { return isLoading_; }

    // Appends the file's playlists behind those already held, then puts the favourites in place.
    // A file that cannot be decoded is moved aside and the store starts with the favourites alone.
    // One that exists but cannot be read stays in place, and no edit of this run is saved over it.
    QCoro::Task<> loadPlaylists();
    QString getPlaylistsPath() const;
    // Ends when this state, or a newer one, has been written or has failed (failures go to the
    // console). Saves asked for while a load runs wait for it, so they cannot overwrite the file
    // before it was read.
    QCoro::Task<> savePlaylists();

    // Trims the name; false when a playlist of that name (compared exactly) exists.
    bool newPlaylist(const QString& name);
    void removePlaylist(const PlaylistPtr& playlist);
    // Trims the name; false when it is empty, taken by another playlist, or the playlist is the
    // favourites (whose name is how the file finds them).
    bool renamePlaylist(const PlaylistPtr& playlist, const QString& name);
    // Songs count as members of a playlist when their paths match.
    void addSongtoPlaylist(const QString& name, const SongPtr& song);
    void removeSongFromPlaylist(const SongPtr& song, const PlaylistPtr& playlist);
    // Within selectedPlaylist; `to` is a gap index in the list before the move (0..length).
    void moveSong(int from, int to);
    void toggleLike(const SongPtr& song);
    bool favoritesInclude(const SongPtr& song) const;
    void showPlaylist(const PlaylistPtr& playlist);
    void hidePlaylist();

    // Blocks until every save started so far is on disk (tests and shutdown).
    void flush();

signals:
    void changed();

private:
    const QString& playlistsPath();
    void resolveFavorites();
    void save();

    QString supportDirectory_;
    std::vector<PlaylistPtr> playlists_;
    PlaylistPtr selectedPlaylist_;
    bool showingPlaylist_ = false;
    PlaylistPtr favorites_;
    bool isLoading_ = false;
    bool saveAfterLoad_ = false;
    bool writesSuppressed_ = false;
    std::optional<QString> playlistsPath_;
    SerialFileWriter writer_;
};

}  // namespace harmora::app
