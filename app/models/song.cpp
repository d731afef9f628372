/*
 * Converts a song to and from its JSON form, and derives its title and artist text from file tags.
 * Reading and writing cover the same eleven keys; other fields, such as albumArtist, discNumber
 * and tuningCents, are not written and have their defaults after reading.
 */
#include "song.h"

#include "platform/file_names.h"

#include <QStringList>

namespace harmora::app {

namespace {
constexpr const char* kRecord = "Song";
}

std::shared_ptr<Song> Song::fromJson(const Json& map) {
    json::requireObject(map, kRecord);
    auto song = std::make_shared<Song>();
    song->trackName = json::requiredText(map, "trackName", kRecord);
    song->artistNames = json::optionalText(map, "artistNames", kRecord);
    song->albumName = json::optionalText(map, "albumName", kRecord);
    song->albumId = json::optionalIntOrReal(map, "albumId", kRecord);
    song->trackNumber = json::optionalInt(map, "trackNumber", kRecord);
    song->trackDuration = json::optionalInt(map, "trackDuration", kRecord);
    song->path = json::requiredText(map, "path", kRecord);
    song->genre = json::optionalText(map, "genre", kRecord);
    song->imageUrl = json::optionalNonEmptyText(map, "imageUrl", kRecord);
    song->smallImageUrl = json::optionalNonEmptyText(map, "smallImageUrl", kRecord);
    song->platform = json::optionalText(map, "platform", kRecord);
    return song;
}

Json Song::toJson() const {
    Json map = Json::object();
    map["trackName"] = json::text(trackName);
    map["artistNames"] = json::nullable(artistNames);
    map["albumName"] = json::nullable(albumName);
    map["albumId"] = json::nullable(albumId);
    map["trackNumber"] = json::nullable(trackNumber);
    map["trackDuration"] = json::nullable(trackDuration);
    map["path"] = json::text(path);
    map["genre"] = json::nullable(genre);
    map["imageUrl"] = json::nullable(imageUrl);
    map["smallImageUrl"] = json::nullable(smallImageUrl);
    map["platform"] = json::nullable(platform);
    return map;
}

QString songTitle(const std::optional<QString>& tagTitle, const QString& path) {
    if (tagTitle && !tagTitle->isEmpty()) return *tagTitle;
    // Without a slash lastIndexOf gives -1, and adding 1 keeps the whole path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.mp3" has its last dot at 3 and gives "a.b"; ".hidden" (dot at 0) and "track" (-1) stay
    // whole.
    return platform::displayPath(dot > 0 ? name.left(dot) : name);
}

std::optional<QString> joinArtists(const std::optional<QStringList>& artists) {
    // A list that is present but empty joins to an empty text, which is not the same as no value.
    if (!artists) return std::nullopt;
    return artists->join(QStringLiteral(", "));
}

}  // namespace harmora::app
