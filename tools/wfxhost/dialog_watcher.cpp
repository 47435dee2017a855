// The dialog watcher: a thread that waits for a modal window that the next
// script command shows and carries out steps on it (see wfxhost.cpp).
#include "tools/wfxhost/dialog_watcher.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/wfxhost/picture.h"

namespace wfxhost {

namespace {

std::string WindowText(HWND w) {
    int n = GetWindowTextLengthW(w);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(w, &text[0], n + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // One line per control in the log.
    for (wchar_t& c : text) {
        if (c == L'\r') c = L' ';
        if (c == L'\n' || c == L'\t') c = L' ';
    }
    return Utf8(text);
}

std::string ClassOf(HWND w) {
    wchar_t name[128] = {};
    GetClassNameW(w, name, 128);
    return Utf8(name);
}

struct FindRequest {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopWindow(HWND w, LPARAM param) {
    auto* request = reinterpret_cast<FindRequest*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
    int n = GetWindowTextLengthW(w);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(w, &text[0], n + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (text != request->caption) return TRUE;
    request->found = w;
    return FALSE;
}

HWND WaitForWindow(const std::wstring& caption, int seconds) {
    for (int waited = 0; waited <= seconds * 1000; waited += 50) {
        FindRequest request{caption};
        EnumWindows(FindTopWindow, reinterpret_cast<LPARAM>(&request));
        if (request.found != nullptr) return request.found;
        Sleep(50);
    }
    return nullptr;
}

// Lets the window's thread finish what it has to paint.
void Settle(HWND window) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

class DialogWatcher final : public Watcher {
public:
    DialogWatcher(std::wstring caption, int seconds, std::vector<Args> steps)
        : caption_(std::move(caption)), seconds_(seconds), steps_(std::move(steps)) {}

    void Start() override { thread_ = std::thread([this] { Work(); }); }
    void Join() override {
        if (thread_.joinable()) thread_.join();
    }

private:
    bool IsSheet() const { return ClassOf(window_) == "#32770" && GetDlgItem(window_, 0x3020) != nullptr; }

    // The selected page of a property sheet, or the dialog box itself.
    HWND Page() const {
        if (!IsSheet()) return window_;
        return reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0));
    }

    int PageCount() const {
        HWND tab = reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETTABCONTROL, 0, 0));
        return tab != nullptr ? static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)) : 0;
    }

    bool SelectPage(int n) {
        if (!IsSheet()) return n == 0;
        if (n < 0 || n >= PageCount()) return false;
        SendMessageW(window_, PSM_SETCURSEL, static_cast<WPARAM>(n), 0);
        page_ = n;
        Settle(window_);
        HWND tab = reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETTABCONTROL, 0, 0));
        wchar_t text[256] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
        Out("page\t" + std::to_string(n) + "\t" + Utf8(text));
        return true;
    }

    static BOOL CALLBACK LogControl(HWND w, LPARAM param) {
        auto* self = reinterpret_cast<DialogWatcher*>(param);
        // Only the page's own controls, not those of a page inside it.
        if (GetParent(w) != self->current_) return TRUE;
        LONG style = GetWindowLongW(w, GWL_STYLE);
        std::string cls = ClassOf(w);
        std::string state = "-";
        if (_stricmp(cls.c_str(), "Button") == 0) {
            LONG kind = style & BS_TYPEMASK;
            if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE) {
                state = SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked";
            }
        } else if (_stricmp(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            state = SendMessageW(w, STM_GETICON, 0, 0) != 0 ? "icon" : "no-icon";
        }
        Out("control\t" + std::to_string(self->page_) + "\t" + std::to_string(GetDlgCtrlID(w)) + "\t" + cls + "\t" +
            WindowText(w) + "\t" + state + "\t" + ((style & WS_VISIBLE) != 0 ? "visible" : "hidden") + "\t" +
            ((style & WS_DISABLED) != 0 ? "disabled" : "enabled"));
        return TRUE;
    }

    void LogControls() {
        current_ = Page();
        EnumChildWindows(current_, LogControl, reinterpret_cast<LPARAM>(this));
    }

    bool Shot(const std::string& file) {
        Settle(window_);
        bool ok = Screenshot(window_, Wide(file));
        Out("shot\t" + file + "\t" + (ok ? "saved" : "failed"));
        return ok;
    }

    void LogScroll(HWND control, int id) {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        GetScrollInfo(control, SB_VERT, &info);
        Out("scroll\t" + std::to_string(id) + "\t" + std::to_string(info.nPos) + "\t" + std::to_string(info.nMin) +
            "\t" + std::to_string(info.nMax) + "\t" + std::to_string(info.nPage));
    }

    bool Press(const std::string& what) {
        if (what == "ok" || what == "cancel") {
            if (IsSheet()) {
                PostMessageW(window_, PSM_PRESSBUTTON, what == "ok" ? PSBTN_OK : PSBTN_CANCEL, 0);
            } else {
                PostMessageW(window_, WM_COMMAND, MAKEWPARAM(what == "ok" ? IDOK : IDCANCEL, BN_CLICKED), 0);
            }
            Out("press\t" + what);
            return true;
        }
        HWND button = nullptr;
        char* end = nullptr;
        long id = strtol(what.c_str(), &end, 10);
        HWND owners[2] = {window_, Page()};
        for (HWND owner : owners) {
            if (button != nullptr || owner == nullptr) continue;
            if (end != nullptr && *end == 0 && !what.empty()) {
                button = GetDlgItem(owner, static_cast<int>(id));
            } else {
                for (HWND w = GetWindow(owner, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
                    if (WindowText(w) == what) button = w;
                }
            }
        }
        if (button == nullptr) {
            Out("press-failed\t" + what + "\tno such button");
            return false;
        }
        // Posted: a button that opens another modal window must not hold up
        // the watcher.
        PostMessageW(button, BM_CLICK, 0, 0);
        Out("press\t" + what);
        return true;
    }

    // A left click at a point of the screen, as a user makes it.
    static void ClickAt(int x, int y) {
        auto send = [](int px, int py, DWORD flags) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = px * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
            input.mi.dy = py * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
            input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
            SendInput(1, &input, sizeof(input));
            Sleep(100);
        };
        send(x, y, 0);
        send(x, y, MOUSEEVENTF_LEFTDOWN);
        send(x, y, MOUSEEVENTF_LEFTUP);
    }

    // Clicks the start of control ID's text: on a link control, its first link.
    bool ClickControl(const std::string& what) {
        HWND control = GetDlgItem(Page(), atoi(what.c_str()));
        RECT r{};
        if (control == nullptr || !GetWindowRect(control, &r)) {
            Out("click-failed\t" + what + "\tno such control");
            return false;
        }
        ClickAt(r.left + 6, (r.top + r.bottom) / 2);
        Settle(window_);
        Out("click\t" + what);
        return true;
    }

    // One "row" line per row of list view ID: row number, the cells of the
    // first COLUMNS columns, selected/-.
    bool LogRows(const std::string& what, int columns) {
        HWND list = GetDlgItem(Page(), atoi(what.c_str()));
        if (list == nullptr) {
            Out("rows-failed\t" + what + "\tno such control");
            return false;
        }
        int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            std::string line = "row\t" + std::to_string(row);
            for (int column = 0; column < columns; ++column) {
                wchar_t text[260] = {};
                LVITEMW item{};
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = 260;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
                line += "\t" + Utf8(text);
            }
            bool selected = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
            Out(line + "\t" + (selected ? "selected" : "-"));
        }
        return true;
    }

    // Clicks row ROW of list view ID.
    bool SelectRow(const std::string& what, int row) {
        HWND list = GetDlgItem(Page(), atoi(what.c_str()));
        RECT r{};
        r.left = LVIR_LABEL;
        if (list == nullptr ||
            !SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
            Out("select-failed\t" + what + "\t" + std::to_string(row));
            return false;
        }
        POINT p{r.left + 4, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        ClickAt(p.x, p.y);
        Settle(window_);
        Out("select\t" + what + "\t" + std::to_string(row));
        return true;
    }

    bool LogFocus() {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info) || info.hwndFocus == nullptr) {
            Out("focus\tnone");
            return true;
        }
        Out("focus\t" + std::to_string(GetDlgCtrlID(info.hwndFocus)) + "\t" + ClassOf(info.hwndFocus) + "\t" +
            WindowText(info.hwndFocus));
        return true;
    }

    bool PressKey(const std::string& name) {
        WORD key = name == "return" ? VK_RETURN : name == "escape" ? VK_ESCAPE : name == "tab" ? VK_TAB
                   : name == "space" ? VK_SPACE : 0;
        if (key == 0) {
            Out("key-failed\t" + name + "\tunknown key");
            return false;
        }
        INPUT input[2]{};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = key;
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
        Sleep(300);
        Out("key\t" + name);
        return true;
    }

    // The text of a control as it is drawn: a link control's markup left out.
    static std::wstring ShownText(HWND w, bool link) {
        int n = GetWindowTextLengthW(w);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        n = GetWindowTextW(w, &text[0], n + 1);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (!link) return text;
        std::wstring shown;
        bool inTag = false;
        for (wchar_t c : text) {
            if (c == L'<') inTag = true;
            if (!inTag) shown += c;
            if (c == L'>') inTag = false;
        }
        return shown;
    }

    // The size DrawText gives `text` in the control's font, laid out `width`
    // pixels wide with `flags`.
    static SIZE TextSize(HWND w, const std::wstring& text, int width, UINT flags) {
        HDC dc = GetDC(w);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
        RECT r{0, 0, width, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT);
        SelectObject(dc, old);
        ReleaseDC(w, dc);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

    void Clipped(HWND w, const std::string& what, SIZE need, SIZE have) {
        Out("clipped\t" + std::to_string(page_) + "\t" + std::to_string(GetDlgCtrlID(w)) + "\t" + what + "\t" +
            std::to_string(need.cx) + "x" + std::to_string(need.cy) + "\t" + std::to_string(have.cx) + "x" +
            std::to_string(have.cy));
    }

    // The columns of a list view against their texts and the list's width.
    void FitList(HWND list) {
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        int columns = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        RECT client{};
        GetClientRect(list, &client);
        int total = 0;
        for (int column = 0; column < columns; ++column) {
            int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
            total += width;
            wchar_t title[260] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = title;
            item.cchTextMax = 260;
            SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
            std::vector<std::wstring> texts;
            for (int row = 0; row < rows; ++row) {
                wchar_t cell[260] = {};
                LVITEMW sub{};
                sub.iSubItem = column;
                sub.pszText = cell;
                sub.cchTextMax = 260;
                SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
                texts.push_back(cell);
            }
            // A title must fit; a cell may end in the list's ellipsis (in a
            // column that gave up room to keep all columns inside the list;
            // the user can widen it). The list view's own margins around a
            // text are counted.
            int need = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                                     reinterpret_cast<LPARAM>(title))) + 12;
            ++measured_;
            if (title[0] != 0 && need > width) {
                Clipped(list, "column title " + Utf8(title), SIZE{need, 0}, SIZE{width, 0});
            }
            for (const std::wstring& text : texts) {
                need = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                                     reinterpret_cast<LPARAM>(text.c_str()))) + 12;
                if (!text.empty() && need > width) {
                    Out("cell-cut\t" + std::to_string(page_) + "\t" + std::to_string(column) + "\t" + Utf8(text));
                }
            }
        }
        ++measured_;
        if (total > client.right) {
            Clipped(list, "all columns", SIZE{total, 0}, SIZE{client.right, 0});
        }
    }

    static BOOL CALLBACK FitControl(HWND w, LPARAM param) {
        auto* self = reinterpret_cast<DialogWatcher*>(param);
        if (GetParent(w) != self->current_) return TRUE;
        LONG style = GetWindowLongW(w, GWL_STYLE);
        if ((style & WS_VISIBLE) == 0) return TRUE;
        std::string cls = ClassOf(w);
        RECT client{};
        GetClientRect(w, &client);
        SIZE have{client.right, client.bottom};
        if (_stricmp(cls.c_str(), "SysListView32") == 0) {
            self->FitList(w);
            return TRUE;
        }
        bool link = _stricmp(cls.c_str(), "SysLink") == 0;
        std::wstring text = ShownText(w, link);
        if (text.empty()) return TRUE;
        SIZE need{};
        // A one-line text is measured without wrapping; the check of the
        // height then says whether the line fits.
        const UINT oneLine = DT_SINGLELINE | DT_EXPANDTABS;
        if (_stricmp(cls.c_str(), "Static") == 0) {
            LONG type = style & SS_TYPEMASK;
            if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
                type != SS_SIMPLE) {
                return TRUE;  // pictures, frames and rules
            }
            UINT flags = DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
            if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
                flags |= DT_SINGLELINE;
            } else {
                flags |= DT_WORDBREAK | ((style & SS_EDITCONTROL) != 0 ? DT_EDITCONTROL : 0);
            }
            need = TextSize(w, text, have.cx, flags);
        } else if (_stricmp(cls.c_str(), "Button") == 0) {
            LONG kind = style & BS_TYPEMASK;
            bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                       kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
            if (box) {
                // The box and the gap before the text.
                int mark = GetSystemMetrics(SM_CXMENUCHECK) + 4;
                need = TextSize(w, text, have.cx - mark, (style & BS_MULTILINE) != 0 ? DT_WORDBREAK : oneLine);
                need.cx += mark;
            } else if (kind == BS_GROUPBOX) {
                // The caption sits in the frame's top edge, indented.
                need = TextSize(w, text, have.cx, oneLine);
                need.cx += 16;
            } else {
                // A push button: its edges and a little room either side.
                need = TextSize(w, text, have.cx, oneLine);
                need.cx += 2 * GetSystemMetrics(SM_CXEDGE) + 8;
                need.cy += 2 * GetSystemMetrics(SM_CYEDGE);
            }
        } else if (link) {
            need = TextSize(w, text, have.cx, DT_WORDBREAK | DT_NOPREFIX);
        } else {
            return TRUE;
        }
        ++self->measured_;
        if (need.cx > have.cx || need.cy > have.cy) self->Clipped(w, Utf8(text), need, have);
        return TRUE;
    }

    bool Fit() {
        current_ = Page();
        measured_ = 0;
        EnumChildWindows(current_, FitControl, reinterpret_cast<LPARAM>(this));
        Out("fit\t" + std::to_string(page_) + "\t" + std::to_string(measured_));
        return true;
    }

    static BOOL CALLBACK LogTopWindow(HWND w, LPARAM) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w)) {
            Out("window\t" + ClassOf(w) + "\t" + WindowText(w));
        }
        return TRUE;
    }

    bool Pages(const Args& a) {
        int count = IsSheet() ? PageCount() : 1;
        for (int n = 0; n < count; ++n) {
            if (IsSheet() && !SelectPage(n)) return false;
            LogControls();
            if (!Shot(Arg(a, 1) + "-" + std::to_string(n) + ".png")) return false;
        }
        return true;
    }

    bool PageStep(const Args& a) {
        if (SelectPage(Number(a, 1))) return true;
        Out("page-failed\t" + Arg(a, 1));
        return false;
    }

    // Control ID (argument 1) of the page, for a step that scrolls it; null,
    // logged as the step's failure, when the page has no such control.
    HWND ScrolledControl(const Args& a) {
        HWND control = GetDlgItem(Page(), Number(a, 1));
        if (control == nullptr) Out(a[0] + "-failed\t" + Arg(a, 1) + "\tno such control");
        return control;
    }

    bool Thumb(const Args& a) {
        HWND control = ScrolledControl(a);
        if (control == nullptr) return false;
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        GetScrollInfo(control, SB_VERT, &info);
        int position = Arg(a, 2) == "end" ? info.nMax - static_cast<int>(info.nPage) + 1 : Number(a, 2);
        info.fMask = SIF_POS;
        info.nPos = position;
        SetScrollInfo(control, SB_VERT, &info, TRUE);
        SendMessageW(control, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position & 0xFFFF), 0);
        Settle(window_);
        LogScroll(control, Number(a, 1));
        return true;
    }

    bool Scroll(const Args& a) {
        HWND control = ScrolledControl(a);
        if (control == nullptr) return false;
        if (Arg(a, 2) == "end") {
            // Bounded: a control that never stops moving is reported.
            int last = -1, same = 0;
            for (int i = 0; i < 1000000 && same < 3; ++i) {
                SendMessageW(control, WM_VSCROLL, SB_PAGEDOWN, 0);
                int pos = GetScrollPos(control, SB_VERT);
                same = pos == last ? same + 1 : 0;
                last = pos;
            }
        } else {
            int times = Number(a, 3, 1);
            for (int i = 0; i < times; ++i) {
                SendMessageW(control, WM_VSCROLL, static_cast<WPARAM>(strtoul(Arg(a, 2).c_str(), nullptr, 0)), 0);
            }
        }
        Settle(window_);
        LogScroll(control, Number(a, 1));
        return true;
    }

    // Moves the mouse to the point X, Y (argument 2 and 3, client
    // coordinates) of control ID of the page, as a user's hand would.
    bool Hover(const Args& a) {
        HWND control = GetDlgItem(Page(), Number(a, 1));
        POINT at{Number(a, 2), Number(a, 3)};
        if (control == nullptr || !ClientToScreen(control, &at)) {
            Out("hover-failed\t" + Arg(a, 1) + "\tno such control");
            return false;
        }
        // Twice, one pixel apart: a window sees the mouse move, not where
        // it was put.
        SetCursorPos(at.x - 1, at.y);
        Sleep(50);
        SetCursorPos(at.x, at.y);
        // Until the window has seen the move: a tip asked for next belongs
        // to the new place.
        Sleep(200);
        Settle(window_);
        Out("hover\t" + Arg(a, 1) + "\t" + Arg(a, 2) + "\t" + Arg(a, 3));
        return true;
    }

    static BOOL CALLBACK FindTip(HWND w, LPARAM param) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w) && ClassOf(w) == Utf8(TOOLTIPS_CLASSW)) {
            *reinterpret_cast<HWND*>(param) = w;
            return FALSE;
        }
        return TRUE;
    }

    // The text of the tooltip shown now, waiting up to MS milliseconds
    // (argument 1, 3000 when none) for one to show: "tip TEXT", or "tip -"
    // when none did.
    bool Tip(const Args& a) {
        const int limit = Number(a, 1, 3000);
        HWND tip = nullptr;
        for (int waited = 0; tip == nullptr && waited <= limit; waited += 50) {
            EnumWindows(FindTip, reinterpret_cast<LPARAM>(&tip));
            if (tip == nullptr) Sleep(50);
        }
        Out("tip\t" + (tip != nullptr ? WindowText(tip) : std::string("-")));
        return true;
    }

    bool Wait(const Args& a) {
        HWND w = WaitForWindow(Wide(Arg(a, 1)), Number(a, 2, 20));
        if (w == nullptr) {
            Out("dialog-missing\t" + Arg(a, 1));
            return false;
        }
        window_ = w;
        page_ = 0;
        Out("dialog-found\t" + Arg(a, 1) + "\t" + (IsSheet() ? "sheet" : "dialog"));
        Settle(window_);
        return true;
    }

    bool WaitClosed(const Args& a) {
        int limit = Number(a, 1, 20) * 1000;
        for (int waited = 0; IsWindow(window_) && waited < limit; waited += 50) Sleep(50);
        Out(std::string("dialog-closed\t") + (IsWindow(window_) ? "timeout" : "yes"));
        return !IsWindow(window_);
    }

    // A step: its first word and what carries it out; false when it failed.
    struct StepKind {
        const char* name;
        bool (*run)(DialogWatcher& d, const Args& a);
    };
    static const std::vector<StepKind>& StepKinds();

    bool Step(const Args& a) {
        for (const StepKind& kind : StepKinds()) {
            if (a[0] == kind.name) return kind.run(*this, a);
        }
        Out("dialog-unknown-step\t" + a[0]);
        return false;
    }

    void Work() {
        window_ = WaitForWindow(caption_, seconds_);
        if (window_ == nullptr) {
            Out("dialog-missing\t" + Utf8(caption_));
            return;
        }
        Out("dialog-found\t" + Utf8(caption_) + "\t" + (IsSheet() ? "sheet" : "dialog"));
        Settle(window_);
        for (const auto& step : steps_) {
            if (!Step(step)) {
                // Do not leave the command that shows the window waiting.
                Out("dialog-abandoned\t" + step[0]);
                if (IsWindow(window_)) {
                    if (IsSheet()) PostMessageW(window_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                    PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                }
                return;
            }
        }
    }

    std::wstring caption_;
    int seconds_;
    std::vector<Args> steps_;
    std::thread thread_;
    HWND window_ = nullptr;
    HWND current_ = nullptr;
    int page_ = 0;
    int measured_ = 0;
};

