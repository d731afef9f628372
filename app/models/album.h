#pragma once
// One album of the library. Two albums are the same album when name and artist are equal.
#include "json_fields.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace harmora::app {

struct Album {
    QString albumName;
    QString artistNames;  // the album's one artist; the key keeps the plural form
    std::optional<QString> albumArt;
    std::optional<std::int64_t> albumId;

    // Throws RecordTypeError; a real albumId is a type error here, unlike in Song.
    static std::shared_ptr<Album> fromJson(const Json& map);
    Json toJson() const;
};

using AlbumPtr = std::shared_ptr<Album>;

}  // namespace harmora::app
