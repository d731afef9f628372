/*
 * Provides the one coordinator to C++ and QML alike and answers from the stored preference,
 * keeping no copy.
 */
#include "services/onboarding_coordinator.h"

#include "preferences/preferences.h"

#include <QQmlEngine>

namespace harmora::app {

OnboardingCoordinator* OnboardingCoordinator::i() {
    static OnboardingCoordinator* instance = new OnboardingCoordinator;
    return instance;
}

OnboardingCoordinator* OnboardingCoordinator::create(QQmlEngine*, QJSEngine*) {
    // The static object outlives any engine, so QML must not delete it.
    QQmlEngine::setObjectOwnership(i(), QQmlEngine::CppOwnership);
    return i();
}

bool OnboardingCoordinator::isOnboardingCompleted() const { return Preferences::onboardingCompleted(); }

}  // namespace harmora::app