const std::vector<DialogWatcher::StepKind>& DialogWatcher::StepKinds() {
    static const std::vector<StepKind> kinds = {
        {"pages", [](DialogWatcher& d, const Args& a) { return d.Pages(a); }},
        {"page", [](DialogWatcher& d, const Args& a) { return d.PageStep(a); }},
        {"controls",
         [](DialogWatcher& d, const Args&) {
             d.LogControls();
             return true;
         }},
        {"shot", [](DialogWatcher& d, const Args& a) { return d.Shot(Arg(a, 1)); }},
        {"thumb", [](DialogWatcher& d, const Args& a) { return d.Thumb(a); }},
        {"scroll", [](DialogWatcher& d, const Args& a) { return d.Scroll(a); }},
        {"press", [](DialogWatcher& d, const Args& a) { return d.Press(Arg(a, 1)); }},
        {"wait", [](DialogWatcher& d, const Args& a) { return d.Wait(a); }},
        {"wait-closed", [](DialogWatcher& d, const Args& a) { return d.WaitClosed(a); }},
        {"sleep",
         [](DialogWatcher&, const Args& a) {
             Sleep(static_cast<DWORD>(Number(a, 1)));
             return true;
         }},
        {"click", [](DialogWatcher& d, const Args& a) { return d.ClickControl(Arg(a, 1)); }},
        {"rows", [](DialogWatcher& d, const Args& a) { return d.LogRows(Arg(a, 1), Number(a, 2, 1)); }},
        {"select", [](DialogWatcher& d, const Args& a) { return d.SelectRow(Arg(a, 1), Number(a, 2)); }},
        {"focus", [](DialogWatcher& d, const Args&) { return d.LogFocus(); }},
        {"key", [](DialogWatcher& d, const Args& a) { return d.PressKey(Arg(a, 1)); }},
        {"fit", [](DialogWatcher& d, const Args&) { return d.Fit(); }},
        {"hover", [](DialogWatcher& d, const Args& a) { return d.Hover(a); }},
        {"tip", [](DialogWatcher& d, const Args& a) { return d.Tip(a); }},
        {"windows",
         [](DialogWatcher&, const Args&) {
             EnumWindows(LogTopWindow, 0);
             return true;
         }},
    };
    return kinds;
}

}  // namespace

std::unique_ptr<Watcher> WatchDialog(std::wstring caption, int seconds, std::vector<Args> steps) {
    return std::unique_ptr<Watcher>(new DialogWatcher(std::move(caption), seconds, std::move(steps)));
}

}  // namespace wfxhost
