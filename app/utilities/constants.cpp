/*
 * Looks up the store rating address, with empty text as the fallback.
 */
#include "utilities/constants.h"

#include "platform/settings.h"

namespace harmora::app {

QString Constants::storeRatingUrl() { return appSetting(QStringLiteral("storeRatingUrl"), QString()); }

}  // namespace harmora::app
