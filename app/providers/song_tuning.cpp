/*
 * Measures the tuning of library songs in the background, one song at a time, and passes results
 * to the library in batches. start() fills the queue, next() takes a song and launches
 * measureOne(), which stores the reading and calls next() again until the queue is empty. busy_
 * marks such a measurement in flight and running_ an unfinished pass; next() checks both, so
 * callers need not. readingFor() instead asks for a quick estimate, then puts the song first in
 * the queue.
 */
#include "providers/song_tuning.h"

#include "providers/library_provider.h"
#include "services/guard.h"
#include "services/player_channel.h"

#include <QVariantMap>

namespace harmora::app {

namespace {

const QString kEstimateTuning = QStringLiteral("estimateTuning");

bool measuredAlready(const Song& s) { return s.tuningConfidence.has_value(); }

// The host's answer; nothing when it could not read the file.
std::optional<TuningReading> readingOf(const channel::MethodReply& reply) {
    if (!reply.isSuccess()) return std::nullopt;
    const QVariantMap m = reply.value.toMap();
    if (m.contains(QStringLiteral("error")) || !m.contains(QStringLiteral("confidence"))) return std::nullopt;
    TuningReading r;
    r.confidence = m.value(QStringLiteral("confidence")).toDouble();
    // Without "known" the cents stay at their default but the confidence is kept, so the song
    // counts as measured and later passes skip it.
    if (m.value(QStringLiteral("known")).toBool()) r.cents = m.value(QStringLiteral("cents")).toDouble();
    return r;
}

}  // namespace

SongTuning* SongTuning::i() {
    static SongTuning* instance = new SongTuning;
    return instance;
}

SongTuning* SongTuning::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

SongTuning::SongTuning() {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(3000);
    connect(&saveTimer_, &QTimer::timeout, this, &SongTuning::flush);
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(2000);
    connect(&retryTimer_, &QTimer::timeout, this, &SongTuning::next);
}

void SongTuning::start() {
    if (!enabled_) return;
    queue_.clear();
    LibraryProvider* library = LibraryProvider::i();
    for (const SongPtr& s : library->lists().allSongList)
        if (!measuredAlready(*s) && !s->unavailable) queue_.push_back(s);
    done_ = 0;
    total_ = int(queue_.size());
    running_ = !queue_.empty();
    emit progressChanged();
    next();
}

void SongTuning::stop() {
    queue_.clear();
    if (!running_) return;
    running_ = false;
    flush();
    emit progressChanged();
}

void SongTuning::prioritize(const SongPtr& song) {
    if (!enabled_ || !song || measuredAlready(*song) || song->unavailable) return;
    std::erase(queue_, song);
    queue_.push_front(song);
    if (!running_) {
        running_ = true;
        done_ = 0;
        total_ = 0;
    }
    // Moving a queued song must not raise the total: with 3 done, 6 queued and a total of 10, 3 +
    // 6 = 9 leaves it at 10.
    total_ = std::max(total_, done_ + int(queue_.size()));
    emit progressChanged();
    next();
}

std::optional<TuningReading> SongTuning::known(const Song& song) const {
    if (song.tuningConfidence) return TuningReading{song.tuningCents, *song.tuningConfidence};
    const auto it = quick_.constFind(song.path);
    if (it != quick_.cend()) return *it;
    return std::nullopt;
}

QCoro::Task<TuningReading> SongTuning::readingFor(SongPtr song) {
    if (const std::optional<TuningReading> r = known(*song)) co_return *r;
    QVariantMap args;
    args.insert(QStringLiteral("path"), song->path);
    args.insert(QStringLiteral("seconds"), kQuickSeconds);
    args.insert(QStringLiteral("soon"), true);
    const channel::MethodReply reply = co_await playerChannel().call(kEstimateTuning, args);
    const TuningReading r = readingOf(reply).value_or(TuningReading{});
    // A failed answer is kept as well, as a default reading, so known() spares the host a repeat
    // for this path.
    quick_.insert(song->path, r);
    prioritize(song);  // the whole measure, for the next time
    co_return r;
}

void SongTuning::next() {
    if (busy_ || !running_) return;
    // A build replaces songs and reads files: the pass waits for its end (which starts it again).
    if (LibraryProvider::i()->busy()) {
        retryTimer_.start();
        return;
    }
    while (!queue_.empty() && measuredAlready(*queue_.front())) {
        queue_.pop_front();
        ++done_;
    }
    if (queue_.empty()) {
        // flush() passes !running_ to storeTuning(), so this must be cleared first.
        running_ = false;
        flush();
        emit progressChanged();
        return;
    }
    SongPtr song = queue_.front();
    queue_.pop_front();
    busy_ = true;
    launch(measureOne(std::move(song)));
}

QCoro::Task<> SongTuning::measureOne(SongPtr song) {
    QVariantMap args;
    args.insert(QStringLiteral("path"), song->path);
    channel::MethodReply reply;
    try {
        reply = co_await playerChannel().call(kEstimateTuning, args);
    } catch (...) {}
    // Reached after an exception too: with busy_ left true, next() would return at once from then
    // on and the pass would stall.
    busy_ = false;
    ++done_;
    // A file that cannot be read is tried again at the next start.
    if (const std::optional<TuningReading> r = readingOf(reply)) store(song, *r);
    emit progressChanged();
    next();
}

void SongTuning::store(const SongPtr& song, const TuningReading& reading) {
    song->tuningCents = reading.cents;
    song->tuningConfidence = reading.confidence;
    unsaved_.push_back(song);
    // Saves at 100 songs, else 3 seconds after the first unsaved one; later songs don't restart
    // the timer, so a steady flow can't put the save off.
    if (unsaved_.size() >= 100) flush();
    else if (!saveTimer_.isActive()) saveTimer_.start();
    emit measured(song->path);
}

void SongTuning::flush() {
    saveTimer_.stop();
    // While a pass runs, an empty list is not worth a call; at its end even an empty one goes out,
    // so that storeTuning() gets its closing true.
    if (unsaved_.empty() && running_) return;
    std::vector<SongPtr> songs;
    songs.swap(unsaved_);
    LibraryProvider::i()->storeTuning(std::move(songs), !running_);
}

}  // namespace harmora::app
