/*
 * Builds metadata cache entries from three sources, stored JSON, freshly read tags or a library
 * song, and writes them back as JSON. Each source yields the same plain value, stamped with the
 * path and the file time it belongs to. Reading is strict about types but lenient about absent
 * optional keys, so entries written with fewer keys still load.
 */
#include "cached_metadata.h"

#include "song.h"

namespace harmora::app::detail {

namespace {
constexpr const char* kRecord = "CachedMetadata";
}

CachedMetadata CachedMetadata::fromJson(const Json& map) {
    json::requireObject(map, kRecord);
    CachedMetadata entry;
    entry.path = json::requiredText(map, "path", kRecord);
    entry.mtimeMs = json::requiredInt(map, "mtimeMs", kRecord);
    entry.trackName = json::requiredText(map, "trackName", kRecord);
    entry.artistNames = json::optionalText(map, "artistNames", kRecord);
    entry.albumName = json::optionalText(map, "albumName", kRecord);
    entry.trackDuration = json::optionalInt(map, "trackDuration", kRecord);
    entry.genre = json::optionalText(map, "genre", kRecord);
    entry.albumArtist = json::optionalText(map, "albumArtist", kRecord);
    // Stored as 0 or 1, and an absent key means false. A JSON true is a type error, since only
    // integers are accepted.
    entry.compilation = json::optionalInt(map, "compilation", kRecord).value_or(0) != 0;
    entry.discNumber = json::optionalInt(map, "discNumber", kRecord);
    entry.trackNumber = json::optionalInt(map, "trackNumber", kRecord);
    entry.year = json::optionalInt(map, "year", kRecord);
    // An entry without the key counts as version 1, not as the member's default of 2; otherwise
    // old entries would pass for current ones.
    entry.tagsVersion = int(json::optionalInt(map, "tagsVersion", kRecord).value_or(1));
    entry.tuningCents = json::optionalReal(map, "tuningCents", kRecord);
    entry.tuningConfidence = json::optionalReal(map, "tuningConfidence", kRecord);
    return entry;
}

CachedMetadata CachedMetadata::fromMetadata(const std::optional<QString>& albumName,
                                            const std::optional<QString>& genre, const AudioTags& tags,
                                            std::int64_t mtimeMs, const QString& path) {
    CachedMetadata entry;
    entry.path = path;
    entry.mtimeMs = mtimeMs;
    entry.trackName = songTitle(tags.title, path);
    entry.artistNames = joinArtists(tags.trackArtists);
    // The test is whether a name was given, not whether it has text: a given empty name still
    // replaces the tag's.
    entry.albumName = albumName ? albumName : tags.album;
    entry.trackDuration = tags.durationMs;
    entry.genre = genre;
    entry.albumArtist = tags.albumArtist;
    entry.compilation = tags.compilation.value_or(false);
    entry.discNumber = tags.discNumber;
    entry.trackNumber = tags.trackNumber;
    // The tuning fields stay unset, as tags alone carry no measurement, and tagsVersion keeps its
    // default, the current version.
    entry.year = tags.year;
    return entry;
}

CachedMetadata CachedMetadata::fromSong(const Song& song) {
    CachedMetadata entry;
    entry.path = song.path;
    entry.mtimeMs = song.mtimeMs;
    entry.trackName = song.trackName;
    entry.artistNames = song.artistNames;
    entry.albumName = song.albumName;
    entry.trackDuration = song.trackDuration;
    entry.genre = song.genre;
    entry.albumArtist = song.albumArtist;
    entry.compilation = song.compilation;
    entry.discNumber = song.discNumber;
    entry.trackNumber = song.trackNumber;
    entry.year = song.year;
    entry.tuningCents = song.tuningCents;
    entry.tuningConfidence = song.tuningConfidence;
    return entry;
}

CachedMetadata CachedMetadata::copyWith(const std::optional<QString>& newAlbumName,
                                        const std::optional<std::int64_t>& newTrackDuration) const {
    CachedMetadata copy = *this;
    // No value means "keep", so a copy can replace a field but cannot clear it.
    if (newAlbumName) copy.albumName = newAlbumName;
    if (newTrackDuration) copy.trackDuration = newTrackDuration;
    return copy;
}

Json CachedMetadata::toJson() const {
    Json map = Json::object();
    map["path"] = json::text(path);
    map["mtimeMs"] = mtimeMs;
    map["trackName"] = json::text(trackName);
    map["artistNames"] = json::nullable(artistNames);
    map["albumName"] = json::nullable(albumName);
    map["trackDuration"] = json::nullable(trackDuration);
    map["genre"] = json::nullable(genre);
    map["albumArtist"] = json::nullable(albumArtist);
    map["compilation"] = compilation ? 1 : 0;
    map["discNumber"] = json::nullable(discNumber);
    map["trackNumber"] = json::nullable(trackNumber);
    map["year"] = json::nullable(year);
    map["tagsVersion"] = tagsVersion;
    // The confidence decides whether a measurement exists. With it set and no cents, tuningCents
    // is written as null; without it both keys are left out and read back as unset.
    if (tuningConfidence) {
        map["tuningCents"] = json::nullable(tuningCents);
        map["tuningConfidence"] = *tuningConfidence;
    }
    return map;
}

}  // namespace harmora::app::detail
