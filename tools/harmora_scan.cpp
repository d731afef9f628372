// harmora-scan [--list] [--keep DIR] [--verbose] FOLDER...
// Builds the library from FOLDERs as the player does (tags through TagLib, durations the tags lack
// by opening the file), in a temporary support directory or in DIR, and prints what the build
// counted, each song with --list, and how long the build took. Exit 0; 2 with one line on standard
// error when the arguments are wrong.
#include "audio/analysis/tuning_estimate.h"
#include "audio/lib_log.h"
#include "platform/file_names.h"
#include "providers/library_provider.h"
#include "services/library_database.h"
#include "tools/library_run.h"
#include "utilities/format_duration.h"

#include "harmora_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace harmora;

namespace {

// Each song's tuning column: the stored measure, else measured now, two songs at a time.
std::vector<QString> tuningColumn(const app::SongList& songs) {
    std::vector<QString> out(songs.size());
    std::atomic<size_t> next{0};
    auto text = [](const std::optional<double>& cents) {
        return cents ? QString::asprintf("%+.1f", *cents) : QStringLiteral("unknown");
    };
    auto work = [&] {
        for (size_t i; (i = next++) < songs.size();) {
            const app::Song& s = *songs[i];
            if (s.tuningConfidence) {
                out[i] = text(s.tuningCents);
                continue;
            }
            try {
                out[i] = text(audio::estimateFileTuning(platform::pathToBytes(s.path).toStdString()).cents);
            } catch (const std::exception&) {
                out[i] = QStringLiteral("unreadable");
            }
        }
    };
    std::thread other(work);
    work();
    other.join();
    return out;
}

constexpr const char* kUsage = "usage: harmora-scan [--list] [--keep DIR [--changed-only]] [--verbose] FOLDER...";

constexpr const char* kHelp = R"(Builds the library from the FOLDERs as the player does (tags through TagLib, durations
the tags lack by opening the file), without the window and without touching your own library,
then prints what the build counted and how long it took.

Options:
  --list          Also prints one line per song: path, title, artists, album, duration and
                  the recording's own tuning (cents from A = 440 Hz, "unknown" when the music
                  does not tell; measured from its first 20 s, unless the kept library has it),
                  tab-separated, with \\ \t \n \r and \xHH standing for the characters that
                  would split a line or a field.
  --keep DIR      Keeps the library in DIR/data and DIR/config instead of a temporary folder.
  --changed-only  With --keep: loads the kept library and reads only the files that changed.
  --verbose       Shows the build's own lines on standard error.
  -h, --help      Shows this help and exits.
  --version       Shows the version and exits.

A missing folder gives one line on standard error and exit status 2.
)";

int usage(const QString& why) {
    std::fprintf(stderr, "harmora-scan: %s\n", why.toLocal8Bit().constData());
    return 2;
}

void printLibraryLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

QString orEmpty(const std::optional<QString>& v) { return v.value_or(QString()); }

