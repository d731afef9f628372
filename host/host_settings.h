#pragma once
// Host settings: "settings.json" beside the preferences ($XDG_CONFIG_HOME/Harmora). Read once;
// a missing or damaged file gives the defaults.
#include <QJsonObject>
#include <QString>

namespace harmora::host {

QJsonObject hostSettings();
QString hostSetting(const QString& key, const QString& fallback);

}  // namespace harmora::host
