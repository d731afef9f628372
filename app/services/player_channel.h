#pragma once
// The app's end of the player channel "org.harmora.player" (one object for the whole app).
#include "channel/method_channel.h"

namespace harmora::app {

channel::MethodChannel& playerChannel();

}  // namespace harmora::app
