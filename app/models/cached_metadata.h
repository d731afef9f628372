#pragma once
// One entry of the metadata cache: the tags read from a file at a given modification time.
#include "json_fields.h"
#include "platform/audio_tags.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace harmora::app {
struct Song;
}

namespace harmora::app::detail {

struct CachedMetadata {
    QString path;
    std::int64_t mtimeMs = 0;  // the only value compared to decide whether the entry still holds
    QString trackName;
    std::optional<QString> artistNames;
    std::optional<QString> albumName;
    std::optional<std::int64_t> trackDuration;  // milliseconds
    std::optional<QString> genre;               // already normalised
    std::optional<QString> albumArtist;
    bool compilation = false;
    std::optional<std::int64_t> discNumber;
    std::optional<std::int64_t> trackNumber;
    std::optional<std::int64_t> year;
    // The measured tuning (see Song); none until measured. Belongs to the file as it was at mtimeMs.
    std::optional<double> tuningCents;
    std::optional<double> tuningConfidence;
    // Which tags the entry holds: entries of version 1 predate album artist, compilation, disc,
    // track and year, and are read again once.
    int tagsVersion = kTagsVersion;
    static constexpr int kTagsVersion = 2;

    // Throws RecordTypeError; path, mtimeMs and trackName are required.
    static CachedMetadata fromJson(const Json& map);
    // The entry for a file whose tags were just read. A given album name wins over the tag's.
    static CachedMetadata fromMetadata(const std::optional<QString>& albumName, const std::optional<QString>& genre,
                                       const AudioTags& tags, std::int64_t mtimeMs, const QString& path);
    // The entry a library song stands for: its tags and measure, at the file time its row holds.
    static CachedMetadata fromSong(const Song& song);
    CachedMetadata copyWith(const std::optional<QString>& newAlbumName = std::nullopt,
                            const std::optional<std::int64_t>& newTrackDuration = std::nullopt) const;
    Json toJson() const;
};

}  // namespace harmora::app::detail
