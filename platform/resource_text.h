// Loading user-visible texts by number from the current resource source (the
// plug-in's own table or the chosen language library).
#pragma once

#include <cstdint>

#include "base/text.h"

// The title of every message box, and the identity text a language library
// must carry as its text 100.
extern const char16_t kPluginTitle[];

// Text `id` of the current resource source; empty when it has none.
WString LoadText(uint32_t id);
