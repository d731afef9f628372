#pragma once
// What the views show of the library besides the plain song list: albums, artists and genres
// derived from the songs, the genre filter, the sort orders and the album or artist selection.
// The library holder owns one and announces the changes; this class only keeps the lists right.
// UI thread only.
#include "models/album.h"
#include "models/artist.h"
#include "models/playlist.h"

#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

namespace harmora::app {

enum class ArtistsSorted { ascending, descending };

class LibraryLists {
public:
    // `filtered` is the shared list the song views show and the library play list plays; it is
    // changed in place, never replaced.
    explicit LibraryLists(SongListPtr filtered);

    SongList allSongList;
    std::vector<ArtistPtr> artistList;
    std::vector<ArtistPtr> filteredArtistList;
    QStringList genres;
    std::vector<AlbumPtr> albums;
    std::vector<AlbumPtr> filteredAlbums;
    AlbumPtr selectedAlbum;
    ArtistPtr selectedArtist;
    bool genreFilterActive = false;
    std::optional<QString> selectedGenre;

    const SongListPtr& filteredSongList() const { return filtered_; }

    void rebuildDerivedLists();
    void addToAlbumList(const QString& albumName, const QString& artist);
    void addToArtistList(const ArtistPtr& artist);
    void getGenres();

    void sortArtists(ArtistsSorted sort = ArtistsSorted::ascending);
    void sortTrackNameAscending();
    void sortTrackNameDescending();
    void sortDurationAscending();
    void sortDurationDescending();

    void filterByGenre(const QString& genre);
    void clearFilter();
    void filterArtistsByGenre();
    void filterAlbumsByGenre();

    // Play lists of the selection: a new Playlist each call.
    PlaylistPtr songsFromSelectedAlbum() const;
    // The first song with this path; none when the library lacks it.
    SongPtr songWithPath(const QString& path) const;
    PlaylistPtr songsFromSelectedArtist() const;

    // Empties songs, artists and albums (all and filtered) and the selection; the genres and the
    // selected genre stay.
    void clearSongs();

    // A copy with a shown list of its own, to work on off the window's thread.
    LibraryLists detachedCopy() const;
    // Takes the songs, albums, artists and genres of such a copy; the shown list is filled in
    // place, and the selection stays.
    void adopt(LibraryLists&& worked);

    // The part of `artistNames` before the first ",", untrimmed.
    static QString firstArtist(const QString& artistNames);
    static inline const QString kUnknown = QStringLiteral("<unknown>");
    static inline const QString kVariousArtists = QStringLiteral("Various Artists");

    // The album a song belongs to: its trimmed album name, and the album artist, else "Various
    // Artists" for a compilation, else the first track artist, else "<unknown>". Nothing for a
    // song without an album name.
    struct AlbumKey {
        QString name, artist;
    };
    static std::optional<AlbumKey> albumKeyOf(const std::optional<QString>& albumName,
                                              const std::optional<QString>& albumArtist, bool compilation,
                                              const std::optional<QString>& trackArtists);
    static std::optional<AlbumKey> albumKeyOf(const Song& song) {
        return albumKeyOf(song.albumName, song.albumArtist, song.compilation, song.artistNames);
    }
    // Whether the song is one of the album's, by the album identity rules.
    static bool isOnAlbum(const Song& song, const Album& album) {
        const std::optional<AlbumKey> key = albumKeyOf(song);
        return key && key->name == album.albumName && key->artist == album.artistNames;
    }
    // Album order: disc, then track, then title. A missing number comes first.
    static bool albumOrder(const SongPtr& a, const SongPtr& b);

private:
    SongListPtr filtered_;
    // Keys of `albums` and names of `artistList`, so that adding one per song stays linear over a
    // build. Rebuilt whenever their size no longer matches the list (it was replaced).
    QSet<QString> albumKeys_, artistNames_;
};

}  // namespace harmora::app