// A field of a --list line, with the characters that would split the line or the field written as
// escapes, so every song stays one line of five fields.
QString listField(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x20 || u == 0x7f) {
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Harmora"));

    bool list = false, verbose = false, changedOnly = false;
    QString keep;
    QStringList folders;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--list")) {
            list = true;
        } else if (a == QLatin1String("--verbose")) {
            verbose = true;
        } else if (a == QLatin1String("--changed-only")) {
            changedOnly = true;
        } else if (a == QLatin1String("--keep")) {
            if (i + 1 >= args.size()) return usage(QStringLiteral("--keep needs a folder"));
            keep = args[++i];
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        } else if (a == QLatin1String("--version")) {
            std::printf("harmora-scan %s\n", HARMORA_VERSION);
            return 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("unknown option ") + a);
        } else {
            folders << a;
        }
    }
    if (folders.isEmpty()) return usage(QString::fromLatin1(kUsage));
    for (QString& folder : folders) {
        const QFileInfo info(folder);
        if (!info.exists()) return usage(QStringLiteral("no such folder: ") + folder);
        if (!info.isDir()) return usage(QStringLiteral("not a folder: ") + folder);
        folder = QDir::cleanPath(info.absoluteFilePath());
    }
    if (!keep.isEmpty() && QFileInfo(keep).exists() && !QFileInfo(keep).isDir())
        return usage(QStringLiteral("not a folder: ") + keep);
    // Over the kept library: its start-up load, then the build a watched change starts.
    if (changedOnly && keep.isEmpty()) return usage(QStringLiteral("--changed-only needs --keep DIR"));

    // The library's own diagnostic lines go to standard output; the report keeps it to itself and
    // sends those lines to standard error (--verbose) or nowhere.
    std::fflush(stdout);
    const int reportFd = ::dup(STDOUT_FILENO);
    const int sink = verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY);
    if (reportFd < 0 || sink < 0 || ::dup2(sink, STDOUT_FILENO) < 0)
        return usage(QStringLiteral("cannot set up output"));
    ::close(sink);
    FILE* report = ::fdopen(reportFd, "w");
    if (!report) return usage(QStringLiteral("cannot set up output"));
    audio::routeLibraryLogs(verbose ? &printLibraryLine : nullptr, verbose);

    int code = 0;
    {
        tools::LibraryRun run(keep);
        if (!run.valid()) return usage(QStringLiteral("cannot prepare the support directory in ") + run.root());
        std::unique_ptr<app::LibraryProvider> lib = run.start();
        QElapsedTimer clock;
        clock.start();
        if (!run.build(*lib, folders, changedOnly)) {
            std::fprintf(stderr, "harmora-scan: the build did not end normally\n");
            code = 1;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // What the build could not keep is a failure of the run, not a success to print.
        app::LibraryDatabase::Health health;
        tools::runTask([](app::LibraryDatabase& db, app::LibraryDatabase::Health& out) -> QCoro::Task<> {
            auto opening = db.open();
            out = co_await std::move(opening);
        }(run.database(), health));
        using State = app::LibraryDatabase::Health::State;
        if (health.state == State::replaced) {
            std::fprintf(stderr, "harmora-scan: the library database was damaged (%s); %s and a new one was written\n",
                         health.reason.toUtf8().constData(),
                         health.keptAs.isEmpty() ? "it could not be moved aside"
                                                 : ("it was kept as " + health.keptAs).toUtf8().constData());
        } else if (health.state != State::fine) {
            std::fprintf(stderr, "harmora-scan: the library database could not be saved: %s\n",
                         health.reason.toUtf8().constData());
            code = 1;
        }

        const app::LibraryLists& l = lib->lists();
        std::fprintf(
            report,
            "found files: %d\nfolders: %d\nscanned files: %d\nsongs: %d\nalbums: %zu\nartists: %zu\ngenres: %lld\n"
            "read files: %d\ncache hits: %d\n",
            lib->foundFiles(), lib->foundFolders(), lib->scannedFiles(), lib->songCount(), l.albums.size(),
            l.artistList.size(), static_cast<long long>(l.genres.size()), lib->readFiles(), lib->cacheHits());
        if (list) {
            const std::vector<QString> tuning = tuningColumn(l.allSongList);
            for (size_t i = 0; i < l.allSongList.size(); ++i) {
                const app::SongPtr& s = l.allSongList[i];
                // The path as the file system spells it, bytes that are not UTF-8 included.
                const QString rest = QStringList{listField(s->trackName), listField(orEmpty(s->artistNames)),
                                                 listField(orEmpty(s->albumName)),
                                                 listField(app::formatDuration(s->trackDuration)), tuning[i]}
                                         .join(QLatin1Char('\t'));
                std::fprintf(report, "%s\t%s\n", platform::pathToBytes(listField(s->path)).constData(),
                             rest.toUtf8().constData());
            }
        }
        std::fprintf(report, "elapsed: %.3f s\n", seconds);
        std::fflush(report);
        run.stop(lib);
    }
    std::fclose(report);
    return code;
}
