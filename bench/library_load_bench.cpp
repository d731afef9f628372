// The start-up load of a large library database to a ready library (time and peak memory), then
// the derived-list rebuild and the title sort over the loaded songs.
//   build/bin/library_load_bench [songs=50000]
// The database is filled by a child run of this program (--fill DIR SONGS), so that the peak
// memory read here is the load's own and not the generator's.
#include "models/db_track.h"
#include "providers/library_provider.h"
#include "services/library_database.h"
#include "tools/library_run.h"

#include "cpu_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace harmora;

namespace {

// kB of a "VmHWM:" / "VmRSS:" line of /proc/self/status.
long statusKb(const char* key) {
    // For a line such as "VmHWM:   123456 kB" the key is cut off, the rest trimmed and its first
    // word read, giving 123456. The result is -1 if the file cannot be opened or has no such line.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A plausible library: ~1,500 artists, ~4,000 albums of ~12 songs, a fifth of the songs with a
// second artist, 24 genres, titles from a word list in random order.
std::vector<app::DbTrack> makeTracks(int count) {
    static const char* words[] = {"love",   "night", "river", "blue",   "fire",   "home",   "dream", "light", "rain",
                                  "heart",  "road",  "gold",  "moon",   "summer", "shadow", "city",  "ocean", "wild",
                                  "silver", "echo",  "storm", "garden", "winter", "stone",  "sky",   "dance"};
    constexpr int nWords = int(std::size(words));
    // A fixed seed gives the same songs on every run with the same count, so timings can be
    // compared.
    QRandomGenerator rng(20261215);
    // For 50000 songs this gives 4166 albums and 1562 artists. The lower bound of 1 matters for
    // counts under 12, where a zero would end up as a divisor below.
    const int albums = std::max(1, count / 12);
    const int artists = std::max(1, albums * 3 / 8);
    std::vector<app::DbTrack> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Evaluated as (i / 12) % albums, so twelve songs in a row share an album. For 50000 songs
        // the last 8, from index 49992 on, no longer fill an album and wrap round to album 0.
        const int album = i / 12 % albums;
        const int artist = album % artists;
        auto s = std::make_shared<app::Song>();
        QString title;
        const int n = 1 + int(rng.bounded(4));
        for (int w = 0; w < n; ++w) {
            QString word = QString::fromLatin1(words[rng.bounded(nWords)]);
            if (w == 0) word[0] = word[0].toUpper();
            title += (w ? QStringLiteral(" ") : QString()) + word;
        }
        s->trackName = title;
        QString names = QStringLiteral("Artist %1").arg(artist);
        if (rng.bounded(5) == 0) names += QStringLiteral(", Guest %1").arg(rng.bounded(artists));
        s->artistNames = names;
        s->albumName = QStringLiteral("Album %1").arg(album);
        s->trackNumber = i % 12 + 1;
        s->trackDuration = 120000 + qint64(rng.bounded(300000));
        s->genre = QStringLiteral("Genre %1").arg(album % 24);
        s->path =
            QStringLiteral("/music/Artist %1/Album %2/%3 %4.mp3").arg(artist).arg(album).arg(i % 12 + 1).arg(title);
        s->platform = QStringLiteral("linux");
        out.push_back({s, 1700000000000 + i, 4000000 + i});
    }
    return out;
}

// Runs in the child process. A failed write or a row count other than the one asked for gives exit
// code 1, on which the parent stops before measuring anything.
int fill(const QString& root, int count) {
    tools::LibraryRun run(root);
    if (!run.valid()) return 1;
    std::vector<app::DbTrack> tracks = makeTracks(count);
    auto writing = run.database().upsertTracks(std::move(tracks));
    if (!tools::runTask(std::move(writing))) return 1;
    std::int64_t rows = 0;
    // The database and the result are passed as parameters, not captured. The lambda object is a
    // temporary that is gone after this statement, and captures would go with it, while the
    // coroutine keeps its reference parameters until runTask has finished it.
    auto counting = [](app::LibraryDatabase& db, std::int64_t& out) -> QCoro::Task<> {
        auto c = db.countTracks();
        out = co_await std::move(c);
    }(run.database(), rows);
    if (!tools::runTask(std::move(counting)) || rows != count) return 1;
    return 0;
}

// Needs at least one value. For the five rounds timed below it picks index 2, the true middle.
double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Harmora"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The exact argument count is checked first, so argv[1] to argv[3] exist when they are read.
    // Any other command line is taken as the measuring run.
    if (argc == 4 && qstrcmp(argv[1], "--fill") == 0) return fill(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one song to
    // load.
    const int songs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;

    // Holds the database that the child writes and this process then opens. Declared before run,
    // so it is destroyed after it and the folder outlives its user.
    QTemporaryDir root;
    QElapsedTimer clock;
    clock.start();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--fill"), root.path(), QString::number(songs)});
    // Waits without a time limit, as a large fill may take long. A child that could not be started
    // also ends up here, because waitForFinished then returns false.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return std::fprintf(stderr, "filling the database failed\n"), 1;
    std::printf("database of %d rows written in %.2f s\n", songs, clock.nsecsElapsed() / 1e9);

    // VmHWM is a high-water mark that does not fall when memory is freed. It is read here before
    // the library is opened and again right after the load, ahead of the extra read and the sorts,
    // which could raise it.
    const long baseKb = statusKb("VmHWM:");
    tools::LibraryRun run(root.path());
    if (!run.valid()) return std::fprintf(stderr, "cannot open the support directory\n"), 1;
    double cpu = bench::processCpu();
    clock.restart();
    std::unique_ptr<app::LibraryProvider> lib = run.start();
    const double loadS = clock.nsecsElapsed() / 1e9;
    // The variable first holds the CPU time at the start and from here on the time used by the
    // load.
    cpu = bench::processCpu() - cpu;
    const long peakKb = statusKb("VmHWM:");
    const app::LibraryLists& lists = lib->lists();
    std::printf(
        "start-up load to a ready library: %d songs, %zu albums, %zu artists, %lld genres in %.3f s "
        "(CPU %.3f s; goal < 1 s)\n",
        lib->songCount(), lists.albums.size(), lists.artistList.size(), static_cast<long long>(lists.genres.size()),
        loadS, cpu);
    std::printf("peak memory (VmHWM): %.1f MB, %.1f MB before the load (goal < 200 MB); now (VmRSS) %.1f MB\n",
                peakKb / 1024.0, baseKb / 1024.0, statusKb("VmRSS:") / 1024.0);

    // The database's part of the load on its own, for the breakdown.
    std::vector<app::DbTrack> rows;
    auto reading = [](app::LibraryDatabase& db, std::vector<app::DbTrack>& out) -> QCoro::Task<> {
        auto all = db.loadAllTracks();
        out = co_await std::move(all);
    };
    // Restarted before the coroutine is called, because a QCoro task begins to run at the call and
    // not only when it is awaited.
    clock.restart();
    auto readingAll = reading(run.database(), rows);
    tools::runTask(std::move(readingAll));
    std::printf("of which the database read alone: %zu rows in %.3f s\n", rows.size(), clock.nsecsElapsed() / 1e9);
    // Lets go of this second set of songs before the list timings.
    rows.clear();

    // The lists' own calls, timed inside one edit; the holder announces the result once after it.
    lib->editLists([&](app::LibraryLists& edited) {
        // A fixed seed, so each run of the program sorts the same sequence of orders.
        std::mt19937 shuffle(7);
        std::vector<double> rebuild, sort;
        for (int round = 0; round < 5; ++round) {
            std::shuffle(edited.allSongList.begin(), edited.allSongList.end(), shuffle);
            // Restarted after the shuffle, so that only the rebuild is timed.
            clock.restart();
            edited.rebuildDerivedLists();
            rebuild.push_back(clock.nsecsElapsed() / 1e6);
            // The rebuild copies the songs' order into the shown list: both are shuffled here.
            clock.restart();
            edited.sortTrackNameAscending();
            sort.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("rebuildDerivedLists over %zu songs: median %.1f ms (min %.1f, max %.1f, 5 rounds)\n",
                    edited.allSongList.size(), medianMs(rebuild), *std::min_element(rebuild.begin(), rebuild.end()),
                    *std::max_element(rebuild.begin(), rebuild.end()));
        std::printf(
            "title sort (shown and all songs, from shuffled): median %.1f ms (min %.1f, max %.1f, 5 rounds; "
            "goal < 50 ms)\n",
            medianMs(sort), *std::min_element(sort.begin(), sort.end()), *std::max_element(sort.begin(), sort.end()));
        std::vector<double> one;
        for (int round = 0; round < 5; ++round) {
            // Shuffled again in each round; otherwise rounds after the first would start from the
            // order the previous sort left.
            std::shuffle(edited.filteredSongList()->begin(), edited.filteredSongList()->end(), shuffle);
            clock.restart();
            edited.sortTrackNameDescending();
            one.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf(
            "title sort of the shown list alone (descending, from shuffled): median %.1f ms (min %.1f, max %.1f)\n",
            medianMs(one), *std::min_element(one.begin(), one.end()), *std::max_element(one.begin(), one.end()));
    });
    run.stop(lib);
    return 0;
}
