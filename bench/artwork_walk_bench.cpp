// Artwork walks against a local catalogue stub that answers after 20 ms, through the real host
// window and channel: the total time against the bound set by the walk's own pauses and the queue
// of three, and the event-loop stalls seen meanwhile.
//   build/bin/artwork_walk_bench [albums=1000] [delayMs=20]
#include "channel/messenger.h"
#include "main_window.h"
#include "services/artwork_service.h"
#include "support/stub_http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace harmora;

namespace {

qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Gaps between the ticks of a 1 ms timer. A gap in which the loop's own thread was busy on the CPU
// is a stall of this process; one in which it was not is the machine's (other processes).
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, lastCpu = 0, worst = 0, worstBusy = 0;
    int over16 = 0, busyOver16 = 0;
    StallMeter() {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed(), cpu = threadCpuMs();
            const qint64 gap = now - last - 1, busy = std::min(gap, cpu - lastCpu);
            worst = std::max(worst, gap);
            worstBusy = std::max(worstBusy, busy);
            over16 += gap > 16;
            busyOver16 += busy > 16;
            last = now;
            lastCpu = cpu;
        });
    }
    void start() {
        clock.start();
        last = 0;
        lastCpu = threadCpuMs();
        timer.start();
    }
    QByteArray report() const {
        return QStringLiteral("worst gap %1 ms, %2 above 16 ms; worst busy %3 ms, %4 busy above 16 ms")
            .arg(worst)
            .arg(over16)
            .arg(worstBusy)
            .arg(busyOver16)
            .toUtf8();
    }
};

std::shared_ptr<app::AlbumList> makeAlbums(int count, const QString& prefix) {
    auto list = std::make_shared<app::AlbumList>();
    for (int n = 0; n < count; ++n)
        list->push_back(
            std::make_shared<app::Album>(app::Album{prefix + QString::number(n), QStringLiteral("Artist"), {}, {}}));
    return list;
}

QCoro::Task<> walk(app::ArtworkService& service, std::shared_ptr<app::AlbumList> list, int& done) {
    co_await service.fetchAlbumsArtwork(list, {});
    ++done;
}

// The same meter on an idle loop: stalls the machine causes by itself (other processes, paging).
void baseline(int ms) {
    StallMeter stalls;
    QElapsedTimer t;
    stalls.start();
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("idle loop for %.1f s: %s\n", ms / 1000.0, stalls.report().constData());
    std::fflush(stdout);
}

void run(const char* title, app::ArtworkService& service, test::StubHttpServer& stub, int walks, int albumsPerWalk,
         int delayMs) {
    const int before = int(stub.requests.size());
    std::vector<std::shared_ptr<app::AlbumList>> lists;
    for (int w = 0; w < walks; ++w)
        lists.push_back(makeAlbums(albumsPerWalk, QStringLiteral("%1 album %2 ").arg(title).arg(w)));
    StallMeter stalls;
    QElapsedTimer total;
    stalls.start();
    total.start();
    int done = 0;
    for (const auto& list : lists) [[maybe_unused]] auto t = walk(service, list, done);
    while (done < walks) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = total.elapsed() / 1000.0;
    int filled = 0;
    for (const auto& list : lists)
        for (const auto& album : *list) filled += album->albumArt.has_value();

    // One walk awaits each look-up in turn and pauses 150 ms after every 10th album; walks side by
    // side share three places, so their look-ups cannot finish faster than three at a time.
    const double perWalk = albumsPerWalk * delayMs / 1000.0 + ((albumsPerWalk - 1) / 10) * 0.150;
    const double sharedQueue =
        double(walks) * albumsPerWalk * delayMs / 1000.0 / app::ArtworkService::kMaxActiveFetches;
    const double bound = std::max(perWalk, sharedQueue);
    std::printf(
        "%s: %d walk(s) x %d albums, %d ms answers: %.2f s (bound %.2f s, %.1f%% over); "
        "%d requests, %d albums filled; event loop: %s\n",
        title, walks, albumsPerWalk, delayMs, seconds, bound, 100.0 * (seconds / bound - 1.0),
        int(stub.requests.size()) - before, filled, stalls.report().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int albums = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Harmora"));

    test::StubHttpServer stub([delayMs](const test::StubHttpServer::Request&) {
        auto r = test::StubHttpServer::albumHit(
            QStringLiteral("https://cdn.example/images/cover/0f1e2d/1000x1000-000000-80-0-0.jpg"));
        r.delayMs = delayMs;
        return r;
    });
    // The stub is local: the public rate limit does not apply to it.
    QDir().mkpath(home.filePath(QStringLiteral("config/Harmora")));
    QFile settings(home.filePath(QStringLiteral("config/Harmora/settings.json")));
    settings.open(QIODevice::WriteOnly);
    settings.write(QJsonDocument(QJsonObject{{QStringLiteral("catalogueBaseUrl"), stub.baseUrl()},
                                             {QStringLiteral("catalogueRequestsPerSecond"), 100000}})
                       .toJson());
    settings.close();

    host::MainWindow::setOutputChoice("manual");
    channel::MessengerPair messengers;
    PluginRegistry registry;
    host::MainWindow window(messengers.host());
    window.awake(registry);
    channel::MethodChannel appEnd(messengers.app(), QStringLiteral("org.harmora.player"));
    app::ArtworkService service(appEnd, home.filePath(QStringLiteral("data")));
    bool ready = false;
    auto initialise = [&]() -> QCoro::Task<> {
        co_await service.init();
        ready = true;
    };
    [[maybe_unused]] auto initialising = initialise();
    while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    baseline(10000);
    run("one walk", service, stub, 1, albums, delayMs);
    run("four walks", service, stub, 4, albums / 4, delayMs);
    baseline(10000);
    return 0;
}
