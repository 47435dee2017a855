// The Linux build has no windows: no sheet is ever shown, and the shell and
// device queries of the pages have no answers.
#include "platform/dialogs.h"

#include <cstdio>

namespace platform {

bool RunPropertySheet(wfx::WindowHandle, const std::u16string&, const std::vector<SheetPage>&) { return false; }

bool DriveGeometry(char16_t, uint64_t&, uint32_t&) { return false; }

bool ShellFileType(const std::u16string&, uint32_t, std::u16string&, IconHandle&) { return false; }

std::u16string ShortDateText(int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

IconHandle ClusterLegendIcon(int) { return nullptr; }

}  // namespace platform
