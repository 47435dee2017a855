// The module-wide objects of the plug-in: made when the library loads, before
// any entry point runs, and destroyed in reverse order when it unloads.
#pragma once

#include "plugin/adapter.h"

class CFsKVRPlugin;
class CPluginSettings;

HostCallbacks& ModuleCallbacks();
CFsPluginAdapter& ModuleAdapter();
CPluginSettings& ModuleSettings();
CFsKVRPlugin& ModulePlugin();
