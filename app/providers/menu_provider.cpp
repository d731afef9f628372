/*
 * Two QML singletons: one holds the selected library section and signals each set, the other
 * decides when to ask for a rating and opens the store page. ratePromptShown lives outside
 * RatePrompt, so that takeChance and the static resetForTesting share it.
 */
#include "providers/menu_provider.h"

#include "preferences/preferences.h"
#include "utilities/constants.h"

#include <QDesktopServices>
#include <QUrl>

namespace harmora::app {
namespace {
bool ratePromptShown = false;
}

MenuProvider* MenuProvider::i() {
    static MenuProvider* instance = new MenuProvider;
    return instance;
}

MenuProvider* MenuProvider::create(QQmlEngine*, QJSEngine*) {
    // C++ ownership keeps the QML engine from deleting an instance that i() still hands out.
    QJSEngine::setObjectOwnership(i(), QJSEngine::CppOwnership);
    return i();
}

void MenuProvider::setSelectedItem(const QString& name) {
    selectedItem_ = name;
    emit changed();
}

void MenuProvider::resetState() { setSelectedItem(QStringLiteral("Playing Queue")); }

RatePrompt* RatePrompt::create(QQmlEngine*, QJSEngine*) {
    static RatePrompt* instance = new RatePrompt;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

bool RatePrompt::takeChance() {
    const std::int64_t count = Preferences::appOpenCount();
    // Without a store page "Rate" could never act: no prompt at all.
    if (Constants::storeRatingUrl().isEmpty()) return false;
    // 10 opens leave 0, so the prompt may show; 12 leave 2 and it does not. A refusal here does
    // not use up the run's one prompt.
    if (Preferences::hasRatedApp() || ((count % 5) + 5) % 5 != 0 || ratePromptShown) return false;
    ratePromptShown = true;
    return true;
}

void RatePrompt::rate() {
    const QString address = Constants::storeRatingUrl();
    if (address.isEmpty()) return;
    if (QDesktopServices::openUrl(QUrl(address))) Preferences::setHasRatedApp(true);
}

void RatePrompt::resetForTesting() { ratePromptShown = false; }

}  // namespace harmora::app
