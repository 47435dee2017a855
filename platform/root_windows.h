// The windows of the plug-in root: the About dialog and the options
// sheet. Their behaviour lives in ui/about.h and ui/options_pages.h; these
// functions make the windows and route their events there.
#pragma once

#include <vector>

#include "core/text.h"
#include "host/wfx.h"

class CAboutDlg;
class COptionsPropertyPage;

namespace platform {

// Runs the About dialog modally over `parent`; false when it could not be
// shown.
bool RunAboutDialog(wfx::WindowHandle parent, CAboutDlg& dialog);

// Runs the options sheet modally: caption, pages in tab order, the first one
// shown, no Apply button. True when it was closed with OK.
bool RunOptionsSheet(wfx::WindowHandle parent, const WString& caption,
                     const std::vector<COptionsPropertyPage*>& pages);

// A message box with an OK button over `parent`.
void ShowMessageBox(wfx::WindowHandle parent, const WString& title, const WString& text);

// Opens a help file with the HTML Help viewer; failures are not reported.
void ShowHelpFile(wfx::WindowHandle parent, const WString& path);

}  // namespace platform
