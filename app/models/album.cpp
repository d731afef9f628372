/*
 * Converts an album to its JSON map and back under the same four keys; the first field of a wrong
 * type ends the read with an exception, so no half-filled album is returned.
 */
#include "album.h"

namespace harmora::app {

namespace {
constexpr const char* kRecord = "Album";
}

std::shared_ptr<Album> Album::fromJson(const Json& map) {
    json::requireObject(map, kRecord);
    auto album = std::make_shared<Album>();
    album->albumName = json::requiredText(map, "albumName", kRecord);
    album->artistNames = json::requiredText(map, "artistNames", kRecord);
    album->albumArt = json::optionalText(map, "albumArt", kRecord);
    album->albumId = json::optionalInt(map, "albumId", kRecord);
    return album;
}

Json Album::toJson() const {
    Json map = Json::object();
    map["albumName"] = json::text(albumName);
    map["artistNames"] = json::text(artistNames);
    // Written as an explicit null when unset, which reads back as unset.
    map["albumArt"] = json::nullable(albumArt);
    map["albumId"] = json::nullable(albumId);
    return map;
}

}  // namespace harmora::app
