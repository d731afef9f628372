// Opening an album from the "Albums" section of a 5,000-album, ~50,000-song library, in the real
// window: the time from the tap (the card's action) to the first frame that shows the album's 30
// songs under its banner, over several albums, in grid and list form; with where the time goes.
#include "app_entry.h"
#include "host_window.h"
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
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

using namespace harmora;

namespace {

constexpr int kAlbums = 5000;
constexpr int kOpenedEvery = 500;  // albums 0, 500, 1000, ... have 30 songs and are the ones opened
constexpr int kBigAlbum = 30;
constexpr int kSmallAlbum = 10;

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

using bench::waitUntil;

int songsOf(int album) { return album % kOpenedEvery == 0 ? kBigAlbum : kSmallAlbum; }

// Ten seconds of silence: the opened albums' songs are links to it, so that starting one plays
// instead of failing and skipping through the album.
QString writeSilence(const QString& folder) {
    const quint32 rate = 44100, channels = 2, bytes = rate * channels * 2 * 10;
    QByteArray wav;
    const auto u32 = [&](quint32 v) {
        for (int k = 0; k < 4; ++k) wav.append(char((v >> (8 * k)) & 0xFF));
    };
    const auto u16 = [&](quint16 v) { wav.append(char(v & 0xFF)).append(char(v >> 8)); };
    wav.append("RIFF");
    u32(36 + bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(rate);
    u32(rate * channels * 2);
    u16(quint16(channels * 2));
    u16(16);
    wav.append("data");
    u32(bytes);
    wav.append(QByteArray(int(bytes), '\0'));
    const QString path = folder + QStringLiteral("/silence.wav");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size()) return {};
    return path;
}

// The songs of an album are spread over the list, as a library sorted by title has them, and come
// in reverse track order, so the album's play list has to sort them.
int fillLibrary(const QString& folder) {
    const QString silence = writeSilence(folder);
    app::LibraryProvider* library = app::LibraryProvider::i();
    waitUntil([&] { return library->libraryReady(); });
    app::SongList songs;
    int k = 0;
    for (int track = kBigAlbum; track >= 1; --track) {
        for (int a = 0; a < kAlbums; ++a) {
            if (track > songsOf(a)) continue;
            auto s = std::make_shared<app::Song>();
            s->trackName = QStringLiteral("Song %1 of a rather long title").arg(k);
            s->artistNames = QStringLiteral("Artist %1").arg(a % 2000);
            s->albumName = QStringLiteral("Album %1").arg(a);
            s->genre = QStringLiteral("Genre %1").arg(a % 40);
            s->trackNumber = track;
            s->trackDuration = 60000 + (k * 7919) % 300000;
            s->platform = QStringLiteral("linux");
            s->path = QStringLiteral("%1/%2-%3.wav").arg(folder).arg(a).arg(track);
            if (a % kOpenedEvery == 0) QFile::link(silence, s->path);
            songs.push_back(std::move(s));
            ++k;
        }
    }
    library->editLists([&](app::LibraryLists& lists) {
        lists.allSongList = std::move(songs);
        // as a build ends
        lists.rebuildDerivedLists();
        lists.filterAlbumsByGenre();
        lists.sortTrackNameAscending();
        lists.sortArtists();
        lists.filteredArtistList = lists.artistList;
        lists.getGenres();
    });
    return k;
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Run {
    double call = 0;       // showAlbumSongsAt itself: play list, playback start, change signal, album view built
    double sync = 0;       // to the start of the scene sync of the frame that shows the songs (rows made by then)
    double frame = 0;      // to that frame being on the screen
    double firstSync = 0;  // to the start of the first frame's sync after the call
    int frames = 0;        // frames swapped up to and including that one
};

void report(const char* form, std::vector<Run> runs) {
    const auto stat = [&](double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return std::pair{v[v.size() / 2], v.back()};
    };
    const auto [frameMed, frameMax] = stat(&Run::frame);
    const auto [callMed, callMax] = stat(&Run::call);
    const auto [syncMed, syncMax] = stat(&Run::sync);
    const auto [firstMed, firstMax] = stat(&Run::firstSync);
    int most = 0;
    for (const Run& r : runs) most = std::max(most, r.frames);
    std::printf("%-5s tap to first frame with the songs: median %6.1f ms, max %6.1f ms, first %6.1f ms (%zu albums)\n",
                form, frameMed, frameMax, runs.front().frame, runs.size());
    std::printf(
        "      the tap's own call (view built) %6.1f ms (max %6.1f); rows laid out, sync starts at %6.1f ms (max "
        "%6.1f)\n",
        callMed, callMax, syncMed, syncMax);
    std::printf(
        "      the first frame after the tap syncs at %6.1f ms (max %6.1f); the songs show in frame %d at the latest\n",
        firstMed, firstMax, most);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runCount = std::max(1, argc > 1 ? std::atoi(argv[1]) : 20);
    const test::HostWindow h = test::startHostWindow("browse_bench");
    app::main({h.window, &h.messengers->app(), h.registry});
    h.window->resize(1100, 700);
    h.window->show();
    waitUntil([&] { return h.window->rootObject() != nullptr; });
    const int songCount = fillLibrary(h.home->path());
    app::LibraryProvider* library = app::LibraryProvider::i();
    std::printf("%d albums, %d songs, window 1100 x 700\n", int(library->lists().filteredAlbums.size()), songCount);

    // the album's play list alone: a pass over all songs and a sort
    {
        std::vector<double> times;
        for (const app::AlbumPtr& album : library->lists().albums) {
            if (album->albumName.mid(6).toInt() % kOpenedEvery != 0) continue;
            // the lists' own call, timed apart from what the holder announces after it
            app::PlaylistPtr p;
            library->editLists([&](app::LibraryLists& lists) {
                lists.selectedAlbum = album;
                QElapsedTimer t;
                t.start();
                p = lists.songsFromSelectedAlbum();
                times.push_back(ms(t));
            });
            if (p->songList->size() != size_t(kBigAlbum)) {
                std::printf("%s has %zu songs, not %d\n", qPrintable(album->albumName), p->songList->size(), kBigAlbum);
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("the album's play list from the library: median %.2f ms, max %.2f ms\n", times[times.size() / 2],
                    times.back());
    }

    for (const bool list : {false, true}) {
        app::Preferences::setIsListView(list);
        // the section is chosen once the screen has its size: a list built at no size makes all its rows
        app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playing Queue"));
        QQmlComponent component(h.window->engine());
        component.setData("import QtQuick\nimport Harmora.App\nLibraryScreen { anchors.fill: parent }", QUrl());
        auto* screen = qobject_cast<QQuickItem*>(component.create());
        if (!screen) {
            std::printf("the library screen did not load: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        screen->setParentItem(h.window->contentItem());
        waitUntil([&] { return findItem(screen, QStringLiteral("playingQueueListView")) != nullptr; });
        app::MenuProvider::i()->setSelectedItem(QStringLiteral("Albums"));
        const QString overviewName = list ? QStringLiteral("albumList") : QStringLiteral("albumGrid");
        const auto overviewShown = [&] {
            QQuickItem* overview = findItem(screen, overviewName);
            return overview && overview->property("count").toInt() == kAlbums;
        };

        std::vector<Run> runs;
        for (int r = 0; r < runCount; ++r) {
            if (!waitUntil(overviewShown)) {
                std::printf("the album overview never showed\n");
                return 1;
            }
            // a few frames of the overview as it stands
            for (int f = 0; f < 3; ++f) {
                bool swapped = false;
                auto c = QObject::connect(h.window, &QQuickWindow::frameSwapped, h.window, [&] { swapped = true; });
                h.window->update();
                waitUntil([&] { return swapped; });
                QObject::disconnect(c);
            }

            const int album = r % (kAlbums / kOpenedEvery) * kOpenedEvery;
            const QString title = QStringLiteral("Album %1").arg(album);
            const auto& shownAlbums = library->lists().filteredAlbums;
            const int row = int(std::find_if(shownAlbums.begin(), shownAlbums.end(),
                                             [&](const app::AlbumPtr& a) { return a->albumName == title; }) -
                                shownAlbums.begin());
            Run run;
            bool shown = false;
            QElapsedTimer clock;
            // the render loop may sync on its own thread
            std::atomic<qint64> lastSync{0}, firstSync{0};
            auto syncing = QObject::connect(
                h.window, &QQuickWindow::beforeSynchronizing, h.window,
                [&] {
                    lastSync = clock.nsecsElapsed();
                    if (firstSync == 0) firstSync = lastSync.load();
                },
                Qt::DirectConnection);
            auto conn = QObject::connect(h.window, &QQuickWindow::frameSwapped, h.window, [&] {
                if (shown) return;
                ++run.frames;
                QQuickItem* songs = findItem(screen, QStringLiteral("albumSongList"));
                if (!songs || songs->property("count").toInt() != kBigAlbum) return;
                const auto* content = songs->property("contentItem").value<QQuickItem*>();
                if (!content || content->childItems().size() < 4) return;
                shown = true;
                run.frame = ms(clock);
                run.sync = double(lastSync) / 1e6;
                run.firstSync = double(firstSync) / 1e6;
            });
            clock.start();
            library->showAlbumSongsAt(row);  // what the card's tap calls
            run.call = ms(clock);
            if (!waitUntil([&] { return shown; })) {
                std::printf("album %d never showed its songs\n", album);
                return 1;
            }
            QObject::disconnect(conn);
            QObject::disconnect(syncing);
            if (!library->lists().selectedAlbum || library->lists().selectedAlbum->albumName != title) {
                std::printf(
                    "opened %s instead of %s\n",
                    library->lists().selectedAlbum ? qPrintable(library->lists().selectedAlbum->albumName) : "nothing",
                    qPrintable(title));
                return 1;
            }
            runs.push_back(run);
            library->stopShowingAlbum();
        }
        report(list ? "list" : "grid", runs);
        // out of the section first: deleting a screen while its grid still builds cards crashes
        app::MenuProvider::i()->setSelectedItem(QStringLiteral("Playing Queue"));
        waitUntil([&] { return findItem(screen, QStringLiteral("albumListView")) == nullptr; });
        for (int f = 0; f < 3; ++f) {
            bool swapped = false;
            auto c = QObject::connect(h.window, &QQuickWindow::frameSwapped, h.window, [&] { swapped = true; });
            h.window->update();
            waitUntil([&] { return swapped; });
            QObject::disconnect(c);
        }
        screen->setParentItem(nullptr);
        screen->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    delete h.window;
    return 0;
}
