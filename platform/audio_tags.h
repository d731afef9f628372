#pragma once
// What the audio tag reader gives for one file. Any value may be missing.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace harmora {

struct AudioTags {
    std::optional<QString> title;
    std::optional<QStringList> trackArtists;
    std::optional<QString> album;
    std::optional<QString> albumArtist;
    std::optional<QString> genre;
    std::optional<bool> compilation;  // the file says it belongs to a various-artists album
    std::optional<std::int64_t> discNumber;   // "2/3" gives 2
    std::optional<std::int64_t> trackNumber;  // "3/12" gives 3
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> durationMs;
    std::optional<QByteArray> picture;
};

}  // namespace harmora
