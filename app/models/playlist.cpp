/*
 * Converts a playlist to and from its JSON form. Reading is strict about the name and the song
 * array but lenient about the type. Array elements go through Song::fromJson in order, so an
 * exception from one bad song fails the whole playlist.
 */
#include "playlist.h"

#include <array>

namespace harmora::app {

namespace {
constexpr const char* kRecord = "Playlist";
// Both lookups scan this table. A PlaylistType without a row here would be written as "playlist"
// and read back as that type.
constexpr std::array<std::pair<PlaylistType, const char*>, 4> kTypeNames{{
    {PlaylistType::all, "all"},
    {PlaylistType::playlist, "playlist"},
    {PlaylistType::album, "album"},
    {PlaylistType::artist, "artist"},
}};
}  // namespace

QString playlistTypeName(PlaylistType type) {
    for (const auto& [value, name] : kTypeNames)
        if (value == type) return QLatin1String(name);
    return QStringLiteral("playlist");
}

std::optional<PlaylistType> playlistTypeFromName(const QString& name) {
    for (const auto& [value, text] : kTypeNames)
        if (name == QLatin1String(text)) return value;
    return std::nullopt;
}

std::shared_ptr<Playlist> Playlist::fromJson(const Json& map) {
    json::requireObject(map, kRecord);
    auto playlist = std::make_shared<Playlist>();
    playlist->name = json::requiredText(map, "name", kRecord);
    const auto songs = map.find("songList");
    // An empty array passes and gives an empty list; a missing key is reported as "nothing".
    if (songs == map.end() || !songs->is_array())
        throw RecordTypeError(std::string("type error: Playlist field \"songList\" must be an array, found ") +
                              (songs == map.end() ? "nothing" : songs->type_name()));
    playlist->songList->reserve(songs->size());
    for (const Json& song : *songs) playlist->songList->push_back(Song::fromJson(song));
    const auto type = map.find("type");
    // A type that is not text is skipped, which leaves the member's default in place.
    if (type != map.end() && type->is_string())
        playlist->type = playlistTypeFromName(json::text(*type)).value_or(PlaylistType::playlist);
    return playlist;
}

Json Playlist::toJson() const {
    Json songs = Json::array();
    for (const SongPtr& song : *songList) songs.push_back(song->toJson());
    Json map = Json::object();
    map["name"] = json::text(name);
    map["songList"] = std::move(songs);
    map["type"] = json::text(playlistTypeName(type));
    return map;
}

}  // namespace harmora::app
