/*
 * Puts two services into the registry: a window manager bound to the given window, and the
 * TagLib-backed tag reader.
 */
#include "register_plugins.h"

#include "platform/audio_tag_reader.h"

namespace harmora::host {

void RegisterGeneratedPlugins(PluginRegistry& registry, QWindow* window) {
    registry.registerService(QStringLiteral("window_manager"), std::make_shared<WindowManager>(window));
    registry.registerService<AudioTagReader>(kAudioTagReaderService, makeTagLibReader());
}

}  // namespace harmora::host
