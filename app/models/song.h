#pragma once
// One audio file with its tags. Records have no equality: a song is one object, shared through
// SongPtr; where two songs must be matched, their `path` texts are compared.
#include "json_fields.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace harmora::app {

struct Song {
    QString trackName;
    std::optional<QString> artistNames;  // track artists joined with ", "
    std::optional<QString> albumName;
    std::optional<QString> albumArtist;  // the album's own artist, when the files name one
    bool compilation = false;            // the files mark a various-artists album
    std::optional<std::int64_t> discNumber;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> albumId;
    std::optional<std::int64_t> trackNumber;
    std::optional<std::int64_t> trackDuration;  // milliseconds
    QString path;
    std::optional<QString> genre;
    std::optional<QString> imageUrl;
    std::optional<QString> smallImageUrl;
    std::optional<QString> platform;  // where the song entered the library; ours is kPlatformName
    // The recording's own reference: its deviation from A = 440 Hz in cents (-50..50), and how
    // sure the measure was. No confidence: not measured yet; a confidence without cents: measured,
    // tuning unknown.
    std::optional<double> tuningCents;
    std::optional<double> tuningConfidence;
    // Its music folder is missing (a drive away): kept and shown, not played. Never stored.
    bool unavailable = false;
    // The file's modification time (ms) as its library row holds it, 0 when not known: the
    // cache of a library loaded from its rows is made from it. Not part of the song's own form.
    std::int64_t mtimeMs = 0;

    // Throws RecordTypeError when a field has the wrong type or a required one is missing.
    static std::shared_ptr<Song> fromJson(const Json& map);
    // All eleven keys in their fixed order, null for missing values.
    Json toJson() const;
};

using SongPtr = std::shared_ptr<Song>;
using SongList = std::vector<SongPtr>;
// A song list that several holders share (the library's shown songs are its play list's songs).
using SongListPtr = std::shared_ptr<SongList>;

// The title of a file: the tag's title when it is present and not empty, else the file name
// without its last extension.
QString songTitle(const std::optional<QString>& tagTitle, const QString& path);

// Track artists as one text: joined with ", ", nothing when the tag has no list.
std::optional<QString> joinArtists(const std::optional<QStringList>& artists);

}  // namespace harmora::app
