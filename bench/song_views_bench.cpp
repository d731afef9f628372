// The "Songs" section with a 50,000-song library, in the real window: the time from choosing the
// section to the first frame that shows songs, the frames of a fast scroll from the top to the end
// (a whole new screenful or more every frame, harder than any fling), and the peak memory. Grid, list,
// and the grid again once its types are loaded. SCROLL_STEP=<px> scrolls that far per frame instead
// (42 is a fling at the fastest speed a flick reaches), SCROLL_FRAMES=<n> stops after n frames,
// SHOT_DIR=<folder> saves the first screenful of each form there.
#include "app_entry.h"
#include "cpu_time.h"
#include "host_window.h"
#include "qml_test_helpers.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/menu_provider.h"
#include "wait_until.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <functional>
#include <vector>

using namespace harmora;
using test::findItem;

namespace {

double memoryMb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

using bench::waitUntil;

void fillLibrary(int count) {
    app::LibraryProvider* library = app::LibraryProvider::i();
    waitUntil([&] { return library->libraryReady(); });
    app::SongList songs;
    songs.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        auto s = std::make_shared<app::Song>();
        s->trackName = QStringLiteral("Song %1 of a rather long title").arg(k);
        s->artistNames = QStringLiteral("Artist %1").arg(k % 5000);
        s->albumName = QStringLiteral("Album %1").arg(k % 5000);
        s->genre = QStringLiteral("Genre %1").arg(k % 40);
        s->trackDuration = 60000 + (k * 7919) % 300000;
        s->platform = QStringLiteral("linux");
        s->path = QStringLiteral("/music/%1/%2.flac").arg(k % 100).arg(k);
        songs.push_back(std::move(s));
    }
    // a start with no folder asks for one in a dialog over the screen; a library has its folders
    library->setShowFoldersDialog(false);
    library->editLists([&](app::LibraryLists& lists) {
        lists.allSongList = std::move(songs);
        // as the start-up load does
        lists.rebuildDerivedLists();
        lists.sortTrackNameAscending();
        lists.sortArtists(app::ArtistsSorted::ascending);
        lists.filteredArtistList = lists.artistList;
        lists.getGenres();
    });
}

struct Frames {
    std::vector<double> gaps;  // ms between shown frames
    double cpuMs = 0;          // CPU of all threads (the software rasterizer's too) over the scroll
};

