#include "tools/library_run.h"

#include "app_entry.h"
#include "audio/audio_error.h"
#include "audio/audio_file.h"
#include "platform/app_directories.h"
#include "platform/file_names.h"
#include "platform/audio_tag_reader.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "integration/audio_handler.h"
#include "services/library_database.h"
#include "services/metadata_cache.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace harmora::tools {

bool runUntil(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(limitMs));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

namespace {
// Shared flags: the coroutine may outlive a wait that gave up.
QCoro::Task<> runAndMark(QCoro::Task<> task, std::shared_ptr<bool> done, std::shared_ptr<bool> ok) {
    try {
        co_await std::move(task);
        *ok = true;
    } catch (...) {
        *ok = false;
    }
    *done = true;
}
}  // namespace

bool runTask(QCoro::Task<> task, int limitMs) {
    auto done = std::make_shared<bool>(false);
    auto ok = std::make_shared<bool>(false);
    // Started at once; the handle may go, the coroutine runs on.
    [[maybe_unused]] auto wrapper = runAndMark(std::move(task), done, ok);
    return runUntil([&] { return *done; }, limitMs) && *ok;
}

LibraryRun::LibraryRun(const QString& root) {
    if (root.isEmpty()) {
        temp_.emplace();
        if (!temp_->isValid()) return;
        root_ = temp_->path();
    } else {
        root_ = QDir(root).absolutePath();
    }
    const QString documents = root_ + QStringLiteral("/Documents");
    if (!QDir().mkpath(root_ + QStringLiteral("/data")) || !QDir().mkpath(root_ + QStringLiteral("/config")) ||
        !QDir().mkpath(documents))
        return;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root_ + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_ + QStringLiteral("/config")));
    // Otherwise the documents folder is ~/Documents, where an old library snapshot would be taken in.
    QFile dirs(root_ + QStringLiteral("/config/user-dirs.dirs"));
    if (!dirs.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    dirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(documents) + "\"\n");
    dirs.close();

    app::Preferences::setStorePath(preferencesPath());
    if (!runTask(app::Preferences::load(), 30000)) return;

    registry_.registerService<AudioTagReader>(kAudioTagReaderService, makeTagLibReader());
    probePool_.setMaxThreadCount(2);
    hostChannel_ = std::make_unique<channel::MethodChannel>(pair_.host(), QStringLiteral("org.harmora.player"));
    hostChannel_->setMethodCallHandler([this](const channel::MethodCall& call, channel::MethodResult result) {
        if (call.method == QLatin1String("audioDuration")) {
            ++probes_;
            const QString path = call.arguments.toMap().value(QStringLiteral("path")).toString();
            if (path.isEmpty()) return result.success(0.0);
            // Opening probes the file (a few ms or more): never on the UI thread.
            probePool_.start([p = platform::pathToBytes(path).toStdString(), result] {
                double seconds = 0.0;
                try {
                    seconds = audio::AudioFile::open(p)->durationSeconds();
                } catch (const audio::AudioError&) {}
                result.success(seconds);
            });
            return;
        }
        // A build after the first one hands the current song to the player: nothing to load here.
        if (call.method == QLatin1String("setSource")) return result.success(true);
        result.notImplemented();
    });
    app::setHostContext({nullptr, &pair_.app(), &registry_});
    database_ = std::make_unique<app::LibraryDatabase>(supportDirectory() + QStringLiteral("/library.db"));
    valid_ = true;
}

LibraryRun::~LibraryRun() {
    probePool_.waitForDone();
    // Hands the last answers over before the channel goes.
    QCoreApplication::processEvents();
    app::setHostContext({});
    database_.reset();
    if (hostChannel_) hostChannel_->setMethodCallHandler({});
    app::Preferences::flush();
}

QString LibraryRun::cachePath() const { return app::MetadataCache::defaultPath(); }

std::unique_ptr<app::LibraryProvider> LibraryRun::start() {
    app::LibraryProvider::filteredSongList()->clear();
    auto lib = std::make_unique<app::LibraryProvider>(*database_, cachePath());
    runUntil([&] { return lib->libraryReady(); });
    return lib;
}

bool LibraryRun::build(app::LibraryProvider& lib, const QStringList& folders, bool changedOnly) {
    for (const QString& folder : folders)
        if (!runTask(lib.addFolderPath(folder))) return false;
    if (!runTask(lib.createLibrary(changedOnly))) return false;
    // A build may schedule another one from a fresh turn of the loop; wait for those as well.
    runUntil([&] { return lib.idle(); });
    QDeadlineTimer settle(20);
    runUntil([&] { return settle.hasExpired(); });
    runUntil([&] { return lib.idle(); });
    return true;
}

void LibraryRun::stop(std::unique_ptr<app::LibraryProvider>& lib) {
    lib.reset();
    app::PlayerProvider::resetForTesting();
    app::MyAudioHandler::resetForTesting();
}

}  // namespace harmora::tools
