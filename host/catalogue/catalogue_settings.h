#pragma once
// The catalogue's settings, kept in the host's settings file beside "audioOutput".
#include <QString>

namespace harmora::host::catalogue {

struct CatalogueSettings {
    // Where the search API lives; empty means the catalogue is not configured.
    QString baseUrl = QStringLiteral("https://api.deezer.com");
    // The user's permission for look-ups (what the authorization stands for).
    bool enabled = true;
    // Spacing of requests to one host; the default stays below the public limit of 50 per 5 s.
    double requestsPerSecond = 8.0;
    int timeoutMs = 10000;

    // From settings.json; missing or mistyped values keep the defaults above.
    static CatalogueSettings load();
};

}  // namespace harmora::host::catalogue
