// Albums, artists and genres derived from the songs, the genre filter, the sorts and the
// album and artist selections.
#include "providers/library_lists.h"

#include <gtest/gtest.h>

using namespace harmora::app;

namespace {

// The path is built from the title, so titles must differ within a test or two songs would share
// one path. Artists, album and genre stay optional here because a missing value and an empty one
// are separate inputs to the lists.
SongPtr song(const QString& title, std::optional<QString> artists, std::optional<QString> album = {},
             std::optional<QString> genre = {}, std::optional<int64_t> track = {}, std::optional<int64_t> ms = {}) {
    auto s = std::make_shared<Song>();
    s->trackName = title;
    s->path = QStringLiteral("/music/") + title + QStringLiteral(".mp3");
    s->artistNames = std::move(artists);
    s->albumName = std::move(album);
    s->genre = std::move(genre);
    s->trackNumber = track;
    s->trackDuration = ms;
    return s;
}

QStringList names(const std::vector<ArtistPtr>& list) {
    QStringList out;
    for (const auto& a : list) out << a->name;
    return out;
}
// Joins both halves of an album's identity, so two albums with one title but different artists
// show up as different strings, such as "X/A" and "X/B".
QStringList albumKeys(const std::vector<AlbumPtr>& list) {
    QStringList out;
    for (const auto& a : list) out << a->albumName + QLatin1Char('/') + a->artistNames;
    return out;
}
QStringList titles(const SongList& list) {
    QStringList out;
    for (const auto& s : list) out << s->trackName;
    return out;
}

class LibraryListsTest : public ::testing::Test {
protected:
    // Must stay declared before lists: members are initialised in declaration order, and lists
    // takes this pointer in its own initialiser.
    SongListPtr shown = std::make_shared<SongList>();
    LibraryLists lists{shown};
    // Replaces the whole library and then derives the other lists from it. A test that filled
    // allSongList by itself would also have to call rebuildDerivedLists before looking at albums,
    // artists or genres.
    void load(SongList songs) {
        lists.allSongList = std::move(songs);
        lists.rebuildDerivedLists();
    }
};

TEST_F(LibraryListsTest, DerivedListsFollowTheIdentityRules) {
    // Song five's "  X " trims to X and its artist is A, so it joins the album that song one made.
    // Song six has no album and adds none, and its artist text splits into a blank piece, which is
    // dropped, and " C".
    load({song("one", "A, B", "X", "b"), song("two", "B", "X", "A"), song("three", std::nullopt, "Y", ""),
          song("four", "a", "X"), song("five", "A", "  X ", "b"), song("six", " , C", std::nullopt)});
    // "A, B" + "B" → A, " B", B; blank pieces are skipped, the others kept untrimmed
    EXPECT_EQ(names(lists.artistList), (QStringList{"A", " B", "B", "a", " C"}));
    // albums by (trimmed title, trimmed first artist): A and a differ; no artist → <unknown>
    EXPECT_EQ(albumKeys(lists.albums), (QStringList{"X/A", "X/B", "Y/<unknown>", "X/a"}));
    // The songs give b, A, an empty text and b in that order. The empty one and the missing ones
    // are left out and the rest come sorted.
    EXPECT_EQ(lists.genres, (QStringList{"A", "b", "b"}));  // repeats stay until getGenres
    // Works in place on lists.genres: the repeated b goes and the order stays.
    lists.getGenres();
    EXPECT_EQ(lists.genres, (QStringList{"A", "b"}));
    // the shown list is the same object, refilled in library order
    EXPECT_EQ(lists.filteredSongList(), shown);
    EXPECT_EQ(titles(*shown), titles(lists.allSongList));
    EXPECT_EQ(names(lists.filteredArtistList), names(lists.artistList));
}

TEST_F(LibraryListsTest, TheGenreFilterNarrowsSongsArtistsAndAlbumsAndAllRestoresThem) {
    // Artist A has a song alone only under Rock, and under Pop appears just beside B in p1. Song n
    // has neither genre nor album, so it can come back only when the filter is lifted.
    load({song("r1", "A", "X", "Rock"), song("p1", "B, A", "Y", "Pop"), song("r2", "C", "Z", "Rock"),
          song("p2", "B", "Y", "Pop"), song("n", "D")});
    const SongList* const object = shown.get();
    lists.filterByGenre(QStringLiteral("Pop"));
    EXPECT_EQ(titles(*shown), (QStringList{"p1", "p2"}));
    // an artist only seen in a song with several artists is not shown under a genre
    EXPECT_EQ(names(lists.filteredArtistList), (QStringList{"B"}));
    // Both Pop songs have B as first artist and Y as title, so they fall into one album.
    EXPECT_EQ(albumKeys(lists.filteredAlbums), (QStringList{"Y/B"}));
    EXPECT_TRUE(lists.genreFilterActive);
    // a rebuild keeps the filter
    lists.rebuildDerivedLists();
    EXPECT_EQ(titles(*shown), (QStringList{"p1", "p2"}));
    // "All" is a command here and not a genre: it lifts the filter and leaves selectedGenre empty
    // instead of storing the word.
    lists.filterByGenre(QStringLiteral("All"));
    // Reads through the fixture's own pointer, so this holds only if the list object is refilled.
    // A new list put in its place would leave this one with the two Pop songs.
    EXPECT_EQ(titles(*shown), (QStringList{"r1", "p1", "r2", "p2", "n"}));
    EXPECT_EQ(lists.filteredArtistList.size(), lists.artistList.size());
    EXPECT_EQ(lists.filteredAlbums.size(), lists.albums.size());
    EXPECT_FALSE(lists.genreFilterActive);
    EXPECT_FALSE(lists.selectedGenre.has_value());
    EXPECT_EQ(shown.get(), object);
}

TEST_F(LibraryListsTest, SortsCompareLowerCasedTextAndDurationsWithMissingAsZero) {
    load({song("banana", "b", {}, {}, {}, 300), song("Apple", "C", {}, {}, {}, std::nullopt),
          song("cherry", "a", {}, {}, {}, 100)});
    // The cases run in order on the same lists and are not independent. Sorting by title ascending
    // also reorders the library, so the duration cases after it expect Apple, banana, cherry
    // there; moving a row means changing its libraryOrder.
    struct Case {
        const char* name;
        std::function<void()> sort;
        QStringList shownOrder;
        QStringList libraryOrder;
    } cases[] = {
        {"title descending",
         [&] { lists.sortTrackNameDescending(); },
         {"cherry", "banana", "Apple"},
         {"banana", "Apple", "cherry"}},  // the library keeps its order
        {"title ascending",
         [&] { lists.sortTrackNameAscending(); },
         {"Apple", "banana", "cherry"},
         {"Apple", "banana", "cherry"}},
        {"duration ascending",
         [&] { lists.sortDurationAscending(); },
         {"Apple", "cherry", "banana"},
         {"Apple", "banana", "cherry"}},
        {"duration descending",
         [&] { lists.sortDurationDescending(); },
         {"banana", "cherry", "Apple"},
         {"Apple", "banana", "cherry"}},
    };
    for (const Case& c : cases) {
        c.sort();
        EXPECT_EQ(titles(*shown), c.shownOrder) << c.name;
        EXPECT_EQ(titles(lists.allSongList), c.libraryOrder) << c.name;
    }
    // Artists show the lower-casing best: by plain character codes "C" would come before "a" and
    // "b", while lower-cased it comes last.
    lists.sortArtists();
    EXPECT_EQ(names(lists.artistList), (QStringList{"a", "b", "C"}));
    lists.sortArtists(ArtistsSorted::descending);
    EXPECT_EQ(names(lists.filteredArtistList), (QStringList{"C", "b", "a"}));
}

TEST_F(LibraryListsTest, SelectionsGiveTheAlbumInTrackOrderAndTheArtistBySubstring) {
    // This makes four albums in order of first appearance: X by A, X by Ann, X by <unknown> and Z
    // by C. The indexes used below depend on that order.
    load({song("t3", "A, B", "X", {}, 3), song("t1", "A", "X", {}, 1), song("none", "A", "X"),
          song("other", "Ann", "X", {}, 2), song("solo", std::nullopt, "X"), song("feat", "C, A", "Z")});
    lists.selectedAlbum = lists.albums[0];  // X by A
    const PlaylistPtr album = lists.songsFromSelectedAlbum();
    EXPECT_EQ(album->name, QStringLiteral("X"));
    EXPECT_EQ(album->type, PlaylistType::album);
    // Song t3 belongs because only its first artist, A, counts for the album. The song by Ann has
    // the same album title and track 2, yet stays out.
    EXPECT_EQ(titles(*album->songList), (QStringList{"none", "t1", "t3"}));  // a missing number is 0
    // the album of a song without artists is "<unknown>", and it holds that song
    lists.selectedAlbum = lists.albums[2];
    EXPECT_EQ(lists.selectedAlbum->artistNames, QStringLiteral("<unknown>"));
    EXPECT_EQ(titles(*lists.songsFromSelectedAlbum()->songList), QStringList{"solo"});

    lists.selectedArtist = lists.artistList[0];  // "A"
    const PlaylistPtr artist = lists.songsFromSelectedArtist();
    EXPECT_EQ(artist->type, PlaylistType::artist);
    // Matching looks for "A" anywhere in the artist text, so "Ann" and "C, A" match too. The song
    // without artists does not, and library order is kept.
    EXPECT_EQ(titles(*artist->songList), (QStringList{"t3", "t1", "none", "other", "feat"}));
}

}  // namespace
