#pragma once
// The settings' "Sync artwork" entry: the album artwork walk of onboarding's "Sync Artwork" step
// over the library's albums, run again at will, with its progress and outcome for the drawer.
// Unlike the step it stores nothing. UI thread only.
#include "integration/onboarding_coordinator.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace harmora::app {

class ArtworkSync : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // pending (not run yet), inProgress, success or failed, as the onboarding steps name them
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    // Albums checked so far of those without artwork when the walk started.
    Q_PROPERTY(int checked READ checked NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    // Why the last run failed; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    static ArtworkSync* i();
    static ArtworkSync* create(QQmlEngine*, QJSEngine*);

    // `albumsToCheck` counts the albums the walk will look at (those without artwork).
    ArtworkSync(std::shared_ptr<OnboardingSteps> steps, std::function<int()> albumsToCheck, QObject* parent = nullptr);

    // Starts the walk; nothing while one runs.
    Q_INVOKABLE void start();
    // The walk, ended; failures end in the `failed` status, never thrown.
    QCoro::Task<> run();

    OnboardingStepStatus status() const { return status_; }
    QString statusText() const { return onboardingStatusName(status_); }
    int checked() const { return checked_; }
    int total() const { return total_; }
    QString error() const { return error_; }

signals:
    void changed();

private:
    std::shared_ptr<OnboardingSteps> steps_;
    std::function<int()> albumsToCheck_;
    OnboardingStepStatus status_ = OnboardingStepStatus::pending;
    int checked_ = 0;
    int total_ = 0;
    QString error_;
};

}  // namespace harmora::app
