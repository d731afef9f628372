#pragma once
#include "platform/plugin_registry.h"
#include "platform/window_manager.h"

namespace harmora::host {

// Registers the platform services the app library uses, in a fixed order: folder picker, tag
// reader, folder bookmarks, package information, application directories, preferences store,
// database access, SQLite, URL opener, window manager. Services come as their modules land.
void RegisterGeneratedPlugins(PluginRegistry& registry, QWindow* window);

}  // namespace harmora::host
