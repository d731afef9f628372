#pragma once
// The application-directory service: where the app keeps its files. Paths follow the XDG variables
// at each call, so tests point them at temporary folders through XDG_DATA_HOME / XDG_CONFIG_HOME or
// QStandardPaths::setTestModeEnabled.
#include <QString>

namespace harmora {

// $XDG_DATA_HOME/Harmora (~/.local/share/Harmora). Created when missing, as the platform service
// does, so callers can write into it at once.
QString supportDirectory();

// The user's documents folder.
QString documentsDirectory();

// $XDG_CONFIG_HOME/Harmora/preferences.json. The folder is not created here.
QString preferencesPath();

}  // namespace harmora
