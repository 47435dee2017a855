#include "platform/resource_text.h"

#include <vector>

#include "platform/resources.h"
#include "resources/version.h"

const char16_t kPluginTitle[] = u"Kestrova for TC " KESTROVA_VERSION;

WString LoadText(uint32_t id) {
    // The loader cuts a text that does not fit; a buffer left with fewer than
    // two free units may have cut it, so try again with 256 more.
    std::vector<char16_t> buffer(256);
    for (;;) {
        int capacity = static_cast<int>(buffer.size());
        int copied = platform::LoadResourceString(id, buffer.data(), capacity);
        if (copied < 0) copied = 0;
        if (capacity - copied >= 2) return WString(buffer.data(), static_cast<size_t>(copied));
        buffer.resize(buffer.size() + 256);
    }
}
