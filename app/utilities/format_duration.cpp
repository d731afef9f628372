/*
 * Builds the texts with whole-number arithmetic; the QML methods first turn a missing value into
 * nullopt and then use the same functions.
 */
#include "utilities/format_duration.h"

#include <QVariant>

namespace harmora::app {

QString formatDuration(std::optional<std::int64_t> ms) {
    if (!ms) return QString();
    if (*ms < 1) return QStringLiteral("--:--");
    const std::int64_t minutes = *ms / 60000;
    // Fractions are cut, not rounded: 61999 ms gives "1:01". Hours stay in the minutes, so 3600000
    // ms gives "60:00".
    const std::int64_t seconds = (*ms % 60000) / 1000;
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

QString formatMinutes(std::int64_t s) {
    const std::int64_t minutes = s / 60;
    // A remainder keeps the sign in C++: -5 % 60 is -5, and adding 60 makes it 55.
    const std::int64_t seconds = ((s % 60) + 60) % 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

QString formatSongCount(std::optional<std::int64_t> totalSongs) {
    if (!totalSongs) return {};
    return QString::number(*totalSongs) + (*totalSongs < 2 ? QStringLiteral(" song") : QStringLiteral(" songs"));
}

QString Format::songCount(const QVariant& totalSongs) const {
    // QML's undefined arrives as an invalid variant.
    if (!totalSongs.isValid() || totalSongs.isNull()) return formatSongCount(std::nullopt);
    return formatSongCount(totalSongs.toLongLong());
}

QString Format::duration(const QVariant& ms) const {
    if (!ms.isValid() || ms.isNull()) return formatDuration(std::nullopt);
    return formatDuration(std::int64_t(ms.toDouble()));
}

}  // namespace harmora::app
