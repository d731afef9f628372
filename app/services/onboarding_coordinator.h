#pragma once
// Drives the first-run flow. The route rule asks it whether onboarding is done; it reads the
// stored flag on every call so that a change is seen at once.
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace harmora::app {

class OnboardingCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static OnboardingCoordinator* i();
    static OnboardingCoordinator* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE bool isOnboardingCompleted() const;

private:
    OnboardingCoordinator() = default;  // one coordinator: QML reaches it through create()
};

}  // namespace harmora::app
