/*
 * Repeats the onboarding's album artwork walk on request and mirrors its progress for QML. start()
 * launches run(), which resets the counters, awaits the walk and settles on success or failed. The
 * status doubles as the lock that keeps a second walk from starting.
 */
#include "integration/artwork_sync.h"

#include "providers/library_provider.h"
#include "services/guard.h"

#include <QPointer>

#include <algorithm>

namespace harmora::app {

ArtworkSync* ArtworkSync::i() {
    static ArtworkSync* instance = new ArtworkSync(libraryOnboardingSteps(), [] {
        const std::vector<AlbumPtr>& albums = LibraryProvider::i()->lists().albums;
        // The walk's own rule: an album whose artwork is set is passed over.
        return int(std::count_if(albums.begin(), albums.end(), [](const AlbumPtr& album) {
            return album && (!album->albumArt || album->albumArt->isEmpty());
        }));
    });
    return instance;
}

ArtworkSync* ArtworkSync::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

ArtworkSync::ArtworkSync(std::shared_ptr<OnboardingSteps> steps, std::function<int()> albumsToCheck, QObject* parent)
    : QObject(parent), steps_(std::move(steps)), albumsToCheck_(std::move(albumsToCheck)) {}

void ArtworkSync::start() {
    if (status_ == OnboardingStepStatus::inProgress) return;
    launch(run());
}

QCoro::Task<> ArtworkSync::run() {
    // Checked here as well as in start(), because run() can also be awaited directly.
    if (status_ == OnboardingStepStatus::inProgress) co_return;
    // This object may be gone after a suspension, which the guarded pointer reveals. The local
    // copy of the steps keeps them alive without the member.
    QPointer<ArtworkSync> self(this);
    std::shared_ptr<OnboardingSteps> steps = steps_;
    status_ = OnboardingStepStatus::inProgress;
    checked_ = 0;
    total_ = albumsToCheck_();
    error_.clear();
    emit changed();
    std::optional<QString> failure;
    try {
        auto walking = steps->fetchAlbumsArtwork([this, self] {
            if (!self) return;
            ++checked_;
            // The total was counted before the walk, so extra callbacks raise it: with 3 counted,
            // a fourth shows 4 of 4.
            total_ = std::max(total_, checked_);
            emit changed();
        });
        co_await std::move(walking);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    status_ = failure ? OnboardingStepStatus::failed : OnboardingStepStatus::success;
    error_ = failure.value_or(QString());
    emit changed();
}

}  // namespace harmora::app
