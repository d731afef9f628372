/*
 * Checks how song, album, artist, playlist, database-row and cached-metadata records are built
 * from loosely typed input and written back. Most JSON checks pass a map through fromJson and
 * compare the dumped toJson text, so key order counts as well as values. A value of the wrong type
 * throws RecordTypeError for the whole record, while absent or null optional fields are accepted.
 * The rules differ between record types, and many of the cases pin those differences. Playlists
 * contain songs and database rows wrap one, so a broken song fails the record around it.
 */
#include "models/album.h"
#include "models/artist.h"
#include "models/cached_metadata.h"
#include "models/db_track.h"
#include "models/playlist.h"
#include "models/song.h"

#include <gtest/gtest.h>

using namespace harmora::app;
using harmora::AudioTags;

namespace {

// Json keeps insertion order, so this returns the keys in the order toJson wrote them.
std::vector<std::string> keysOf(const Json& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

// Builds a new map per call, so tests can change theirs freely. All eleven keys hold a value,
// which makes a lost field visible.
Json fullSongMap() {
    return Json::parse(R"({"trackName": "Intro", "artistNames": "A, B", "albumName": "Blue", "albumId": 12,
        "trackNumber": 3, "trackDuration": 215000, "path": "/music/Blue/01 Intro.mp3", "genre": "Jazz",
        "imageUrl": "https://img/600.jpg", "smallImageUrl": "https://img/100.jpg", "platform": "linux"})");
}

TEST(SongTest, MapFormHasElevenKeysInOrderAndRoundTrips) {
    const SongPtr song = Song::fromJson(fullSongMap());
    EXPECT_EQ(song->toJson().dump(), fullSongMap().dump());

    // Unset fields are written as null instead of being left out, and those nulls must read back
    // as unset.
    Song sparse;
    sparse.trackName = QStringLiteral("T");
    sparse.path = QStringLiteral("/p.mp3");
    EXPECT_EQ(
        sparse.toJson().dump(),
        R"({"trackName":"T","artistNames":null,"albumName":null,"albumId":null,"trackNumber":null,)"
        R"("trackDuration":null,"path":"/p.mp3","genre":null,"imageUrl":null,"smallImageUrl":null,"platform":null})");
    EXPECT_EQ(Song::fromJson(sparse.toJson())->toJson(), sparse.toJson());
}

TEST(SongTest, FieldRules) {
    // Both change and expected are merged over the full song, so fields they do not name must come
    // through untouched. Real album ids are cut towards zero: 12.0 gives 12 and -3.9 gives -3,
    // where rounding down would give -4. Empty image addresses become null.
    struct Case {
        const char* change;  // merged into the full song
        const char* expected;
    } cases[] = {
        {R"({"albumId": 12.0})", R"({"albumId": 12})"},
        {R"({"albumId": -3.9})", R"({"albumId": -3})"},
        {R"({"albumId": null})", R"({"albumId": null})"},
        {R"({"imageUrl": "", "smallImageUrl": ""})", R"({"imageUrl": null, "smallImageUrl": null})"},
        {R"({"artistNames": null, "genre": null, "platform": null})",
         R"({"artistNames": null, "genre": null, "platform": null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Json map = fullSongMap();
        // Replacing the value of an existing key keeps its position, which the text comparison
        // below depends on.
        map.update(Json::parse(c.change));
        Json expected = fullSongMap();
        expected.update(Json::parse(c.expected));
        EXPECT_EQ(Song::fromJson(map)->toJson().dump(), expected.dump());
    }
    // With these nine keys erased, trackName and path remain, and they are enough for a valid
    // song.
    Json withoutOptionals = fullSongMap();
    for (const char* key : {"artistNames", "albumName", "albumId", "trackNumber", "trackDuration", "genre", "imageUrl",
                            "smallImageUrl", "platform"})
        withoutOptionals.erase(key);
    EXPECT_FALSE(Song::fromJson(withoutOptionals)->albumId);
}

TEST(SongTest, AWrongTypeFailsTheWholeRecord) {
    // The tolerance for real numbers belongs to albumId alone: trackNumber 3.0 is refused. Even
    // for albumId, 1e30 fails because it is beyond the range of a 64-bit integer. Optional fields
    // may be null but not of another type, while path may not be null either.
    for (const char* change : {R"({"albumId": "12"})", R"({"trackNumber": 3.0})", R"({"trackDuration": "1"})",
                               R"({"path": null})", R"({"trackName": 5})", R"({"artistNames": ["A"]})",
                               R"({"platform": true})", R"({"imageUrl": 1})", R"({"albumId": 1e30})"}) {
        SCOPED_TRACE(change);
        Json map = fullSongMap();
        map.update(Json::parse(change));
        EXPECT_THROW(Song::fromJson(map), RecordTypeError);
    }
    // An absent required key fails in the same way as one of the wrong type, and so does input
    // that is not an object.
    Json noPath = fullSongMap();
    noPath.erase("path");
    EXPECT_THROW(Song::fromJson(noPath), RecordTypeError);
    EXPECT_THROW(Song::fromJson(Json::array()), RecordTypeError);
}

TEST(SongTest, TitleFromTagOrFileName) {
    // A non-empty tag wins; an empty or absent one falls back to the file name without its last
    // extension, so a.b.flac gives a.b. A leading dot does not start an extension, and a dot in a
    // folder name is ignored, as /m.d/noext shows.
    struct Case {
        std::optional<QString> tag;
        const char* path;
        const char* title;
    } cases[] = {
        {QStringLiteral(""), "/m/Intro.mp3", "Intro"},    {std::nullopt, "/m/a.b.flac", "a.b"},
        {std::nullopt, "/m/.hidden", ".hidden"},          {std::nullopt, "/m.d/noext", "noext"},
        {QStringLiteral("Real"), "/m/Intro.mp3", "Real"},
    };
    for (const Case& c : cases) EXPECT_EQ(songTitle(c.tag, QString::fromUtf8(c.path)).toStdString(), c.title) << c.path;
}

TEST(AlbumArtistTest, MapFormsAndRules) {
    const Json album = Json::parse(R"({"albumName": "Blue", "artistNames": "A", "albumArt": null, "albumId": 4})");
    EXPECT_EQ(Album::fromJson(album)->toJson().dump(), album.dump());
    // Both optional fields are unset, yet all four keys must still be written.
    Album bare{QStringLiteral("X"), QStringLiteral("Y"), std::nullopt, std::nullopt};
    EXPECT_EQ(keysOf(bare.toJson()), (std::vector<std::string>{"albumName", "artistNames", "albumArt", "albumId"}));
    // Albums take no real number for the id.
    EXPECT_THROW(Album::fromJson(Json::parse(R"({"albumName": "B", "artistNames": "A", "albumId": 4.0})")),
                 RecordTypeError);
    // artistNames is required for an album, although a song may lack it.
    EXPECT_THROW(Album::fromJson(Json::parse(R"({"albumName": "B"})")), RecordTypeError);

    // The input order differs from the output order on purpose of the check: toJson uses its own
    // fixed order. The leading space in the name is preserved, and the empty image address becomes
    // null.
    const ArtistPtr artist = Artist::fromJson(Json::parse(R"({"totalSongs": 3, "imageUrl": "", "name": " A"})"));
    EXPECT_EQ(artist->toJson().dump(), R"({"name":" A","imageUrl":null,"totalSongs":3})");
    EXPECT_THROW(Artist::fromJson(Json::parse(R"({"name": "A", "totalSongs": "3"})")), RecordTypeError);
}

TEST(DbTrackTest, RowsWithNullsAndWrongTypes) {
    // Null columns are mixed with columns that are absent altogether, such as genre and albumName.
    // Both are accepted for optional fields.
    const QVariantMap row{{QStringLiteral("trackName"), QStringLiteral("T")},
                          {QStringLiteral("path"), QStringLiteral("/p.mp3")},
                          {QStringLiteral("artistNames"), QVariant()},
                          {QStringLiteral("albumId"), QVariant()},
                          {QStringLiteral("trackDuration"), qlonglong(5000)},
                          {QStringLiteral("imageUrl"), QStringLiteral("")},
                          {QStringLiteral("mtimeMs"), QVariant()},
                          {QStringLiteral("size"), QVariant()}};
    const DbTrack track = DbTrack::fromRow(row);
    // Null mtimeMs and size become 0, whereas a null optional song field stays unset.
    EXPECT_EQ(track.mtimeMs, 0);
    EXPECT_EQ(track.size, 0);
    EXPECT_EQ(track.song->path, QStringLiteral("/p.mp3"));
    EXPECT_EQ(track.song->trackDuration, 5000);
    EXPECT_FALSE(track.song->artistNames);
    // An unset optional never equals a QString, so this also proves that a value is present. The
    // JSON form would turn the same empty text into null.
    EXPECT_EQ(track.song->imageUrl, QString());  // empty stays empty in a row

    QVariantMap sized = row;
    // This value does not fit in 32 bits, so it would be damaged by a narrower conversion on the
    // way.
    sized[QStringLiteral("mtimeMs")] = qlonglong(1700000000123);
    sized[QStringLiteral("size")] = qlonglong(4096);
    EXPECT_EQ(DbTrack::fromRow(sized).mtimeMs, 1700000000123);
    EXPECT_EQ(DbTrack::fromRow(sized).size, 4096);

    // One column is spoiled at a time in an otherwise valid row. Rows are stricter than song JSON
    // about albumId: 1.5 throws here instead of being cut to 1. Numeric text such as "5000" is not
    // converted either.
    for (const auto& [column, value] :
         std::vector<std::pair<QString, QVariant>>{{QStringLiteral("trackName"), QVariant()},
                                                   {QStringLiteral("path"), qlonglong(1)},
                                                   {QStringLiteral("trackDuration"), QStringLiteral("5000")},
                                                   {QStringLiteral("albumId"), 1.5},
                                                   {QStringLiteral("genre"), qlonglong(3)}}) {
        QVariantMap bad = row;
        bad[column] = value;
        EXPECT_THROW(DbTrack::fromRow(bad), RecordTypeError) << column.toStdString();
    }
}

TEST(CachedMetadataTest, MapFormRoundTripsAndRequiresItsKeys) {
    const Json map = Json::parse(R"({"path": "/p.mp3", "mtimeMs": 1700000000123, "trackName": "T",
        "artistNames": "A", "albumName": null, "trackDuration": 1000, "genre": "Pop", "albumArtist": "V",
        "compilation": 1, "discNumber": 2, "trackNumber": 7, "year": 1999, "tagsVersion": 2})");
    EXPECT_EQ(detail::CachedMetadata::fromJson(map).toJson().dump(), map.dump());
    // an entry written before the album tags were kept: read with defaults, and due a new read
    const Json older = Json::parse(R"({"path": "/p.mp3", "mtimeMs": 5, "trackName": "T", "artistNames": "A",
        "albumName": "B", "trackDuration": 1000, "genre": null})");
    // The absent tagsVersion reads as 1, while newly built entries carry 2, and that difference is
    // what marks the older ones.
    const detail::CachedMetadata old = detail::CachedMetadata::fromJson(older);
    EXPECT_EQ(old.tagsVersion, 1);
    EXPECT_EQ(old.albumName, QStringLiteral("B"));
    // The optional fields are tested for presence here, so even a held 0 would fail the check. For
    // compilation it is the value that must be false.
    EXPECT_FALSE(old.albumArtist || old.compilation || old.discNumber || old.trackNumber || old.year);
    // These three keys have no default, unlike the album tags above.
    for (const char* key : {"path", "mtimeMs", "trackName"}) {
        Json missing = map;
        missing.erase(key);
        EXPECT_THROW(detail::CachedMetadata::fromJson(missing), RecordTypeError) << key;
    }
    // A fractional time is refused, not truncated.
    Json realTime = map;
    realTime["mtimeMs"] = 1.5;
    EXPECT_THROW(detail::CachedMetadata::fromJson(realTime), RecordTypeError);
}

