#include "platform/dialogs.h"

#include "platform/win32/win32.h"

#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
#include <winioctl.h>

#include <memory>

#include "platform/map_surface.h"

namespace platform {
namespace {

const wchar_t kMapClass[] = L"CLUSTERMAP";
const wchar_t kMapBitmap[] = L"CLUSTERS";
const wchar_t kBindingProperty[] = L"Kestrova.ClusterMap";
constexpr int kMapImageWidth = 10;

HIMAGELIST LoadMapImages() {
    // Always the module's own bitmap: a language library does not carry it.
    return ImageList_LoadImageW(win32::ThisModule(), kMapBitmap, kMapImageWidth, 0, CLR_NONE, IMAGE_BITMAP,
                                LR_DEFAULTCOLOR);
}

// The window class of the map control, registered once in the module. The
// page binds each such window to its map object by subclassing.
void RegisterMapClass() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(win32::ThisModule(), kMapClass, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = win32::ThisModule();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kMapClass;
    RegisterClassExW(&wc);
}

// One map window bound to its map object.
class MapBinding : public IMapSurface {
public:
    MapBinding(HWND window, IMapControl& map, HFONT font) : window_(window), map_(map), font_(font) {}
    ~MapBinding() override {
        if (images_ != nullptr) ImageList_Destroy(images_);
    }

    bool Attach() {
        SetPropW(window_, kBindingProperty, this);
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MapBinding::Procedure)));
        if (previous_ == nullptr) return false;
        AddTip();
        return true;
    }

    MapRect ClientRect() override {
        RECT r{};
        GetClientRect(window_, &r);
        return MapRect{r.left, r.top, r.right, r.bottom};
    }
    void SetScrollRange(int maximum, int page) override {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = maximum;
        info.nPage = static_cast<UINT>(page);
        info.nPos = 0;
        SetScrollInfo(window_, SB_VERT, &info, FALSE);
    }
    void SetScrollPosition(int position) override { SetScrollPos(window_, SB_VERT, position, TRUE); }
    void ScrollContents(int dy) override {
        RECT client{};
        GetClientRect(window_, &client);
        ScrollWindow(window_, 0, dy, nullptr, &client);
    }
    void FillWhite(const MapRect& area) override {
        RECT r{area.left, area.top, area.right, area.bottom};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc_, &r, white);
        DeleteObject(white);
    }
    void DrawCentredText(const WString& text, const MapRect& area) override {
        RECT r{area.left, area.top, area.right, area.bottom};
        SetBkMode(dc_, TRANSPARENT);
        HGDIOBJ old = font_ != nullptr ? SelectObject(dc_, font_) : nullptr;
        DrawTextW(dc_, win32::W(text), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (old != nullptr) SelectObject(dc_, old);
    }
    void DrawImage(int image, int x, int y) override {
        if (images_ == nullptr) images_ = LoadMapImages();
        if (images_ != nullptr) ImageList_Draw(images_, image, dc_, x, y, ILD_NORMAL);
    }

private:
    // The tooltip over the whole map: it asks for its text when it is about
    // to show, and the text is the tip of the square under the mouse.
    void AddTip() {
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               win32::ThisModule(), nullptr);
        if (tip_ == nullptr) return;
        TOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;  // understood by every version of the control
        tool.uFlags = TTF_IDISHWND;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(window_);
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        if (SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) == 0) {
            DestroyWindow(tip_);
            tip_ = nullptr;
        }
    }

    // The mouse moved over the map: a tip that says something else now is
    // taken down, and shows again, with its new text, once the mouse rests.
    void Hover(LPARAM lparam) {
        if (tip_ == nullptr) return;
        WString text = map_.TipAt(*this, static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
        if (text == tipText_) return;
        tipText_ = std::move(text);
        SendMessageW(tip_, TTM_POP, 0, 0);
    }

    void Relay(UINT message, WPARAM wparam, LPARAM lparam) {
        if (tip_ == nullptr) return;
        MSG msg{};
        msg.hwnd = window_;
        msg.message = message;
        msg.wParam = wparam;
        msg.lParam = lparam;
        msg.time = static_cast<DWORD>(GetMessageTime());
        const DWORD at = GetMessagePos();
        msg.pt.x = static_cast<short>(LOWORD(at));
        msg.pt.y = static_cast<short>(HIWORD(at));
        SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = static_cast<MapBinding*>(GetPropW(window, kBindingProperty));
        if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
        return self->Handle(message, wparam, lparam);
    }

    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT ps;
                dc_ = BeginPaint(window_, &ps);
                map_.PaintMap(*this, MapRect{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
                EndPaint(window_, &ps);
                dc_ = nullptr;
                return 1;
            }
            case WM_ERASEBKGND: return 1;  // painting covers the whole update area
            case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wparam); return 1;
            case WM_VSCROLL: {
                int64_t track = -1;
                const UINT code = LOWORD(wparam);
                if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
                    // The message carries 16 bits of the position only; the
                    // scroll bar knows all 32.
                    SCROLLINFO info{};
                    info.cbSize = sizeof(info);
                    info.fMask = SIF_TRACKPOS;
                    if (GetScrollInfo(window_, SB_VERT, &info)) track = info.nTrackPos;
                }
                map_.ScrollMap(*this, static_cast<uint32_t>(wparam), track);
                return 1;
            }
            case WM_MOUSEMOVE:
                Hover(lparam);
                Relay(message, wparam, lparam);
                return CallWindowProcW(previous_, window_, message, wparam, lparam);
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_MBUTTONDOWN:
            case WM_MBUTTONUP:
                Relay(message, wparam, lparam);
                return CallWindowProcW(previous_, window_, message, wparam, lparam);
            case WM_NOTIFY: {
                auto* header = reinterpret_cast<NMHDR*>(lparam);
                if (tip_ == nullptr || header->hwndFrom != tip_ || header->code != TTN_GETDISPINFOW) break;
                // Empty text: the tooltip stays hidden.
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lparam);
                info->lpszText = const_cast<wchar_t*>(win32::W(tipText_));
                info->szText[0] = L'\0';
                info->hinst = nullptr;
                return 0;
            }
            case WM_NCDESTROY: {
                if (tip_ != nullptr && IsWindow(tip_)) DestroyWindow(tip_);
                tip_ = nullptr;
                WNDPROC previous = previous_;
                SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
                RemovePropW(window_, kBindingProperty);
                return CallWindowProcW(previous, window_, message, wparam, lparam);
            }
            default: break;
        }
        return CallWindowProcW(previous_, window_, message, wparam, lparam);
    }

    HWND window_;
    IMapControl& map_;
    HFONT font_;
    WNDPROC previous_ = nullptr;
    HDC dc_ = nullptr;
    HIMAGELIST images_ = nullptr;
    HWND tip_ = nullptr;
    // What the tip says at the mouse's last place over the map.
    WString tipText_;
};

