/*
 * Answers the settings panel from values fixed at build time and from app settings, keeping no
 * state of its own; create() hands the QML engine one shared object that stays under C++
 * ownership.
 */
#include "providers/settings_info.h"

#include "platform/settings.h"

#include "harmora_version.h"

#include <QDesktopServices>
#include <QUrl>

namespace harmora::app {

SettingsInfo* SettingsInfo::create(QQmlEngine*, QJSEngine*) {
    static SettingsInfo* instance = new SettingsInfo;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

QString SettingsInfo::versionText(const QString& version, const QString& buildNumber) {
    QString text = QStringLiteral("v") + version;
    if (!buildNumber.isEmpty()) text += QStringLiteral(" (") + buildNumber + QLatin1Char(')');
    return text;
}

QString SettingsInfo::versionText() {
    // QStringLiteral takes only string literals, so both macros must expand to quoted text, the
    // build number included.
    return versionText(QStringLiteral(HARMORA_VERSION), QStringLiteral(HARMORA_BUILD_NUMBER));
}

QString SettingsInfo::supportUrl() { return appSetting(QStringLiteral("supportUrl"), QString()); }
QString SettingsInfo::termsUrl() { return appSetting(QStringLiteral("termsUrl"), QString()); }
QString SettingsInfo::privacyUrl() { return appSetting(QStringLiteral("privacyUrl"), QString()); }

void SettingsInfo::openLink(const QString& address) {
    if (!address.isEmpty()) QDesktopServices::openUrl(QUrl(address));
}

}  // namespace harmora::app