TEST(CachedMetadataTest, FromMetadataTakesTheTagsWithTheirFallbacks) {
    // The empty title falls back to Intro from the path, and the two artists are joined as "A, B".
    // With no album passed in, the tag's album is used; the genre comes from the argument.
    AudioTags tags;
    tags.title = QStringLiteral("");
    tags.trackArtists = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    tags.album = QStringLiteral("Tag album");
    tags.durationMs = 61000;
    const auto entry = detail::CachedMetadata::fromMetadata(std::nullopt, QStringLiteral("Rock"), tags, 42,
                                                            QStringLiteral("/m/Intro.mp3"));
    EXPECT_EQ(entry.toJson().dump(),
              R"({"path":"/m/Intro.mp3","mtimeMs":42,"trackName":"Intro",)"
              R"("artistNames":"A, B","albumName":"Tag album","trackDuration":61000,"genre":"Rock",)"
              R"("albumArtist":null,"compilation":0,"discNumber":null,"trackNumber":null,"year":null,"tagsVersion":2})");

    // An absent artist list and an empty one stay distinct: the first leaves artistNames unset,
    // the second joins to an empty string that counts as a value.
    tags.trackArtists = std::nullopt;
    EXPECT_FALSE(detail::CachedMetadata::fromMetadata({}, {}, tags, 0, QStringLiteral("/x.mp3")).artistNames);
    tags.trackArtists = QStringList();
    EXPECT_EQ(detail::CachedMetadata::fromMetadata({}, {}, tags, 0, QStringLiteral("/x.mp3")).artistNames, QString());
    // An album passed as the first argument takes precedence over the tag, so Folder replaces "Tag
    // album".
    EXPECT_EQ(
        detail::CachedMetadata::fromMetadata(QStringLiteral("Folder"), {}, tags, 0, QStringLiteral("/x.mp3")).albumName,
        QStringLiteral("Folder"));
}

