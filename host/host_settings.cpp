/*
 * Reads settings.json afresh on each call; hostSetting() picks one string from it, at the cost of
 * a file read each time.
 */
#include "host_settings.h"

#include "platform/console.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace harmora::host {

QJsonObject hostSettings() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Harmora");
    QFile f(dir + QStringLiteral("/settings.json"));
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    // Valid JSON that is not an object, such as "[1]", is refused here too.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        consolePrint(QStringLiteral("Ignoring damaged host settings ") + f.fileName() + QStringLiteral(": ") + err.errorString());
        return {};
    }
    return doc.object();
}

QString hostSetting(const QString& key, const QString& fallback) {
    const QJsonValue v = hostSettings().value(key);
    // A missing key and a value of another type both give the fallback.
    return v.isString() ? v.toString() : fallback;
}

}  // namespace harmora::host
