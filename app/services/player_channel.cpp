/*
 * Builds the player channel on the first call, when the host's messenger must already exist.
 */
#include "services/player_channel.h"

#include "app_entry.h"

namespace harmora::app {

channel::MethodChannel& playerChannel() {
    static channel::MethodChannel ch(*hostContext().messenger, QStringLiteral("org.harmora.player"));
    return ch;
}

}  // namespace harmora::app
