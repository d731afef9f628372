/*
 * Runs the first-run steps as coroutines and keeps their state in two places: `statuses` and
 * `lastError` for the screen, and the preferences for the next start. The screen's buttons launch
 * a coroutine, which calls the work through OnboardingSteps, turns an exception into a failed
 * status with a message, and otherwise stores a completion flag. The artwork step runs only after
 * a successful scan. Status changes are followed by changed(), on which the QML properties are
 * read again.
 */
#include "integration/onboarding_coordinator.h"

#include "platform/folder_bookmarks.h"
#include "preferences/preferences.h"
#include "providers/library_provider.h"
#include "services/artwork_service.h"
#include "settings/routes.h"
#include "services/guard.h"

#include <QQmlEngine>
#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace harmora::app {
namespace {

const QString kOnboardingRoute = QStringLiteral("/onboarding");

// Holds no state of its own: each call goes to the shared library or artwork service, so separate
// instances act on the same data.
class LibrarySteps final : public OnboardingSteps {
public:
    QCoro::Task<> pickFolder() override {
        auto picking = LibraryProvider::i()->pickFolder();
        co_await std::move(picking);
    }

    QStringList folderPaths() const override { return LibraryProvider::i()->folderPaths(); }

    QCoro::Task<> createLibrary() override {
        LibraryProvider* library = LibraryProvider::i();
        // During a build the call is only recorded; the build it asks for runs after that one.
        const bool merged = library->isScanning();
        auto building = library->createLibrary();
        co_await std::move(building);
        // busy() is tested before each wait, so a build that has already ended is not waited for,
        // and again after each scanChanged, which need not mean the end. `merged` has to be read
        // before createLibrary(), because afterwards it could reflect the build this call started.
        while (merged && library->busy()) {
            auto next = qCoro(library, &LibraryProvider::scanChanged);
            co_await std::move(next);
        }
        // A folder that could not be opened was left out: the library is not what was chosen.
        if (library->bookmarkAccessLost()) {
            const QString why = library->bookmarkError().isEmpty()
                                    ? QStringLiteral("a music folder could not be opened")
                                    : library->bookmarkError();
            // Thrown after the build has ended, so scanLibrary() marks the step failed and leaves
            // its completion flag unwritten.
            throw BookmarkError(why.toStdString());
        }
    }

    QCoro::Task<> fetchAlbumsArtwork(std::function<void()> onProgress) override {
        // The holder's album list lives for the whole run; the walk holds it without owning it.
        const std::vector<AlbumPtr>& albums = LibraryProvider::i()->lists().albums;
        // The empty owner gives a shared_ptr without a reference count, so dropping its last copy
        // deletes nothing.
        auto walking = syncAlbumsArtwork(*ArtworkService::i(),
                                         std::shared_ptr<const std::vector<AlbumPtr>>(std::shared_ptr<void>(), &albums),
                                         std::move(onProgress));
        co_await std::move(walking);
    }
};

}  // namespace

// The walk reports a missing connection in its outcome; the throw turns that into the same failure
// path as any other error. `service` is held by reference while the task is suspended and must
// outlive it.
QCoro::Task<> syncAlbumsArtwork(ArtworkService& service, std::shared_ptr<const std::vector<AlbumPtr>> albums,
                                std::function<void()> onProgress) {
    auto walking = service.walkAlbumsArtwork(std::move(albums), std::move(onProgress));
    const ArtworkWalkOutcome outcome = co_await std::move(walking);
    // Nothing fetched for want of a network is no success; a walk with any answer is one.
    if (outcome.offline())
        throw std::runtime_error(
            QStringLiteral("no connection to the catalogue (%1)").arg(outcome.reason).toStdString());
}

// _setFailure() stores this name in the preferences. Any value other than libraryScan comes out as
// artworkSync, so a new step needs its own case.
QString onboardingStepName(OnboardingStep step) {
    return step == OnboardingStep::libraryScan ? QStringLiteral("libraryScan") : QStringLiteral("artworkSync");
}

