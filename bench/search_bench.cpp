// Search over a 50,000-song, 5,000-artist library, a query typed one character at a time: the
// search alone, the search with the result models brought up to date (what the page calls per
// keystroke), the first search after the library changed (the lower-case cache rebuilt), and, in
// the real window, the time from a keystroke to the frame that shows its outcome (list and grid).
#include "app_entry.h"
#include "host_window.h"
#include "qml_test_helpers.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/search_provider.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

using namespace harmora;
using test::findItem;

namespace {

using bench::waitUntil;

// Titles and names from a small vocabulary, so that a typed query narrows the way a real one does.
const char* const kWords[] = {"love",  "rain",   "night", "heart",   "dance", "fire",  "blue",   "river",
                              "light", "summer", "dream", "moon",    "road",  "home",  "golden", "wild",
                              "city",  "storm",  "echo",  "silver",  "ocean", "song",  "winter", "shadow",
                              "sweet", "lonely", "stars", "morning", "time",  "world", "Über",   "Straße"};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

// Builds a phrase from the seed alone, so each run searches the same library. The word is picked
// from bit 8 upwards because the lowest bits of such a generator repeat after very few steps.
QString phrase(quint32 seed, int words) {
    QStringList out;
    for (int k = 0; k < words; ++k) {
        seed = seed * 1664525u + 1013904223u;
        QString w = QString::fromUtf8(kWords[(seed >> 8) % kWordCount]);
        if (k == 0) w[0] = w[0].toUpper();
        out << w;
    }
    return out.join(QLatin1Char(' '));
}

void fillLibrary(int songs, int artists) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    // The app's own start-up load has to be finished before its lists are replaced.
    waitUntil([&] { return library->libraryReady(); });
    app::SongList list;
    list.reserve(size_t(songs));
    for (int k = 0; k < songs; ++k) {
        auto s = std::make_shared<app::Song>();
        // Titles have two to five words, as k % 4 runs from 0 to 3.
        s->trackName = phrase(quint32(k) * 7919u + 1u, 2 + k % 4);
        // Songs share an artist when k % artists is equal, ten songs each with the default sizes.
        // The number at the end keeps artists apart whose words happen to be the same.
        s->artistNames =
            QStringLiteral("%1 %2").arg(phrase(quint32(k % artists) * 104729u + 7u, 1 + k % 2)).arg(k % artists);
        s->albumName = QStringLiteral("Album %1").arg(k % 5000);
        s->genre = QStringLiteral("Genre %1").arg(k % 40);
        s->trackDuration = 60000 + (k * 7919) % 300000;
        s->platform = QStringLiteral("linux");
        s->path = QStringLiteral("/music/%1/%2.flac").arg(k % 100).arg(k);
        list.push_back(std::move(s));
    }
    // The derived lists are rebuilt in the same edit that swaps in the songs, because they are
    // made from the song list and would otherwise still describe the old one.
    library->editLists([&](app::LibraryLists& lists) {
        lists.allSongList = std::move(list);
        lists.rebuildDerivedLists();
    });
}

