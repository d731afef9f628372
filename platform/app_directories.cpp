#include "app_directories.h"

#include <QDir>
#include <QStandardPaths>

namespace harmora {

namespace {
// Spelled out rather than taken from the application object so that every process (the player,
// tools, tests) agrees on the folders; with no organisation name this equals AppDataLocation.
const QString kAppFolder = QStringLiteral("/Harmora");
}  // namespace

QString supportDirectory() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + kAppFolder;
    QDir().mkpath(dir);
    return dir;
}

QString documentsDirectory() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString preferencesPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kAppFolder +
           QStringLiteral("/preferences.json");
}

}  // namespace harmora
