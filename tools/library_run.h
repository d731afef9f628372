#pragma once
// A real library build outside the window: a scratch support directory, the TagLib reader, and the
// host's end of the player channel answering audioDuration by opening the file, as the player does.
// Shared by harmora-scan and the library benchmarks. Needs a QCoreApplication; UI thread only.
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "platform/plugin_registry.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace harmora::app {
class LibraryDatabase;
class LibraryProvider;
}  // namespace harmora::app

namespace harmora::tools {

// Runs the event loop until `done` holds; false when `limitMs` (negative: none) passed first.
bool runUntil(const std::function<bool()>& done, int limitMs = -1);
// Runs `task` to its end; false when `limitMs` passed first or it threw.
bool runTask(QCoro::Task<> task, int limitMs = -1);

class LibraryRun {
public:
    // `root` empty: a temporary folder, removed at the end; otherwise that folder, created when
    // missing and kept. XDG_DATA_HOME, XDG_CONFIG_HOME and the documents folder go below it, so
    // the user's own library is never read nor written.
    explicit LibraryRun(const QString& root = {});
    ~LibraryRun();
    LibraryRun(const LibraryRun&) = delete;
    LibraryRun& operator=(const LibraryRun&) = delete;

    // False when the folder could not be made or the preferences could not be loaded.
    bool valid() const { return valid_; }
    const QString& root() const { return root_; }
    app::LibraryDatabase& database() { return *database_; }
    QString cachePath() const;

    // A holder as at a start of the app, once its start-up load has ended.
    std::unique_ptr<app::LibraryProvider> start();
    // Adds `folders` to the holder's music folders and runs one build to its end, with the builds
    // it scheduled. False when the build did not end.
    bool build(app::LibraryProvider& lib, const QStringList& folders, bool changedOnly = false);
    // Ends the holder and the player state around it; the database stays.
    void stop(std::unique_ptr<app::LibraryProvider>& lib);

    // audioDuration calls the host end answered.
    int durationProbes() const { return probes_.load(); }

private:
    std::optional<QTemporaryDir> temp_;
    QString root_;
    bool valid_ = false;
    channel::MessengerPair pair_;
    std::unique_ptr<channel::MethodChannel> hostChannel_;
    PluginRegistry registry_;
    QThreadPool probePool_;
    std::atomic<int> probes_{0};
    std::unique_ptr<app::LibraryDatabase> database_;
};

}  // namespace harmora::tools