struct Stats {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    // Sorts a copy, so the samples keep their order. A quantile is the element at q times the
    // count, held to the last index: with 220 samples the median is element 110. With no samples
    // it prints zeros.
    void print(const char* what) const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const auto at = [&](double q) {
            return s.empty() ? 0.0 : s[std::min(s.size() - 1, size_t(q * double(s.size())))];
        };
        std::printf("%-44s n=%4zu  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", what, s.size(), at(0.5), at(0.95),
                    s.empty() ? 0.0 : s.back());
    }
};

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// CPU time of the calling (UI) thread: the work a keystroke costs there, whatever else the machine runs.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each result appear as soon as it is printed, even when the output goes
    // to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int songs = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int artists = argc > 2 ? std::atoi(argv[2]) : 5000;
    const QString query = QStringLiteral("sweet dream");
    const int rounds = 20;

    const test::HostWindow h = test::startHostWindow("search_bench");
    app::main({h.window, &h.messengers->app(), h.registry});
    h.window->resize(1100, 700);
    h.window->show();
    waitUntil([&] { return h.window->rootObject() != nullptr; });
    fillLibrary(songs, artists);
    app::LibraryProvider* library = app::LibraryProvider::i();
    app::SearchProvider* search = app::SearchProvider::i();
    std::printf("%zu songs, %zu artists, query \"%s\" typed %d times\n", library->lists().filteredSongList()->size(),
                library->lists().artistList.size(), qPrintable(query), rounds);

    QElapsedTimer t;
    t.start();
    // This has to be the first search after the library is filled, since its time is meant to
    // include building the cache.
    search->find(query.left(1));
    std::printf("%-44s %6.2f ms\n", "first search (lower-case cache built)", msSince(t));
    // Sorting changes the order of the songs without changing their text, so the next search shows
    // what a mere reordering costs.
    library->sortTrackNameDescending();
    t.restart();
    search->find(query.left(1));
    std::printf("%-44s %6.2f ms\n", "first search after a sort (cache reordered)", msSince(t));

    Stats find, full, models;
    size_t lastSongs = 0, lastArtists = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round searches every prefix, from "s" to the whole query: 11 keystrokes, so 220
        // samples over 20 rounds.
        for (int n = 1; n <= query.size(); ++n) {
            const QString typed = query.left(n);
            t.restart();
            const app::SearchIndex::Result r = search->find(typed);
            const double f = msSince(t);
            find.add(f);
            // Overwritten at each keystroke. The last one is the full query, so these end up as
            // the counts printed below.
            lastSongs = r.songs.size();
            lastArtists = r.artists.size();
            t.restart();
            // This call repeats the search and also updates the models, so the model share is the
            // difference of the two times: 5 ms against 3 ms gives 2 ms. Noise can make the
            // difference negative, hence the clamp to zero.
            search->search(typed);
            const double all = msSince(t);
            full.add(all);
            models.add(std::max(0.0, all - f));
        }
    }
    find.print("search per keystroke");
    full.print("search + result models per keystroke");
    models.print("result model update per keystroke (est.)");
    std::printf("\"%s\" finds %zu songs, %zu artists; \"%s\" finds %zu songs\n", qPrintable(query), lastSongs,
                lastArtists, qPrintable(query.left(2)), search->find(query.left(2)).songs.size());

    // The page in the window: from a keystroke to the frame that shows its outcome.
    for (const bool list : {true, false}) {
        // The form is chosen before the page is created, so each pass builds its page in the form
        // it measures.
        app::Preferences::setIsListView(list);
        search->resetForTesting();
        QQmlComponent component(h.window->engine());
        component.setData("import QtQuick\nimport Harmora.App\nItem { anchors.fill: parent; Search {} }", QUrl());
        auto* holder = qobject_cast<QQuickItem*>(component.create());
        if (!holder) {
            std::printf("%s\n", qPrintable(component.errorString()));
            return 1;
        }
        // The component is created without a visual parent. Until it has one it is not drawn, and
        // its anchors have nothing to fill.
        holder->setParentItem(h.window->contentItem());
        QMetaObject::invokeMethod(holder->findChild<QObject*>(QStringLiteral("searchPage")), "open");
        QQuickItem* field = nullptr;
        // The condition also stores the field it finds, so the pointer is set once the wait
        // succeeds.
        waitUntil(
            [&] { return (field = findItem(h.window->contentItem(), QStringLiteral("searchQuery"))) != nullptr; });
        Stats frames, cpu;
        for (int round = 0; round < 5; ++round) {
            // Step 0 empties the field and is not timed; it only gives the round the same starting
            // point.
            for (int n = 0; n <= query.size(); ++n) {
                // a fresh start each round, with no remembered term to restore
                if (n == 0) search->resetForTesting();
                // From two characters on, a frame counts only after resultsChanged has arrived.
                // For an empty field or a single character the flag starts out true, so the next
                // frame is enough.
                bool searched = n < 2, swapped = false;
                const auto done =
                    QObject::connect(search, &app::SearchProvider::resultsChanged, h.window, [&] { searched = true; });
                // The signal can come from the render thread. With the window as context the
                // lambda runs on the window's thread, so the two flags need no lock.
                const auto frame = QObject::connect(h.window, &QQuickWindow::frameSwapped, h.window, [&] {
                    if (searched) swapped = true;
                });
                t.restart();
                const double cpu0 = threadCpuMs();
                field->setProperty("text", query.left(n));
                waitUntil([&] { return swapped; });
                if (n > 0) {
                    frames.add(msSince(t));
                    cpu.add(threadCpuMs() - cpu0);
                }
                QObject::disconnect(done);
                QObject::disconnect(frame);
                // Handles what is still queued, such as a late frame call, while the flags it
                // would write to still exist.
                QCoreApplication::processEvents();
            }
        }
        frames.print(list ? "keystroke to frame, list form" : "keystroke to frame, grid form");
        cpu.print(list ? "  UI thread CPU of it, list form" : "  UI thread CPU of it, grid form");
        // The page is removed before the other form is built, or both would be drawn in the same
        // window.
        delete holder;
        QCoreApplication::processEvents();
    }
    delete h.window;
    return 0;
}
