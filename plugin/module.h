// The module-wide objects of the plug-in: made when the library loads, before
// any entry point runs, and destroyed in reverse order when it unloads.
#pragma once

#include <mutex>

#include "plugin/adapter.h"

class CContentFields;
class CFsKVRPlugin;
class CPluginSettings;

HostCallbacks& ModuleCallbacks();
CFsPluginAdapter& ModuleAdapter();
CPluginSettings& ModuleSettings();
CFsKVRPlugin& ModulePlugin();
CContentFields& ModuleContentFields();
// Held by every entry point that reaches a drive, for the length of the call:
// the host asks for slow column values on a thread of its own while the other
// entry points run, and a drive's tree and volume serve one request at a time.
std::recursive_mutex& ModuleRequestLock();