QString onboardingStatusName(OnboardingStepStatus status) {
    switch (status) {
    case OnboardingStepStatus::pending:
        return QStringLiteral("pending");
    case OnboardingStepStatus::inProgress:
        return QStringLiteral("inProgress");
    case OnboardingStepStatus::success:
        return QStringLiteral("success");
    case OnboardingStepStatus::failed:
        return QStringLiteral("failed");
    case OnboardingStepStatus::skipped:
        return QStringLiteral("skipped");
    }
    // Reached only by a value outside the enumerators, and gives a null string.
    return {};
}

std::shared_ptr<OnboardingSteps> libraryOnboardingSteps() { return std::make_shared<LibrarySteps>(); }

OnboardingCoordinator* OnboardingCoordinator::i() {
    // Created on the first call and never deleted. The constructor reads the preferences, so they
    // must be loaded before that call.
    static OnboardingCoordinator* instance = new OnboardingCoordinator(libraryOnboardingSteps());
    return instance;
}

OnboardingCoordinator* OnboardingCoordinator::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine would own the singleton and delete it on its own end, while i()
    // still hands out the pointer.
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

OnboardingCoordinator::OnboardingCoordinator(std::shared_ptr<OnboardingSteps> steps, QObject* parent)
    : QObject(parent), steps_(std::move(steps)) {
    // Both keys must exist from the start, because status() uses at(), which throws for a missing
    // one.
    statuses = {{OnboardingStep::libraryScan, OnboardingStepStatus::pending},
                {OnboardingStep::artworkSync, OnboardingStepStatus::pending}};
    refreshFromState();
}

bool OnboardingCoordinator::isOnboardingCompleted() const { return Preferences::onboardingCompleted(); }

void OnboardingCoordinator::refreshFromState() {
    // Only success, skipped and pending can come from the stored flags. A step that failed before
    // a restart therefore shows as pending, with its message still in lastError.
    statuses[OnboardingStep::libraryScan] =
        Preferences::onboardingLibraryScanCompleted() ? OnboardingStepStatus::success : OnboardingStepStatus::pending;
    // Completed is asked first, so it wins when both flags are set.
    if (Preferences::onboardingArtworkSyncCompleted())
        statuses[OnboardingStep::artworkSync] = OnboardingStepStatus::success;
    else if (Preferences::onboardingArtworkSyncSkipped())
        statuses[OnboardingStep::artworkSync] = OnboardingStepStatus::skipped;
    else statuses[OnboardingStep::artworkSync] = OnboardingStepStatus::pending;
    lastError = Preferences::lastOnboardingError();
    emit changed();
}

bool OnboardingCoordinator::canSyncArtwork() const {
    return status(OnboardingStep::libraryScan) == OnboardingStepStatus::success;
}

QCoro::Task<> OnboardingCoordinator::scanLibrary() {
    _setStatus(OnboardingStep::libraryScan, OnboardingStepStatus::inProgress);
    // The copy in the coroutine frame keeps the steps object alive while the build is awaited.
    std::shared_ptr<OnboardingSteps> steps = steps_;
    std::optional<QString> failure;
    try {
        auto building = steps->createLibrary();
        co_await std::move(building);
    } catch (...) {
        // Whatever the build throws becomes text here, so the failure is seen through the status
        // and lastError, not as an exception from this task. With the text "disk full", lastError
        // reads "Library scan failed: disk full".
        failure = errorText(std::current_exception());
    }
    if (failure) {
        _setFailure(OnboardingStep::libraryScan, QStringLiteral("Library scan failed: ") + *failure);
        co_return;
    }
    // The flag is written last: an app ended before this point finds the step pending.
    Preferences::setOnboardingLibraryScanCompleted(true);
    // Comes before _setStatus() because it emits nothing itself; the one changed() that follows
    // then shows the new status and the cleared error together.
    _clearError();
    _setStatus(OnboardingStep::libraryScan, OnboardingStepStatus::success);
}

