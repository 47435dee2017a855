// The About dialog window (template 300) and the small dialog services of the
// plug-in root: message box and help viewer.
#include "platform/root_windows.h"

#include "platform/win32/win32.h"

#include <commctrl.h>
#include <htmlhelp.h>
#include <shellapi.h>

#include "platform/resource_text.h"
#include "platform/worker.h"

namespace platform {
namespace {

using namespace about_ids;

struct AboutWindow {
    IAboutHandler* dialog = nullptr;
    HFONT titleFont = nullptr;
};

// Centres the dialog on its owner, moved as needed to stay inside the work
// area of the nearest monitor; size and Z order unchanged.
void Centre(HWND hwnd) {
    RECT self;
    if (!GetWindowRect(hwnd, &self)) return;
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return;
    RECT reference = info.rcWork;
    HWND owner = GetParent(hwnd);
    RECT ownerRect;
    if (owner != nullptr && GetWindowRect(owner, &ownerRect)) reference = ownerRect;
    int width = self.right - self.left;
    int height = self.bottom - self.top;
    int x = reference.left + ((reference.right - reference.left) - width) / 2;
    int y = reference.top + ((reference.bottom - reference.top) - height) / 2;
    const RECT& work = info.rcWork;
    if (x + width > work.right) x = work.right - width;
    if (y + height > work.bottom) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT MakeBoldFont(HWND hwnd) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    if (font == nullptr) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW description;
    if (GetObjectW(font, sizeof(description), &description) == 0) return nullptr;
    description.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&description);
}

std::u16string ItemText(HWND hwnd, int id) {
    wchar_t buffer[512] = {};
    GetDlgItemTextW(hwnd, id, buffer, 512);
    return win32::U(buffer);
}

void SetItemText(HWND hwnd, int id, const std::u16string& text) { SetDlgItemTextW(hwnd, id, win32::W(text)); }

void InitDialog(HWND hwnd, AboutWindow& window) {
    Centre(hwnd);
    window.titleFont = MakeBoldFont(hwnd);
    if (window.titleFont != nullptr) SendDlgItemMessageW(hwnd, kTitle, WM_SETFONT, reinterpret_cast<WPARAM>(window.titleFont), TRUE);
    // The logo is artwork of the plug-in itself, never of a language library.
    HBITMAP logo = LoadBitmapW(win32::ThisModule(), L"LOGO");
    if (logo != nullptr) SendDlgItemMessageW(hwnd, kLogo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo));
    SetItemText(hwnd, kNotice, window.dialog->NoticeText());
    SetItemText(hwnd, kTitle, kPluginTitle);
    SetItemText(hwnd, kMail, window.dialog->LinkText(kMail, ItemText(hwnd, kMail)));
    SetItemText(hwnd, kHomePage, window.dialog->LinkText(kHomePage, ItemText(hwnd, kHomePage)));
}

INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<AboutWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            window = reinterpret_cast<AboutWindow*>(lParam);
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            InitDialog(hwnd, *window);
            // Focus on Close, not on the first tab stop (the update link):
            // Enter on a freshly opened dialog closes it and starts no
            // network request.
            if (HWND close = GetDlgItem(hwnd, kClose)) {
                SetFocus(close);
                return FALSE;
            }
            return TRUE;
        case WM_COMMAND: {
            if (window == nullptr) break;
            int id = LOWORD(wParam);
            switch (id) {
                case kOk:
                case kCancel:
                    window->dialog->End(id);
                    EndDialog(hwnd, id);
                    return TRUE;
                case kClose:
                    window->dialog->End(0);
                    EndDialog(hwnd, 0);
                    return TRUE;
                case kSettings:
                    window->dialog->ShowSettings(hwnd);
                    return TRUE;
                case kHelp:
                    ShowHelpFile(hwnd, window->dialog->HelpPath());
                    return TRUE;
            }
            break;
        }
        case WM_NOTIFY: {
            if (window == nullptr) break;
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->code != NM_CLICK && header->code != NM_RETURN) break;
            switch (header->idFrom) {
                case kCheckUpdates: window->dialog->CheckForUpdates(); return TRUE;
                case kMail: ShellOpen(window->dialog->LinkTarget(kMail)); return TRUE;
                case kHomePage: ShellOpen(window->dialog->LinkTarget(kHomePage)); return TRUE;
            }
            break;
        }
        case WM_DESTROY:
            if (window != nullptr) {
                HBITMAP logo = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(hwnd, kLogo, STM_GETIMAGE, IMAGE_BITMAP, 0));
                if (logo != nullptr) DeleteObject(logo);
                if (window->titleFont != nullptr) DeleteObject(window->titleFont);
                window->titleFont = nullptr;
            }
            break;
    }
    return FALSE;
}

}  // namespace

bool RunAboutDialog(wfx::WindowHandle parent, IAboutHandler& dialog) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LINK_CLASS | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    AboutWindow window;
    window.dialog = &dialog;
    INT_PTR result = DialogBoxParamW(win32::ResourceSource(), MAKEINTRESOURCEW(kTemplate), static_cast<HWND>(parent),
                                     AboutProc, reinterpret_cast<LPARAM>(&window));
    return result != -1;
}

void ShowMessageBox(wfx::WindowHandle parent, const WString& title, const WString& text) {
    MessageBoxW(static_cast<HWND>(parent), win32::W(text), win32::W(title), MB_OK);
}

void ShowHelpFile(wfx::WindowHandle parent, const WString& path) {
    // The viewer is looked up when asked for, not imported: a system without
    // it still loads the plug-in, and Help then does nothing.
    using HtmlHelpProc = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
    static HMODULE viewer = LoadLibraryW(L"hhctrl.ocx");
    if (viewer == nullptr) return;
    auto htmlHelp = reinterpret_cast<HtmlHelpProc>(reinterpret_cast<void*>(GetProcAddress(viewer, "HtmlHelpW")));
    if (htmlHelp != nullptr) htmlHelp(static_cast<HWND>(parent), win32::W(path), HH_DISPLAY_TOPIC, 0);
}

}  // namespace platform
