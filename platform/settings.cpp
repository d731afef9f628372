/*
 * Reads the settings file afresh on each call, with no cache, so an edit takes effect at the next
 * lookup and a damaged file prints its line each time.
 */
#include "settings.h"

#include "platform/console.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace harmora {

QJsonObject appSettings() {
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Harmora");
    QFile f(dir + QStringLiteral("/settings.json"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        consolePrint(QStringLiteral("Ignoring damaged settings ") + f.fileName() + QStringLiteral(": ") +
                     err.errorString());
        return {};
    }
    return doc.object();
}

QString appSetting(const QString& key, const QString& fallback) {
    const QJsonValue v = appSettings().value(key);
    // A missing key or a value of another type, such as the number 5, gives the fallback; an empty
    // string counts as set and is returned.
    return v.isString() ? v.toString() : fallback;
}

}  // namespace harmora
