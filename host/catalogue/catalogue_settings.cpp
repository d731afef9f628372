/*
 * Builds the look-up settings from the JSON object that appSettings() returns, replacing a default
 * only where its key holds a value of the right type and range.
 */
#include "catalogue_settings.h"

#include "platform/settings.h"

#include <QJsonObject>

namespace harmora::host::catalogue {

CatalogueSettings CatalogueSettings::load() {
    CatalogueSettings s;
    const QJsonObject all = appSettings();
    if (const QJsonValue v = all.value(QStringLiteral("catalogueBaseUrl")); v.isString())
        s.baseUrl = v.toString().trimmed();
    if (const QJsonValue v = all.value(QStringLiteral("catalogueEnabled")); v.isBool()) s.enabled = v.toBool();
    if (const QJsonValue v = all.value(QStringLiteral("catalogueRequestsPerSecond")); v.isDouble() && v.toDouble() > 0)
        s.requestsPerSecond = v.toDouble();
    // Capped while still a double, so 1e12 becomes 600000 instead of overflowing int.
    if (const QJsonValue v = all.value(QStringLiteral("catalogueTimeoutMs")); v.isDouble() && v.toDouble() >= 1)
        s.timeoutMs = int(qMin(v.toDouble(), 600000.0));
    return s;
}

}  // namespace harmora::host::catalogue
