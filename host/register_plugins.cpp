#include "register_plugins.h"

namespace harmora::host {

void RegisterGeneratedPlugins(PluginRegistry& registry) {
    (void)registry;
}

}  // namespace harmora::host