// One page of a sheet while the sheet is shown.
class Page : public IDialogPage {
public:
    explicit Page(const SheetPage& source) : source_(source) {}
    ~Page() override {
        for (HICON icon : icons_) DestroyIcon(icon);
    }

    void SetText(int id, const std::u16string& text) override { SetDlgItemTextW(window_, id, win32::W(text)); }
    void SetCheck(int id, bool checked) override {
        SendDlgItemMessageW(window_, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    void SetIcon(int id, IconHandle icon) override {
        if (icon == nullptr) return;
        icons_.push_back(static_cast<HICON>(icon));
        SendDlgItemMessageW(window_, id, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    void Hide(int id) override {
        if (HWND control = GetDlgItem(window_, id)) ShowWindow(control, SW_HIDE);
    }
    IMapSurface* BindClusterMap(int id, IMapControl& map) override {
        HWND control = GetDlgItem(window_, id);
        if (control == nullptr) return nullptr;
        // The dialog gave the control its font before the binding existed.
        auto font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
        auto binding = std::make_unique<MapBinding>(control, map, font);
        if (!binding->Attach()) return nullptr;
        maps_.push_back(std::move(binding));
        return maps_.back().get();
    }

    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM, LPARAM lparam) {
        if (message == WM_INITDIALOG) {
            auto* sheetPage = reinterpret_cast<PROPSHEETPAGEW*>(lparam);
            auto* self = reinterpret_cast<Page*>(sheetPage->lParam);
            SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->window_ = window;
            if (self->source_.init) self->source_.init(*self);
            return TRUE;
        }
        // Icon statics do not own their icons: the page object destroys them
        // once the sheet, and with it every window, is gone.
        return FALSE;
    }

private:
    SheetPage source_;
    HWND window_ = nullptr;
    std::vector<HICON> icons_;
    std::vector<std::unique_ptr<MapBinding>> maps_;
};

int CALLBACK SheetCallback(HWND, UINT message, LPARAM lparam) {
    if (message == PSCB_PRECREATE && lparam != 0) {
        // No "?" button in the caption: the sheet has no help.
        auto* dialog = reinterpret_cast<DLGTEMPLATE*>(lparam);
        if (reinterpret_cast<WORD*>(dialog)[1] == 0xFFFF) {
            auto* extended = reinterpret_cast<DWORD*>(dialog);
            extended[3] &= ~static_cast<DWORD>(DS_CONTEXTHELP);  // DLGTEMPLATEEX style
        } else {
            dialog->style &= ~static_cast<DWORD>(DS_CONTEXTHELP);
        }
    }
    return 0;
}

// The dialog template `name` of the current resource source, or null.
const DLGTEMPLATE* FindTemplate(const std::u16string& name) {
    HMODULE source = win32::ResourceSource();
    HRSRC found = FindResourceW(source, win32::W(name), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (found == nullptr) return nullptr;
    HGLOBAL loaded = LoadResource(source, found);
    return loaded != nullptr ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

}  // namespace

bool RunPropertySheet(wfx::WindowHandle parent, const std::u16string& caption, const std::vector<SheetPage>& pages) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // Before any page dialog is made, its map control's class must exist.
    RegisterMapClass();

    std::vector<std::unique_ptr<Page>> objects;
    std::vector<HPROPSHEETPAGE> handles;
    for (const SheetPage& source : pages) {
        const DLGTEMPLATE* dialog = FindTemplate(source.templateName);
        if (dialog == nullptr) continue;  // left out; the other pages still show
        auto object = std::make_unique<Page>(source);
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof(psp);
        psp.dwFlags = PSP_DLGINDIRECT;
        // The module itself: the map class is registered there, whichever
        // library the template came from.
        psp.hInstance = win32::ThisModule();
        psp.pResource = dialog;
        psp.pfnDlgProc = &Page::Procedure;
        psp.lParam = reinterpret_cast<LPARAM>(object.get());
        HPROPSHEETPAGE handle = CreatePropertySheetPageW(&psp);
        if (handle == nullptr) continue;
        handles.push_back(handle);
        objects.push_back(std::move(object));
    }
    if (handles.empty()) return false;

    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof(psh);
    psh.dwFlags = PSH_USECALLBACK | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    psh.hwndParent = static_cast<HWND>(parent);
    psh.hInstance = win32::ResourceSource();
    psh.pszCaption = win32::W(caption);
    psh.nPages = static_cast<UINT>(handles.size());
    psh.phpage = handles.data();
    psh.pfnCallback = &SheetCallback;
    // The sheet destroys the pages it was given, shown or not.
    return PropertySheetW(&psh) >= 0;
}

bool DriveGeometry(char16_t letter, uint64_t& cylinders, uint32_t& mediaType) {
    wchar_t device[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', 0};
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    HANDLE volume = CreateFileW(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    SetErrorMode(oldMode);
    if (volume == INVALID_HANDLE_VALUE) return false;
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    bool ok = DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry),
                              &returned, nullptr) != 0 &&
              returned >= sizeof(geometry);
    CloseHandle(volume);
    if (!ok) return false;
    cylinders = static_cast<uint64_t>(geometry.Cylinders.QuadPart);
    mediaType = static_cast<uint32_t>(geometry.MediaType);
    return true;
}

bool ShellFileType(const std::u16string& path, uint32_t attributes, std::u16string& typeName, IconHandle& icon) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(win32::W(path), attributes, &info, sizeof(info),
                       SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME | SHGFI_ICON) == 0) {
        return false;
    }
    typeName = win32::U(info.szTypeName);
    icon = info.hIcon;
    return true;
}

std::u16string ShortDateText(int year, int month, int day) {
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    wchar_t text[260] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, text, 260) == 0) return std::u16string();
    return win32::U(text);
}

IconHandle ClusterLegendIcon(int image) {
    HIMAGELIST images = LoadMapImages();
    if (images == nullptr) return nullptr;
    HICON icon = ImageList_GetIcon(images, image, ILD_NORMAL);
    ImageList_Destroy(images);
    return icon;
}

}  // namespace platform
