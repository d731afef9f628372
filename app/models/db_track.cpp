/*
 * Turns one database row into a song plus its file time and size. Both entry points end in
 * fromColumns, which sees the row only through a function from column name to value, so a map and
 * any other row source share the same checks. Row wraps that function with one reader per column
 * type; a wrong type throws and the whole row is given up.
 */
#include "db_track.h"

#include <functional>
#include <limits>

namespace harmora::app {

namespace {

// An invalid QVariant stands for a missing column and a null one for SQL NULL; the optional
// readers treat them alike.
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// typeName is null for an invalid QVariant, hence the substitute word.
[[noreturn]] void typeError(const QString& column, const char* expected, const QVariant& found) {
    throw RecordTypeError(
        QStringLiteral("type error: DbTrack column \"%1\" must be %2, found %3")
            .arg(column, QLatin1String(expected), QLatin1String(found.typeName() ? found.typeName() : "nothing"))
            .toStdString());
}

// Only integer types count: a double or a bool gives nothing, which the callers report as a type
// error.
std::optional<std::int64_t> intValue(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Refused, because 2^63 and above would turn negative in the cast.
        if (u > qulonglong(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    default:
        return std::nullopt;
    }
}

struct Row {
    std::function<QVariant(const QString&)> value;

    QString requiredText(const QString& column) const {
        const QVariant v = value(column);
        if (v.typeId() != QMetaType::QString) typeError(column, "text", v);
        return v.toString();
    }
    std::optional<QString> text(const QString& column) const {
        const QVariant v = value(column);
        if (isNull(v)) return std::nullopt;
        if (v.typeId() != QMetaType::QString) typeError(column, "text or null", v);
        return v.toString();
    }
    std::optional<double> real(const QString& column) const {
        const QVariant v = value(column);
        if (isNull(v)) return std::nullopt;
        if (v.typeId() == QMetaType::Double) return v.toDouble();
        // A whole number may arrive as an integer, so 12 is read as 12.0 rather than rejected.
        if (const std::optional<std::int64_t> n = intValue(v)) return double(*n);
        typeError(column, "a number or null", v);
    }
    std::optional<std::int64_t> integer(const QString& column) const {
        const QVariant v = value(column);
        if (isNull(v)) return std::nullopt;
        const std::optional<std::int64_t> n = intValue(v);
        if (!n) typeError(column, "an integer or null", v);
        return n;
    }
};

}  // namespace

DbTrack DbTrack::fromRow(const QVariantMap& map) {
    // value() yields an invalid QVariant for an absent key, which the readers take for NULL. The
    // lambda holds the map by reference, which is enough because it is used only during this call.
    return fromColumns([&](const QString& column) { return map.value(column); });
}

DbTrack DbTrack::fromColumns(const std::function<QVariant(const QString&)>& value) {
    const Row row{value};
    auto song = std::make_shared<Song>();
    song->trackName = row.requiredText(QStringLiteral("trackName"));
    song->artistNames = row.text(QStringLiteral("artistNames"));
    song->albumName = row.text(QStringLiteral("albumName"));
    // absent from rows of the first schema, and NULL in them once upgraded
    song->albumArtist = row.text(QStringLiteral("albumArtist"));
    // NULL and 0 both mean false; any other integer means true.
    song->compilation = row.integer(QStringLiteral("compilation")).value_or(0) != 0;
    song->discNumber = row.integer(QStringLiteral("discNumber"));
    song->year = row.integer(QStringLiteral("year"));
    song->albumId = row.integer(QStringLiteral("albumId"));
    song->trackNumber = row.integer(QStringLiteral("trackNumber"));
    song->trackDuration = row.integer(QStringLiteral("trackDuration"));
    song->path = row.requiredText(QStringLiteral("path"));
    song->genre = row.text(QStringLiteral("genre"));
    song->imageUrl = row.text(QStringLiteral("imageUrl"));
    song->smallImageUrl = row.text(QStringLiteral("smallImageUrl"));
    song->platform = row.text(QStringLiteral("platform"));
    // absent before the third schema: not measured yet
    song->tuningCents = row.real(QStringLiteral("tuningCents"));
    song->tuningConfidence = row.real(QStringLiteral("tuningConfidence"));
    song->mtimeMs = row.integer(QStringLiteral("mtimeMs")).value_or(0);
    // Copied out first: the braces below are evaluated left to right, so song is already moved
    // from when the later members are set.
    const std::int64_t mtimeMs = song->mtimeMs;
    return DbTrack{std::move(song), mtimeMs, row.integer(QStringLiteral("size")).value_or(0)};
}

}  // namespace harmora::app
