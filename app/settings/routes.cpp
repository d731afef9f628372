/*
 * Keeps the current location and derives the screen from it. Moves go through go(), which
 * redirects, rejects unknown paths and then signals, so QML reads location and screen again
 * together.
 */
#include "settings/routes.h"

#include "platform/console.h"
#include "integration/onboarding_coordinator.h"

#include <QQmlEngine>

namespace harmora::app {
namespace {
const QString kLibrary = QStringLiteral("/");
const QString kOnboarding = QStringLiteral("/onboarding");
}  // namespace

Routes* Routes::router() {
    static Routes* r = new Routes;
    return r;
}

Routes* Routes::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(router(), QQmlEngine::CppOwnership);
    return router();
}

void Routes::init() {
    // An empty location means no route was shown yet, so a repeated call changes nothing.
    if (router()->location_.isEmpty()) router()->go(kLibrary);
}

QUrl Routes::screen() const {
    if (location_ == kOnboarding)
        return QUrl(QStringLiteral("qrc:/Harmora/App/qml/screens/onboarding/OnboardingFlowScreen.qml"));
    if (location_ == kLibrary) return QUrl(QStringLiteral("qrc:/Harmora/App/qml/screens/library/LibraryScreen.qml"));
    return {};
}

void Routes::go(const QString& path) {
    QString target = path;
    // Redirecting comes before the comparison below: asking for "/" while unfinished onboarding is
    // already shown emits nothing.
    if (target == kLibrary && !OnboardingCoordinator::i()->isOnboardingCompleted()) target = kOnboarding;
    if (target != kLibrary && target != kOnboarding) {
        consolePrint(QStringLiteral("No route for ") + path);
        return;
    }
    if (target == location_) return;
    location_ = target;
    emit locationChanged();
}

}  // namespace harmora::app