void report(const char* form, double firstMs, const Frames& f, double rssMb) {
    std::vector<double> g = f.gaps;
    std::sort(g.begin(), g.end());
    const auto at = [&](double q) { return g.empty() ? 0.0 : g[std::min(g.size() - 1, size_t(q * double(g.size())))]; };
    const long missed = std::count_if(g.begin(), g.end(), [](double ms) { return ms > 16.7; });
    std::printf(
        "%-5s first screenful %7.1f ms | scroll: %zu frames, median %5.1f ms, p95 %5.1f ms, max %6.1f ms, "
        "%ld over 16.7 ms, %.1f ms CPU per frame | memory now %6.1f MB\n",
        form, firstMs, g.size(), at(0.5), at(0.95), g.empty() ? 0.0 : g.back(), missed,
        g.empty() ? 0.0 : f.cpuMs / double(g.size()), rssMb);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
    const test::HostWindow h = test::startHostWindow("song_views_bench");
    app::main({h.window, &h.messengers->app(), h.registry});
    h.window->resize(1100, 700);
    h.window->show();
    waitUntil([&] { return h.window->rootObject() != nullptr; });
    // the app's own first screen (onboarding, with a fresh home) would be drawn under the
    // measured one in every frame
    QQuickItem* route = findItem(h.window->contentItem(), QStringLiteral("routeScreen"));
    if (route) route->setVisible(false);
    std::printf("the app's own screen: %s\n", route ? qPrintable(route->property("source").toString()) : "not found");
    const double before = memoryMb("VmRSS:");
    fillLibrary(count);
    std::printf("%d songs, window 1100 x 700; memory %.1f MB before the library, %.1f MB with it\n", count, before,
                memoryMb("VmRSS:"));

    // the grid again at the end: its types are loaded by then, as on any later visit
    for (const bool list : {false, true, false}) {
        app::Preferences::setIsListView(list);
        app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playing Queue"));
        QQmlComponent component(h.window->engine());
        component.setData("import QtQuick\nimport Harmora.App\nLibraryScreen { anchors.fill: parent }", QUrl());
        auto* screen = qobject_cast<QQuickItem*>(component.create());
        screen->setParentItem(h.window->contentItem());
        waitUntil([&] { return findItem(screen, QStringLiteral("playingQueueListView")) != nullptr; });
        QCoreApplication::processEvents();
        std::printf("memory %.1f MB with the playing queue shown\n", memoryMb("VmRSS:"));

        // choosing the section, to the first frame that shows its songs
        bool shown = false;
        QElapsedTimer clock;
        double firstMs = 0;
        QQuickItem* flick = nullptr;
        const char* flickName = list ? "songList" : "songGrid";
        // frameSwapped comes from the render thread: the slots run queued, and may still be due when
        // this round ends, so they belong to an object that goes with the round
        auto round = std::make_unique<QObject>();
        auto conn = QObject::connect(h.window, &QQuickWindow::frameSwapped, round.get(), [&] {
            if (shown) return;
            flick = findItem(screen, QString::fromLatin1(flickName));
            if (flick && !flick->childItems().isEmpty() && flick->childItems().front()->childItems().size() > 4) {
                shown = true;
                firstMs = double(clock.nsecsElapsed()) / 1e6;
            }
        });
        clock.start();
        const double cpuBefore = bench::threadCpu();
        app::MenuProvider::i()->setSelectedItem(QStringLiteral("Songs"));
        const double builtMs = double(clock.nsecsElapsed()) / 1e6;
        const double builtCpuMs = (bench::threadCpu() - cpuBefore) * 1e3;
        if (!waitUntil([&] { return shown; })) {
            std::printf("the songs never showed\n");
            return 1;
        }
        QObject::disconnect(conn);
        if (qEnvironmentVariableIsSet("SHOT_DIR"))
            h.window->grabWindow().save(qEnvironmentVariable("SHOT_DIR") + (list ? "/list.png" : "/grid.png"));
        std::printf("%s: view built in %.1f ms (%.1f ms of UI-thread CPU); memory %.1f MB at the first screenful\n",
                    list ? "list" : "grid", builtMs, builtCpuMs, memoryMb("VmRSS:"));

        // a scroll of a screen height per frame, from the top to the end
        Frames frames;
        const double scrollCpu = bench::processCpu();
        QElapsedTimer since;
        bool started = false;
        // at least a screen per frame, and the end within about 800 frames
        const double step = qEnvironmentVariableIsSet("SCROLL_STEP")
                                ? qEnvironmentVariable("SCROLL_STEP").toDouble()
                                : std::max(flick->height(), flick->property("contentHeight").toDouble() / 800);
        const int maxFrames =
            qEnvironmentVariableIntValue("SCROLL_FRAMES") > 0 ? qEnvironmentVariableIntValue("SCROLL_FRAMES") : 1 << 30;
        conn = QObject::connect(h.window, &QQuickWindow::frameSwapped, round.get(), [&] {
            if (started) frames.gaps.push_back(double(since.nsecsElapsed()) / 1e6);
            started = true;
            since.restart();
            const double end =
                flick->property("contentHeight").toDouble() - flick->height() + flick->property("originY").toDouble();
            const double y = flick->property("contentY").toDouble();
            if (y < end && int(frames.gaps.size()) < maxFrames) flick->setProperty("contentY", std::min(end, y + step));
            h.window->update();
        });
        h.window->update();
        waitUntil(
            [&] {
                const double end = flick->property("contentHeight").toDouble() - flick->height() +
                                   flick->property("originY").toDouble();
                return flick->property("atYEnd").toBool() || flick->property("contentY").toDouble() >= end - 1 ||
                       int(frames.gaps.size()) >= maxFrames;
            },
            600000);
        QObject::disconnect(conn);
        frames.cpuMs = (bench::processCpu() - scrollCpu) * 1e3;
        report(list ? "list" : "grid", firstMs, frames, memoryMb("VmRSS:"));
        round.reset();
        delete screen;
        QCoreApplication::processEvents();
    }
    std::printf("peak memory %.1f MB\n", memoryMb("VmHWM:"));
    delete h.window;
    return 0;
}
