#pragma once
// Settings of the installation: "settings.json" beside the preferences ($XDG_CONFIG_HOME/Harmora):
// the audio output, the catalogue, the maker's web pages. A missing or damaged file gives the
// defaults.
#include <QJsonObject>
#include <QString>

namespace harmora {

QJsonObject appSettings();
QString appSetting(const QString& key, const QString& fallback);

}  // namespace harmora