TEST(CachedMetadataTest, CopyWithReplacesOnlyWhatIsGiven) {
    const auto entry = detail::CachedMetadata::fromJson(
        Json::parse(R"({"path": "/p", "mtimeMs": 1, "trackName": "T", "albumName": "A", "trackDuration": 5})"));
    // Without arguments the copy must match in all its written fields.
    EXPECT_EQ(entry.copyWith().toJson(), entry.toJson());
    const auto changed = entry.copyWith(QStringLiteral("B"), 7);
    EXPECT_EQ(changed.albumName, QStringLiteral("B"));
    EXPECT_EQ(changed.trackDuration, 7);
    // An std::nullopt argument means keep the old value, so it cannot be used to clear the album
    // name. The result is A and not B because the earlier copyWith returned a separate record.
    EXPECT_EQ(entry.copyWith(std::nullopt, 9).albumName, QStringLiteral("A"));
}

TEST(PlaylistTest, TypeIsReadByNameWithPlaylistAsFallback) {
    // Names match by exact case, so "Album" falls back. Unlike other fields, a type that is
    // unknown, not text or absent never throws here.
    struct Case {
        const char* typeField;  // JSON text of "type", or nullptr for none
        PlaylistType expected;
    } cases[] = {{R"("all")", PlaylistType::all},        {R"("album")", PlaylistType::album},
                 {R"("artist")", PlaylistType::artist},  {R"("playlist")", PlaylistType::playlist},
                 {R"("Album")", PlaylistType::playlist}, {R"("smart")", PlaylistType::playlist},
                 {"3", PlaylistType::playlist},          {nullptr, PlaylistType::playlist}};
    for (const Case& c : cases) {
        Json map = Json::parse(R"({"name": "N", "songList": []})");
        // With a null typeField the key is not added, which tests absence instead of a JSON null.
        if (c.typeField) map["type"] = Json::parse(c.typeField);
        EXPECT_EQ(Playlist::fromJson(map)->type, c.expected) << (c.typeField ? c.typeField : "none");
    }
}

TEST(PlaylistTest, MapFormAndFailures) {
    Json map = Json::parse(R"({"name": "Road", "songList": [], "type": "artist"})");
    // Filling the existing list leaves songList between name and type, the order that toJson must
    // reproduce.
    map["songList"].push_back(fullSongMap());
    const PlaylistPtr playlist = Playlist::fromJson(map);
    ASSERT_EQ(playlist->songList->size(), 1u);
    EXPECT_EQ(playlist->toJson().dump(), map.dump());

    // The last case holds a song without trackName: one bad song fails the whole playlist instead
    // of being skipped. None of these maps has a type, but that cannot cause the failure, since a
    // missing type has a fallback.
    for (const char* bad : {R"({"songList": []})", R"({"name": "N", "songList": {}})", R"({"name": "N"})",
                            R"({"name": "N", "songList": [1]})", R"({"name": "N", "songList": [{"path": "/p"}]})"})
        EXPECT_THROW(Playlist::fromJson(Json::parse(bad)), RecordTypeError) << bad;
}

}  // namespace
