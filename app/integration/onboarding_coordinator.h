#pragma once
// The first-run flow's state machine: choosing a folder and building the library (required), then
// syncing album artwork or skipping it, then continuing to the library. Each outcome is stored in
// the preferences, so a restart shows what had finished; a step cut short by the end of the app
// comes back pending. The route rule asks it whether onboarding is done, reading the stored flag
// on every call. UI thread only.
#include "models/album.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace harmora::app {

class ArtworkService;

enum class OnboardingStep { libraryScan, artworkSync };
enum class OnboardingStepStatus { pending, inProgress, success, failed, skipped };

QString onboardingStepName(OnboardingStep step);
QString onboardingStatusName(OnboardingStepStatus status);

// What the steps run on: the library holder and the artwork service; tests put in their own.
class OnboardingSteps {
public:
    virtual ~OnboardingSteps() = default;
    // The library's folder picker; adds the chosen folder. Throws when it cannot be used.
    virtual QCoro::Task<> pickFolder() = 0;
    virtual QStringList folderPaths() const = 0;
    // A full build, ended; throws what made it fail.
    virtual QCoro::Task<> createLibrary() = 0;
    // The album artwork walk over the library's albums, ended; throws when every look-up failed
    // for want of a connection to the catalogue.
    virtual QCoro::Task<> fetchAlbumsArtwork(std::function<void()> onProgress) = 0;
};

// The steps on LibraryProvider::i() and ArtworkService::i().
std::shared_ptr<OnboardingSteps> libraryOnboardingSteps();

// The album artwork walk of the steps above (and of the settings' "Sync artwork"): `albums`
// through `service`. Throws, with a short reason, when every look-up found no way to the
// catalogue, as when offline.
QCoro::Task<> syncAlbumsArtwork(ArtworkService& service, std::shared_ptr<const std::vector<AlbumPtr>> albums,
                                std::function<void()> onProgress);

class OnboardingCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString libraryScanStatus READ libraryScanStatus NOTIFY changed)
    Q_PROPERTY(QString artworkSyncStatus READ artworkSyncStatus NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(bool canSyncArtwork READ canSyncArtwork NOTIFY changed)
public:
    static OnboardingCoordinator* i();
    static OnboardingCoordinator* create(QQmlEngine*, QJSEngine*);

    // Both steps pending, then refreshFromState(). The preferences must be loaded.
    explicit OnboardingCoordinator(std::shared_ptr<OnboardingSteps> steps, QObject* parent = nullptr);

    std::map<OnboardingStep, OnboardingStepStatus> statuses;
    std::optional<QString> lastError;

    Q_INVOKABLE bool isOnboardingCompleted() const;
    Q_INVOKABLE void refreshFromState();
    bool canSyncArtwork() const;
    QCoro::Task<> scanLibrary();
    QCoro::Task<> syncArtwork();
    Q_INVOKABLE void skipArtwork();
    QCoro::Task<> finish();
    // The screen's action for step 1: the picker, then the scan when folders are configured.
    QCoro::Task<> _pickFolderAndScan();

    // The screen's buttons; none waits.
    Q_INVOKABLE void pickFolderAndScan();
    Q_INVOKABLE void startArtworkSync();
    // finish(), then "/" unless the onboarding screen has gone meanwhile.
    Q_INVOKABLE void continueToApp();

    void _setStatus(OnboardingStep step, OnboardingStepStatus status);
    void _setFailure(OnboardingStep step, const QString& message);
    void _clearError();

    OnboardingStepStatus status(OnboardingStep step) const { return statuses.at(step); }
    QString libraryScanStatus() const { return onboardingStatusName(status(OnboardingStep::libraryScan)); }
    QString artworkSyncStatus() const { return onboardingStatusName(status(OnboardingStep::artworkSync)); }
    QString lastErrorText() const { return lastError.value_or(QString()); }

signals:
    void changed();

private:
    QCoro::Task<> continueAfterFinish();
    std::shared_ptr<OnboardingSteps> steps_;
};

}  // namespace harmora::app
