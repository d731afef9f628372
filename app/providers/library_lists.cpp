/*
 * Holds the library's songs and the lists made from them: albums, artists, genres and the songs
 * currently shown. allSongList is the source, rebuildDerivedLists() derives the rest, and sorting
 * and genre filtering then work on the results. The shown list sits behind a shared pointer given
 * to the constructor, so its contents are replaced but not the pointer. albumKeys_ and
 * artistNames_ are lookup caches, refilled when their size no longer matches their list.
 * detachedCopy() and adopt() let changes be worked out on a separate copy and taken over
 * afterwards.
 */
#include "providers/library_lists.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <set>

namespace harmora::app {
namespace {


// Plain text order by character codes after lower-casing both sides.
template <typename T, typename Key>
void sortByLower(std::vector<std::shared_ptr<T>>& list, Key key, bool ascending) {
    // Lower-case once per element rather than once per comparison: 50,000 titles sort in
    // a few milliseconds this way.
    std::vector<std::pair<QString, std::shared_ptr<T>>> keyed;
    keyed.reserve(list.size());
    // Moving leaves null pointers in the list until the last loop fills it again in the new order.
    // key(*item) can still read the item, because std::move is only a cast and the pointer moves
    // when the pair is built.
    for (auto& item : list) keyed.emplace_back(key(*item).toLower(), std::move(item));
    // Stable: songs of the same title keep their order from one build to the next, so the views
    // see only the rows that really moved.
    if (ascending)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    else std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
}

void sortByDuration(SongList& list, bool ascending) {
    // A song without a duration counts as 0, so it comes first ascending and last descending.
    // Descending swaps the operands instead of reversing the result, which keeps equal songs in
    // their earlier order both ways.
    const auto ms = [](const SongPtr& s) { return s->trackDuration.value_or(0); };
    if (ascending)
        std::stable_sort(list.begin(), list.end(), [&](const SongPtr& a, const SongPtr& b) { return ms(a) < ms(b); });
    else std::stable_sort(list.begin(), list.end(), [&](const SongPtr& a, const SongPtr& b) { return ms(b) < ms(a); });
}

}  // namespace

LibraryLists::LibraryLists(SongListPtr filtered) : filtered_(std::move(filtered)) {}

QString LibraryLists::firstArtist(const QString& artistNames) {
    // "A, B" gives "A"; a text without a comma is returned whole.
    const qsizetype comma = artistNames.indexOf(QLatin1Char(','));
    return comma < 0 ? artistNames : artistNames.left(comma);
}

std::optional<LibraryLists::AlbumKey> LibraryLists::albumKeyOf(const std::optional<QString>& albumName,
                                                               const std::optional<QString>& albumArtist,
                                                               bool compilation,
                                                               const std::optional<QString>& trackArtists) {
    const QString name = albumName ? albumName->trimmed() : QString();
    // A song without an album name belongs to no album.
    if (name.isEmpty()) return std::nullopt;
    QString artist = albumArtist ? albumArtist->trimmed() : QString();
    // The fallbacks run in order, each only while the artist is still empty. Album "Hits" without
    // an album artist, by "A, B", goes under "A", but under kVariousArtists when marked as a
    // compilation. An album artist that is given wins over the compilation mark.
    if (artist.isEmpty() && compilation) artist = kVariousArtists;
    if (artist.isEmpty() && trackArtists) artist = firstArtist(*trackArtists).trimmed();
    if (artist.isEmpty()) artist = kUnknown;
    return AlbumKey{name, artist};
}

// Missing numbers count as 0, so a song without a disc number comes before disc 1 whatever its
// track. Titles decide only when disc and track are equal.
bool LibraryLists::albumOrder(const SongPtr& a, const SongPtr& b) {
    const auto disc = [](const SongPtr& s) { return s->discNumber.value_or(0); };
    const auto track = [](const SongPtr& s) { return s->trackNumber.value_or(0); };
    if (disc(a) != disc(b)) return disc(a) < disc(b);
    if (track(a) != track(b)) return track(a) < track(b);
    return a->trackName.toLower() < b->trackName.toLower();
}

void LibraryLists::rebuildDerivedLists() {
    // The records of albums and artists still there are kept: their pictures stay, and the views
    // see the same rows rather than a new list.
    const QChar sep(0x1F);
    QHash<QString, AlbumPtr> oldAlbums;
    QHash<QString, ArtistPtr> oldArtists;
    oldAlbums.reserve(qsizetype(albums.size()));
    oldArtists.reserve(qsizetype(artistList.size()));
    // The old records are indexed before the lists are cleared, and these maps keep them alive
    // meanwhile. Records no song refers to any more are released with the maps, unless something
    // else holds them.
    for (const AlbumPtr& a : albums) oldAlbums.insert(a->albumName + sep + a->artistNames, a);
    for (const ArtistPtr& a : artistList) oldArtists.insert(a->name, a);
    artistList.clear();
    albums.clear();
    albumKeys_.clear();
    artistNames_.clear();
    genres.clear();
    filteredArtistList.clear();
    filteredAlbums.clear();
    // The same rules as addToAlbumList and addToArtistList, with the keys seen so far in hash sets:
    // a linear search per song made a 50,000-song rebuild take seconds.
    QSet<QString> albumKeys, artistNames;
    for (const SongPtr& song : allSongList) {
        if (const std::optional<AlbumKey> key = albumKeyOf(*song)) {
            const QString joined = key->name + sep + key->artist;
            if (!albumKeys.contains(joined)) {
                albumKeys.insert(joined);
                // value() gives a null pointer for an unknown key, and only then is a new record
                // made.
                AlbumPtr album = oldAlbums.value(joined);
                if (!album) {
                    album = std::make_shared<Album>();
                    album->albumName = key->name;
                    album->artistNames = key->artist;
                }
                albums.push_back(album);
            }
        }
        if (song->artistNames) {
            for (const QString& piece : song->artistNames->split(QLatin1Char(','))) {
                // Skips blank pieces, such as the one after a trailing comma, and names already
                // entered. Artists therefore stand in the order in which the songs first mention
                // them.
                if (piece.trimmed().isEmpty() || artistNames.contains(piece)) continue;
                artistNames.insert(piece);
                ArtistPtr artist = oldArtists.value(piece);
                if (!artist) {
                    artist = std::make_shared<Artist>();
                    artist->name = piece;
                }
                artistList.push_back(artist);
            }
        }
        // Adds one entry per song, so repeated genres stay in; getGenres() is what makes the list
        // distinct.
        if (song->genre && !song->genre->isEmpty()) genres.append(*song->genre);
    }
    std::sort(genres.begin(), genres.end());
    filtered_->clear();
    // An active genre filter outlasts the rebuild. Song genres are compared as optionals, so a
    // song without one does not match a chosen genre.
    const bool filtering = genreFilterActive && selectedGenre && *selectedGenre != QLatin1String("All");
    for (const SongPtr& song : allSongList)
        if (!filtering || song->genre == selectedGenre) filtered_->push_back(song);
    filteredArtistList = artistList;
}

namespace {
// The separator keeps different pairs apart: without it, name "AB" with artist "C" would equal
// name "A" with artist "BC".
QString albumIndexKey(const QString& name, const QString& artist) { return name + QChar(0x1F) + artist; }
}  // namespace

void LibraryLists::addToAlbumList(const QString& albumName, const QString& artist) {
    const QString name = albumName.trimmed(), by = artist.trimmed();
    if (name.isEmpty() || by.isEmpty()) return;
    // rebuildDerivedLists(), clearSongs() and adopt() leave the set empty, and the differing size
    // makes the next add refill it. A change to albums that keeps their number is not noticed
    // here, so code making one has to clear the set itself.
    if (size_t(albumKeys_.size()) != albums.size()) {
        albumKeys_.clear();
        for (const AlbumPtr& a : albums) albumKeys_.insert(albumIndexKey(a->albumName, a->artistNames));
    }
    const QString key = albumIndexKey(name, by);
    if (albumKeys_.contains(key)) return;
    auto album = std::make_shared<Album>();
    album->albumName = name;
    album->artistNames = by;
    albums.push_back(album);
    albumKeys_.insert(key);
}

// Uses the same size check as addToAlbumList(), but the name is compared exactly as given, without
// trimming.
void LibraryLists::addToArtistList(const ArtistPtr& artist) {
    if (size_t(artistNames_.size()) != artistList.size()) {
        artistNames_.clear();
        for (const ArtistPtr& a : artistList) artistNames_.insert(a->name);
    }
    if (artistNames_.contains(artist->name)) return;
    artistList.push_back(artist);
    artistNames_.insert(artist->name);
}

void LibraryLists::getGenres() {
    QStringList distinct;
    std::set<QString> seen;
    for (const SongPtr& song : allSongList)
        if (song->genre && seen.insert(*song->genre).second) distinct.append(*song->genre);
    // Qt treats null and empty strings as equal, so this drops empty genres too.
    distinct.removeAll(QString());
    std::sort(distinct.begin(), distinct.end());
    genres = distinct;
}

void LibraryLists::sortArtists(ArtistsSorted sort) {
    const bool up = sort == ArtistsSorted::ascending;
    sortByLower(
        artistList, [](const Artist& a) { return a.name; }, up);
    sortByLower(
        filteredArtistList, [](const Artist& a) { return a.name; }, up);
}

void LibraryLists::sortTrackNameAscending() {
    sortByLower(
        *filtered_, [](const Song& s) { return s.trackName; }, true);
    // Unfiltered, the shown list holds the same songs: its order is the library's order too.
    if (filtered_->size() == allSongList.size() && !genreFilterActive) allSongList = *filtered_;
    else
        sortByLower(
            allSongList, [](const Song& s) { return s.trackName; }, true);
}

// Only the shown list is reordered, here and in the duration sorts. allSongList keeps its order,
// and clearFilter() brings that order back.
void LibraryLists::sortTrackNameDescending() {
    sortByLower(
        *filtered_, [](const Song& s) { return s.trackName; }, false);
}
void LibraryLists::sortDurationAscending() { sortByDuration(*filtered_, true); }
void LibraryLists::sortDurationDescending() { sortByDuration(*filtered_, false); }

void LibraryLists::filterByGenre(const QString& genre) {
    if (genre == QLatin1String("All")) {
        clearFilter();
        selectedGenre.reset();
        genreFilterActive = false;
    } else {
        // The shown songs and selectedGenre must be settled before the two calls at the end, which
        // work from them.
        filtered_->clear();
        for (const SongPtr& song : allSongList)
            if (song->genre == genre) filtered_->push_back(song);
        selectedGenre = genre;
        genreFilterActive = true;
    }
    filterArtistsByGenre();
    filterAlbumsByGenre();
}

// Copies the contents into the existing list, so holders of the pointer see them. The genre
// selection is left alone; filterByGenre() resets it separately.
void LibraryLists::clearFilter() { *filtered_ = allSongList; }

void LibraryLists::filterArtistsByGenre() {
    // Without a chosen genre the full artist list is taken, with no look at the songs.
    if (!selectedGenre || *selectedGenre == QLatin1String("All")) {
        filteredArtistList = artistList;
        return;
    }
    std::set<QString> names;
    for (const SongPtr& song : *filtered_)
        if (song->artistNames) names.insert(*song->artistNames);
    filteredArtistList.clear();
    for (const ArtistPtr& a : artistList)
        if (names.count(a->name)) filteredArtistList.push_back(a);
}

void LibraryLists::filterAlbumsByGenre() {
    const QString sep = QStringLiteral("|||");
    std::set<QString> keys;
    // The keys come from albumKeyOf(), as in rebuildDerivedLists(), so an album filed under a
    // fallback artist is found again. The separator is local and only has to be the same in both
    // loops.
    for (const SongPtr& song : *filtered_)
        if (const std::optional<AlbumKey> key = albumKeyOf(*song)) keys.insert(key->name + sep + key->artist);
    filteredAlbums.clear();
    for (const AlbumPtr& a : albums)
        if (keys.count(a->albumName + sep + a->artistNames)) filteredAlbums.push_back(a);
}

PlaylistPtr LibraryLists::songsFromSelectedAlbum() const {
    auto playlist = std::make_shared<Playlist>();
    playlist->type = PlaylistType::album;
    // Without a selection the result is an empty playlist, not a null pointer.
    if (!selectedAlbum) return playlist;
    playlist->name = selectedAlbum->albumName;
    // Goes through all songs rather than the shown ones, so a genre filter does not shorten the
    // album.
    for (const SongPtr& song : allSongList)
        if (isOnAlbum(*song, *selectedAlbum)) playlist->songList->push_back(song);
    std::stable_sort(playlist->songList->begin(), playlist->songList->end(), &LibraryLists::albumOrder);
    return playlist;
}

// A linear search that returns the first match, or null when the path is unknown.
SongPtr LibraryLists::songWithPath(const QString& path) const {
    for (const SongPtr& song : allSongList)
        if (song->path == path) return song;
    return nullptr;
}

PlaylistPtr LibraryLists::songsFromSelectedArtist() const {
    auto playlist = std::make_shared<Playlist>();
    playlist->type = PlaylistType::artist;
    if (!selectedArtist) return playlist;
    playlist->name = selectedArtist->name;
    // The songs stay in library order; unlike an album's, they are not sorted.
    for (const SongPtr& song : allSongList)
        if (song->artistNames && song->artistNames->contains(selectedArtist->name)) playlist->songList->push_back(song);
    return playlist;
}

// The genre filter settings are not reset, so the next rebuildDerivedLists() applies them to the
// new songs.
void LibraryLists::clearSongs() {
    allSongList.clear();
    filtered_->clear();
    artistList.clear();
    filteredArtistList.clear();
    albums.clear();
    albumKeys_.clear();
    artistNames_.clear();
    filteredAlbums.clear();
    selectedAlbum.reset();
    selectedArtist.reset();
}

// The lists are copied but the records are shared: a changed Song, Album or Artist shows on both
// sides, a changed order does not. The shown list gets its own vector for that reason. The
// selected album and artist are not carried over, and the lookup sets are refilled on demand.
LibraryLists LibraryLists::detachedCopy() const {
    LibraryLists copy(std::make_shared<SongList>(*filtered_));
    copy.allSongList = allSongList;
    copy.artistList = artistList;
    copy.filteredArtistList = filteredArtistList;
    copy.genres = genres;
    copy.albums = albums;
    copy.filteredAlbums = filteredAlbums;
    copy.genreFilterActive = genreFilterActive;
    copy.selectedGenre = selectedGenre;
    return copy;
}

// Moves the worked contents into this object's own shown list, so its pointer stays valid for
// those who hold it. The copy's filter settings and selections are not taken over; this object
// keeps its own.
void LibraryLists::adopt(LibraryLists&& worked) {
    allSongList = std::move(worked.allSongList);
    *filtered_ = std::move(*worked.filtered_);
    artistList = std::move(worked.artistList);
    filteredArtistList = std::move(worked.filteredArtistList);
    genres = std::move(worked.genres);
    albums = std::move(worked.albums);
    filteredAlbums = std::move(worked.filteredAlbums);
    // The new lists may be as long as the old ones, which the size check in the add methods would
    // not notice, so the sets are emptied here.
    albumKeys_.clear();
    artistNames_.clear();
}

}  // namespace harmora::app
