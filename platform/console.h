#pragma once
#include <QString>

#include <functional>

namespace harmora {

// Prints one diagnostic line on standard output, whole and at once (no time stamp, not the log).
void consolePrint(const QString& line);

// Tests: every printed line is also handed to `observer` (an empty one removes it). UI thread.
void setConsoleObserver(std::function<void(const QString&)> observer);

// The platform we run on, as it appears in console texts and stored song records.
inline constexpr const char* kPlatformName = "linux";

}  // namespace harmora
