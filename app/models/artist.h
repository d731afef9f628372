#pragma once
// One artist of the library.
#include "json_fields.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace harmora::app {

struct Artist {
    QString name;  // as split from a song's artistNames, not trimmed
    std::optional<QString> imageUrl;
    std::optional<std::int64_t> totalSongs;

    // Throws RecordTypeError; an empty imageUrl reads as no value.
    static std::shared_ptr<Artist> fromJson(const Json& map);
    Json toJson() const;
};

using ArtistPtr = std::shared_ptr<Artist>;

}  // namespace harmora::app
