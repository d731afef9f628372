#pragma once
// One row of the library database: a song with the file's modification time and size.
#include "song.h"

#include <QVariantMap>

#include <cstdint>
#include <functional>

namespace harmora::app {

struct DbTrack {
    SongPtr song;
    std::int64_t mtimeMs = 0;  // whole ms since the epoch when the row was written; 0 when unknown
    std::int64_t size = 0;     // bytes; 0 when unknown

    // `row` maps column names to values, a null or missing value meaning SQL NULL. Values are taken
    // without conversion (an empty URL stays empty); throws RecordTypeError on a wrong type.
    static DbTrack fromRow(const QVariantMap& row);
    // The same from the value of each named column (an invalid QVariant for a missing one).
    static DbTrack fromColumns(const std::function<QVariant(const QString&)>& value);
};

}  // namespace harmora::app
