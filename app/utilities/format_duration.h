#pragma once
// Minutes:seconds texts of song lists, the progress bar and the sleep timer.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace harmora::app {

// Nothing → "", below 1 ms → "--:--", else "M:SS" (minutes not padded).
QString formatDuration(std::optional<std::int64_t> milliseconds);
// "M:SS" of whole seconds; the seconds part is never negative.
QString formatMinutes(std::int64_t seconds);
// "1 song", "12 songs"; below 2 it is "song" (so "0 song"); nothing → "".
QString formatSongCount(std::optional<std::int64_t> totalSongs);

// The formatters for QML.
class Format : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // A null or undefined value is "no duration".
    Q_INVOKABLE QString duration(const QVariant& milliseconds) const;
    Q_INVOKABLE QString minutes(double seconds) const { return formatMinutes(std::int64_t(seconds)); }
    Q_INVOKABLE QString songCount(const QVariant& totalSongs) const;
};

}  // namespace harmora::app
