#include "register_plugins.h"

namespace harmora::host {

void RegisterGeneratedPlugins(PluginRegistry& registry, QWindow* window) {
    registry.registerService(QStringLiteral("window_manager"), std::make_shared<WindowManager>(window));
}

}  // namespace harmora::host
