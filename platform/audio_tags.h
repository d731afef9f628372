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
    std::optional<std::int64_t> durationMs;
    std::optional<QByteArray> picture;
};

}  // namespace harmora
