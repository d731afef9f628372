#pragma once
// Each library song's own reference pitch, measured by the host (its audio analysis) in the
// background: after a build and at start for songs not measured yet, one song at a time at the
// lowest priority, a song about to play or to follow first. Results go into the songs, the
// database and the metadata cache. Everything here runs on the UI thread; QML sees `SongTuning`.
#include "models/song.h"

#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <deque>
#include <optional>
#include <vector>

namespace harmora::app {

struct TuningReading {
    std::optional<double> cents;
    double confidence = 0;
};

class SongTuning : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
public:
    static SongTuning* i();
    static SongTuning* create(QQmlEngine*, QJSEngine*);

    bool running() const { return running_; }
    int done() const { return done_; }
    int total() const { return total_; }

    // Off until the app turns it on: tools and tests that build a library without the host's
    // analysis leave it off.
    void setEnabled(bool on) { enabled_ = on; }
    // Queues every library song without a measure and goes through them (again after stop()).
    void start();
    // Stops the pass after the song being measured; the next build or start goes on.
    Q_INVOKABLE void stop();
    // Measures `song` before the others (the next song in the queue).
    void prioritize(const SongPtr& song);
    // The reading for a song about to play: its stored measure, else its first seconds read now
    // (kept for this run only; the pass stores the full measure later).
    QCoro::Task<TuningReading> readingFor(SongPtr song);
    // What is known now, without waiting: the stored measure or a reading of this run.
    std::optional<TuningReading> known(const Song& song) const;

    static constexpr double kQuickSeconds = 6.0;

signals:
    void progressChanged();
    // A song's measure arrived (its record holds it now).
    void measured(const QString& path);

private:
    SongTuning();
    void next();
    QCoro::Task<> measureOne(SongPtr song);
    void store(const SongPtr& song, const TuningReading& reading);
    void flush();

    std::deque<SongPtr> queue_;
    QHash<QString, TuningReading> quick_;  // first-seconds readings of this run
    std::vector<SongPtr> unsaved_;
    QTimer saveTimer_;
    QTimer retryTimer_;  // while a build runs; its end starts the pass again too
    bool enabled_ = false;
    bool running_ = false;
    bool busy_ = false;  // a song is with the host
    int done_ = 0;
    int total_ = 0;
};

}  // namespace harmora::app
