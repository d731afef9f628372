#pragma once
#include <QString>

namespace harmora {

// Prints one diagnostic line on standard output, whole and at once (no time stamp, not the log).
void consolePrint(const QString& line);

// The platform we run on, as it appears in console texts and stored song records.
inline constexpr const char* kPlatformName = "linux";

}  // namespace harmora
