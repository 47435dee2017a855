// Without a window system there are no dialogs: each call says that nothing
// was shown.
#include "platform/root_windows.h"

namespace platform {

bool RunAboutDialog(wfx::WindowHandle, IAboutHandler&) { return false; }

bool RunOptionsSheet(wfx::WindowHandle, const WString&, const std::vector<IOptionsPage*>&) { return false; }

void ShowMessageBox(wfx::WindowHandle, const WString&, const WString&) {}

void ShowHelpFile(wfx::WindowHandle, const WString&) {}

}  // namespace platform
