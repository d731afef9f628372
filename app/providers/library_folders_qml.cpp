/*
 * Connects QML dialogs with the library: choosing a folder, estimating a scan and starting builds.
 * The calls from QML return at once and leave the work to coroutines handed to launch(); a chosen
 * path comes back through a callback. ScanEstimateSession takes a cached estimate or walks the
 * folders, signalling changed() as figures arrive, and finish() passes the count on to the library
 * when confirmed.
 */
#include "providers/library_folders_qml.h"

#include "providers/library_provider.h"
#include "providers/player_provider.h"
#include "services/guard.h"

#include "platform/console.h"

#include <QFileInfo>
#include <QPointer>

namespace harmora::app {
namespace {

// Only reports the path and adds nothing, unlike LibraryProvider::pickFolder(). The callback is
// held by value, so it lives in the coroutine until the dialog answers, long after the QML call
// has returned.
QCoro::Task<> pickAndReport(QJSValue callback) {
    auto picking = LibraryProvider::i()->pickFolderPath();
    const std::optional<QString> path = co_await std::move(picking);
    if (callback.isCallable()) callback.call({path ? QJSValue(*path) : QJSValue(QJSValue::NullValue)});
}

}  // namespace

QCoro::Task<> addFolderAndRebuild(LibraryProvider& library, QString path) {
    auto adding = addFoldersAndRebuild(library, QStringList{path});
    co_await std::move(adding);
}

QCoro::Task<> addFoldersAndRebuild(LibraryProvider& library, QStringList paths) {
    bool added = false;
    for (const QString& path : std::as_const(paths)) {
        // The folder may have gone (a drive removed) while the estimate was shown.
        const QFileInfo folder(path);
        if (!folder.isDir() || !folder.isReadable()) {
            consolePrint(QStringLiteral("Folder not added, it is not a readable folder: ") + path);
            continue;
        }
        auto adding = library.addFolderPath(path);
        co_await std::move(adding);
        // Also set when addFolderPath() found the path listed already, so the build still runs
        // then. If no path was readable, neither the player nor the library is touched.
        added = true;
    }
    if (!added) co_return;
    PlayerProvider::i()->clearState();
    auto building = library.createLibrary(false);
    co_await std::move(building);
}

LibraryFolders* LibraryFolders::create(QQmlEngine*, QJSEngine*) {
    static LibraryFolders* instance = new LibraryFolders;
    // The one instance is handed out again on later calls, so the JavaScript engine must not take
    // ownership and delete it.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

void LibraryFolders::pickFolder(const QJSValue& callback) { launch(pickAndReport(callback)); }

void LibraryFolders::addFolderAndRebuild(const QString& path) {
    // The app:: is needed: inside the class the plain name finds this method, not the free
    // function.
    launch(app::addFolderAndRebuild(*LibraryProvider::i(), path));
}

void LibraryFolders::refreshMetadata() { launch(LibraryProvider::i()->createLibrary(true, true)); }

ScanEstimateSession::ScanEstimateSession(QObject* parent) : QObject(parent) {}

// The walk shares the token, so it can still see the cancellation after the session is gone.
ScanEstimateSession::~ScanEstimateSession() { cancelToken_->cancelled = true; }

QString ScanEstimateSession::progressText() const {
    if (!progress_) return QString();
    return QStringLiteral("Scanning... %1 files, %2 folders").arg(progress_->filesSeen).arg(progress_->folders);
}

// The member pointers pick matching figures out of two structs that may name them differently: the
// total is totalFiles in an estimate and filesSeen in a report.
QString ScanEstimateSession::row(std::int64_t ScanEstimate::*fromEstimate,
                                 std::int64_t ScanEstimateProgress::*fromProgress) const {
    if (!calculating_ && estimate_) return QString::number((*estimate_).*fromEstimate);
    if (progress_) return QString::number((*progress_).*fromProgress);
    return QStringLiteral("...");
}

QString ScanEstimateSession::foldersText() const { return row(&ScanEstimate::folders, &ScanEstimateProgress::folders); }
QString ScanEstimateSession::totalFilesText() const {
    return row(&ScanEstimate::totalFiles, &ScanEstimateProgress::filesSeen);
}
QString ScanEstimateSession::supportedFilesText() const {
    return row(&ScanEstimate::supportedFiles, &ScanEstimateProgress::supportedFiles);
}

void ScanEstimateSession::start() {
    // A second start() on an open session must not launch a second walk.
    if (open_) return;
    open_ = true;
    if (std::optional<ScanEstimate> cached = ScanEstimator::getCachedEstimateIfAvailable(folderPaths_)) {
        estimate_ = cached;
        calculating_ = false;
        emit changed();
        return;
    }
    launch(walk());
}

QCoro::Task<> ScanEstimateSession::walk() {
    // The walk may outlive the dialog. The QPointer becomes null when the session is destroyed, so
    // it is tested before any member is touched, and the token is kept in a local copy.
    QPointer<ScanEstimateSession> self(this);
    std::shared_ptr<ScanEstimateCancelToken> token = cancelToken_;
    auto walking = ScanEstimator::estimateScanForFolders(folderPaths_, token, [self](const ScanEstimateProgress& p) {
        if (!self || !self->open_) return;
        self->progress_ = p;
        emit self->changed();
    });
    const ScanEstimate result = co_await std::move(walking);
    // Tested again, as the session may have closed or gone during the wait.
    if (!self || !self->open_) co_return;
    self->estimate_ = result;
    self->calculating_ = false;
    self->progress_.reset();
    emit self->changed();
}

void ScanEstimateSession::finish(bool confirmed) {
    cancelToken_->cancelled = true;
    // A repeated finish() ends here, so the count is announced at most once.
    if (!open_) return;
    open_ = false;
    if (!confirmed) return;
    // The finished estimate is preferred to the last report; with neither, the library is told
    // nothing.
    if (estimate_) LibraryProvider::i()->setExpectedFiles(int(estimate_->supportedFiles));
    else if (progress_) LibraryProvider::i()->setExpectedFiles(int(progress_->supportedFiles));
}

}  // namespace harmora::app
