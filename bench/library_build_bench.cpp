// Library builds over generated tagged files, through the real holder, TagLib reader and the
// duration answer of the player channel: a full build against the bound set by the 10 ms spacing
// of the scan queue (100 files/s), then a changed-only build of a fresh start over the same
// unchanged folder.
//   build/bin/library_build_bench [files=2000] [perFolder=20]
#include "providers/library_provider.h"
#include "support/fixtures.h"
#include "tools/library_run.h"

#include "cpu_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace harmora;

namespace {

constexpr double kBoundFilesPerSecond = 100.0;  // one file started every 10 ms

// One encoded file copied `files` times under `perFolder`-file album folders of a few artists,
// each copy with its own title (and its folder's artist and album), so that nothing is encoded twice.
bool generate(const QString& music, int files, int perFolder) {
    const QString seed = QFileInfo(music).path() + QStringLiteral("/seed.mp3");
    if (!test::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:a"),
                          QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"),
                          QStringLiteral("-metadata"), QStringLiteral("title=Seed"), QStringLiteral("-metadata"),
                          QStringLiteral("artist=Seed"), QStringLiteral("-metadata"), QStringLiteral("album=Seed"),
                          QStringLiteral("-metadata"), QStringLiteral("genre=Ambient"), seed}))
        return false;
    for (int i = 0; i < files; ++i) {
        const int folder = i / perFolder;
        const QString artist = QStringLiteral("Artist %1").arg(folder % 37);
        const QString album = QStringLiteral("Album %1").arg(folder);
        const QString dir = music + QLatin1Char('/') + artist + QLatin1Char('/') + album;
        if (i % perFolder == 0 && !QDir().mkpath(dir)) return false;
        const QString path = dir + QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (!QFile::copy(seed, path)) return false;
        TagLib::FileRef f(QFile::encodeName(path).constData());
        if (f.isNull() || !f.tag()) return false;
        f.tag()->setTitle(TagLib::String(QStringLiteral("Song %1").arg(i).toStdString(), TagLib::String::UTF8));
        f.tag()->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
        f.tag()->setAlbum(TagLib::String(album.toStdString(), TagLib::String::UTF8));
        if (!f.save()) return false;
    }
    return true;
}

void report(const char* what, const app::LibraryProvider& lib, double seconds, double cpu) {
    const double rate = lib.foundFiles() / seconds;
    std::printf(
        "%s: %d files, %d scanned, %d songs, %zu albums, %zu artists in %.2f s (CPU %.2f s): "
        "%.1f files/s, %.1f%% of the %.0f files/s bound\n",
        what, lib.foundFiles(), lib.scannedFiles(), lib.songCount(), lib.lists().albums.size(),
        lib.lists().artistList.size(), seconds, cpu, rate, 100.0 * rate / kBoundFilesPerSecond, kBoundFilesPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Harmora"));
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int perFolder = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    tools::LibraryRun run;
    if (!run.valid()) return std::fprintf(stderr, "cannot prepare a support directory\n"), 1;
    const QString music = run.root() + QStringLiteral("/Music");

    QElapsedTimer clock;
    clock.start();
    if (!generate(music, files, perFolder)) return std::fprintf(stderr, "generating the files failed\n"), 1;
    std::printf("generated %d tagged files in %d folders in %.2f s\n", files, (files + perFolder - 1) / perFolder,
                clock.nsecsElapsed() / 1e9);

    std::unique_ptr<app::LibraryProvider> lib = run.start();
    double cpu = bench::processCpu();
    clock.restart();
    if (!run.build(*lib, {music})) return std::fprintf(stderr, "the full build did not end\n"), 1;
    report("full build", *lib, clock.nsecsElapsed() / 1e9, bench::processCpu() - cpu);
    std::printf("duration probes over the channel: %d\n", run.durationProbes());
    run.stop(lib);

    // As at the next start of the app: the start-up load, then a changed-only build.
    clock.restart();
    lib = run.start();
    std::printf("start-up load of %d songs: %.3f s\n", lib->songCount(), clock.nsecsElapsed() / 1e9);
    cpu = bench::processCpu();
    clock.restart();
    if (!run.build(*lib, {music}, true)) return std::fprintf(stderr, "the changed-only build did not end\n"), 1;
    report("changed-only build, nothing changed", *lib, clock.nsecsElapsed() / 1e9, bench::processCpu() - cpu);
    run.stop(lib);
    return 0;
}