QCoro::Task<> OnboardingCoordinator::syncArtwork() {
    // The same condition as canSyncArtwork(); a call made too early returns without touching the
    // status or the stored flags.
    if (status(OnboardingStep::libraryScan) != OnboardingStepStatus::success) co_return;
    _setStatus(OnboardingStep::artworkSync, OnboardingStepStatus::inProgress);
    std::shared_ptr<OnboardingSteps> steps = steps_;
    std::optional<QString> failure;
    try {
        // Progress changes no status; the signal only makes listeners read again. The callback
        // holds `this`, so the coordinator must outlive the walk.
        auto walking = steps->fetchAlbumsArtwork([this] { emit changed(); });
        co_await std::move(walking);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        _setFailure(OnboardingStep::artworkSync, QStringLiteral("Artwork sync failed: ") + *failure);
        co_return;
    }
    Preferences::setOnboardingArtworkSyncCompleted(true);
    // Removes the mark of an earlier skip, so that the two flags do not both stand after a sync
    // that followed one.
    Preferences::setOnboardingArtworkSyncSkipped(false);
    _clearError();
    _setStatus(OnboardingStep::artworkSync, OnboardingStepStatus::success);
}

void OnboardingCoordinator::skipArtwork() {
    // Skipping is not final: syncArtwork() looks only at the scan's status, so the artwork can
    // still be fetched afterwards.
    Preferences::setOnboardingArtworkSyncSkipped(true);
    _setStatus(OnboardingStep::artworkSync, OnboardingStepStatus::skipped);
}

QCoro::Task<> OnboardingCoordinator::finish() {
    // Stored before the signal, so a listener that calls isOnboardingCompleted() in response
    // already gets true. The step statuses are not checked here.
    Preferences::setOnboardingCompleted(true);
    emit changed();
    // Nothing is awaited, but this statement is what makes the function a coroutine and gives the
    // caller a finished task.
    co_return;
}

QCoro::Task<> OnboardingCoordinator::_pickFolderAndScan() {
    std::shared_ptr<OnboardingSteps> steps = steps_;
    std::optional<QString> failure;
    try {
        auto picking = steps->pickFolder();
        co_await std::move(picking);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A chosen folder that cannot be read is not added; the person is told and may choose again.
    if (failure) {
        _setFailure(OnboardingStep::libraryScan, QStringLiteral("Library scan failed: ") + *failure);
        co_return;
    }
    // The test is on the configured folders, not on what the picker added. With one folder from
    // before, a picker that returns without adding any still leads to a scan; with none, the
    // status stays as it was.
    if (steps->folderPaths().isEmpty()) co_return;
    auto scanning = scanLibrary();
    co_await std::move(scanning);
}

void OnboardingCoordinator::pickFolderAndScan() { launch(_pickFolderAndScan()); }

void OnboardingCoordinator::startArtworkSync() { launch(syncArtwork()); }

void OnboardingCoordinator::continueToApp() { launch(continueAfterFinish()); }

QCoro::Task<> OnboardingCoordinator::continueAfterFinish() {
    auto finishing = finish();
    co_await std::move(finishing);
    // The location is read only after finish(), whose changed() may already have led a listener to
    // navigate elsewhere.
    if (Routes::router()->location() == kOnboardingRoute) Routes::router()->go(QStringLiteral("/"));
}

void OnboardingCoordinator::_setStatus(OnboardingStep step, OnboardingStepStatus status) {
    // Changes the state in memory only; storing the outcome is left to the callers.
    statuses[step] = status;
    emit changed();
}

void OnboardingCoordinator::_setFailure(OnboardingStep step, const QString& message) {
    lastError = message;
    Preferences::setLastOnboardingFailedStep(onboardingStepName(step));
    Preferences::setLastOnboardingError(message);
    // Last, so that its changed() finds the message in place. The failed status itself is not
    // stored, only the step's name and the message.
    _setStatus(step, OnboardingStepStatus::failed);
}

void OnboardingCoordinator::_clearError() {
    lastError.reset();
    Preferences::setLastOnboardingError(std::nullopt);
    Preferences::setLastOnboardingFailedStep(std::nullopt);
}

}  // namespace harmora::app
