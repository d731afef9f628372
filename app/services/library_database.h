#pragma once
// The library's songs in the SQLite file library.db, kept so that a start can show the library
// without reading tags. Every operation completes normally whatever goes wrong inside it (nothing
// is printed; open() says what happened). A file that is not a database, is damaged or has another
// schema is moved aside and a fresh one takes its place; one that can only be read is read and
// never written; one that cannot be opened at all leaves the library working in memory only. All
// SQLite work runs on one worker thread of this object, one job after the other; the operations
// are awaited from the UI thread.
#include "models/db_track.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace harmora::app {

class LibraryDatabase {
public:
    // The one database on the support directory, created on first use.
    static LibraryDatabase& i();

    explicit LibraryDatabase(const QString& path);
    // Waits for the jobs already started.
    ~LibraryDatabase();
    LibraryDatabase(const LibraryDatabase&) = delete;
    LibraryDatabase& operator=(const LibraryDatabase&) = delete;

    // What opening the file found.
    struct Health {
        enum class State { fine, replaced, readOnly, unusable };
        State state = State::fine;
        QString reason;  // why it was replaced, read-only or unusable
        QString keptAs;  // where the replaced file was moved (empty when the move failed)
        // An older schema was brought up to date: its rows lack what that schema did not hold,
        // and are read again from the files by the next build.
        bool upgraded = false;
    };
    // Opens the file now (every other operation opens it too, when not yet done).
    QCoro::Task<Health> open();

    // One transaction for the whole list; a row with the same path is replaced as a whole. An empty
    // list does not even open the database.
    QCoro::Task<> upsertTracks(std::vector<DbTrack> tracks);
    // Deletes the rows whose path is not in `paths`, at most kDeleteChunk bound paths per statement;
    // an empty set empties the table. Chunks deleted before a failure stay deleted.
    QCoro::Task<> deleteTracksNotIn(QSet<QString> paths);
    // Stores the songs' measured tuning in their rows (rows of other paths are left alone).
    QCoro::Task<> updateTuning(std::vector<SongPtr> songs);
    // Every row, in SQLite's order; an empty list on any failure, a malformed row included.
    QCoro::Task<std::vector<DbTrack>> loadAllTracks();
    // The same, queued at once behind the jobs already asked for: a start asks for the rows with
    // the open, so they are read while the window loads.
    QFuture<std::vector<DbTrack>> startLoadingAllTracks();
    // 0 on any failure.
    QCoro::Task<std::int64_t> countTracks();

    static constexpr int kDeleteChunk = 400;

    // Diagnostics for tests, called on the worker thread: every statement just before it runs, and
    // every failure the operations swallow. Set them before the first operation.
    struct Hooks {
        std::function<void(const QString& sql, int boundValues)> onStatement;
        std::function<void(const QString& error)> onFailure;
    };
    void setHooks(Hooks hooks);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace harmora::app
