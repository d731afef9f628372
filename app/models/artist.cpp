/*
 * Converts an artist to its JSON map and back, checking the type of each field it reads.
 */
#include "artist.h"

namespace harmora::app {

namespace {
constexpr const char* kRecord = "Artist";
}

std::shared_ptr<Artist> Artist::fromJson(const Json& map) {
    json::requireObject(map, kRecord);
    auto artist = std::make_shared<Artist>();
    artist->name = json::requiredText(map, "name", kRecord);
    // An artist stored with an empty imageUrl comes back without one, and toJson then writes null
    // in its place.
    artist->imageUrl = json::optionalNonEmptyText(map, "imageUrl", kRecord);
    artist->totalSongs = json::optionalInt(map, "totalSongs", kRecord);
    return artist;
}

Json Artist::toJson() const {
    Json map = Json::object();
    map["name"] = json::text(name);
    map["imageUrl"] = json::nullable(imageUrl);
    map["totalSongs"] = json::nullable(totalSongs);
    return map;
}

}  // namespace harmora::app
