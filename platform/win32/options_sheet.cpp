// The options sheet: one property page per options page, each page's controls
// handed to its rules through IPageControls.
#include "platform/root_windows.h"

#include "platform/win32/win32.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>


namespace platform {
namespace {

class PageControls : public IPageControls {
public:
    explicit PageControls(HWND page) : page_(page) {}

    bool IsChecked(int id) override { return IsDlgButtonChecked(page_, id) == BST_CHECKED; }
    void SetChecked(int id, bool checked) override { CheckDlgButton(page_, id, checked ? BST_CHECKED : BST_UNCHECKED); }
    void CheckRadio(int first, int last, int id) override { CheckRadioButton(page_, first, last, id); }

    void AddColumn(const WString& title, int width) override {
        HWND list = List();
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        int index = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        if (index < 0) index = 0;
        std::u16string text = title;
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.pszText = reinterpret_cast<LPWSTR>(&text[0]);
        column.cx = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str()))) + 15;
        column.iSubItem = index;
        int inserted = static_cast<int>(SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
        if (inserted >= 0) SendMessageW(list, LVM_SETCOLUMNWIDTH, inserted, width);
    }

    void AddRow(const std::vector<WString>& cells) override {
        if (cells.empty()) return;
        HWND list = List();
        int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        std::u16string first = cells[0];
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = count;
        item.pszText = reinterpret_cast<LPWSTR>(&first[0]);
        int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0) return;
        for (size_t i = 1; i < cells.size(); ++i) {
            std::u16string cell = cells[i];
            LVITEMW sub = {};
            sub.iSubItem = static_cast<int>(i);
            sub.pszText = reinterpret_cast<LPWSTR>(&cell[0]);
            SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
        }
    }

    void SelectRow(int row) override {
        HWND list = List();
        LVITEMW state = {};
        if ((GetWindowLongW(list, GWL_STYLE) & LVS_SINGLESEL) == 0) {
            state.stateMask = LVIS_SELECTED;
            state.state = 0;
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        }
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    }

    int SelectedRow() override {
        return static_cast<int>(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    WString CellText(int row, int column) override {
        wchar_t buffer[260] = {};
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 260;
        SendMessageW(List(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return win32::U(buffer);
    }

    void FitColumns() override {
        HWND list = List();
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        const int columns = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        if (columns <= 0) return;
        auto textWidth = [list](const wchar_t* text) {
            return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
        };
        // Each column as wide as its widest text (title or cell) with the
        // margins the list draws around a text.
        std::vector<int> widths(static_cast<size_t>(columns), 0);
        int total = 0;
        for (int column = 0; column < columns; ++column) {
            wchar_t text[260] = {};
            HDITEMW title = {};
            title.mask = HDI_TEXT;
            title.pszText = text;
            title.cchTextMax = 260;
            SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&title));
            int width = textWidth(text) + kTitleMargin;
            for (int row = 0; row < rows; ++row) {
                wchar_t cell[260] = {};
                LVITEMW item = {};
                item.iSubItem = column;
                item.pszText = cell;
                item.cchTextMax = 260;
                SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
                width = std::max(width, textWidth(cell) + kCellMargin);
            }
            widths[static_cast<size_t>(column)] = width;
            total += width;
        }
        // The room of the list once a vertical scroll bar may be needed.
        RECT client = {};
        GetClientRect(list, &client);
        int room = client.right - client.left;
        if ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) == 0) {
            const int perPage = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
            if (rows > perPage) room -= GetSystemMetrics(SM_CXVSCROLL);
        }
        if (total > room) {
            // Too wide: the widest column gives up what is missing, the
            // others keep their texts whole.
            auto widest = std::max_element(widths.begin(), widths.end());
            *widest = std::max(*widest - (total - room), textWidth(L"...") + kCellMargin);
        } else {
            // Room to spare: the last column reaches the list's edge.
            widths.back() += room - total;
        }
        for (int column = 0; column < columns; ++column) {
            SendMessageW(list, LVM_SETCOLUMNWIDTH, column, widths[static_cast<size_t>(column)]);
        }
    }

private:
    // Room the list view leaves either side of a cell's text and of a
    // column title.
    static constexpr int kCellMargin = 14;
    static constexpr int kTitleMargin = 16;

    HWND List() { return GetDlgItem(page_, option_ids::kLanguageList); }
    HWND page_;
};

INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* sheetPage = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
            auto* page = reinterpret_cast<IOptionsPage*>(sheetPage->lParam);
            SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
            PageControls controls(hwnd);
            page->InitPage(controls);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->code != static_cast<UINT>(PSN_APPLY)) break;
            auto* page = reinterpret_cast<IOptionsPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
            if (page != nullptr) {
                PageControls controls(hwnd);
                page->ApplyPage(controls);
            }
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
    }
    return FALSE;
}

int CALLBACK SheetCallback(HWND, UINT, LPARAM) { return 0; }

}  // namespace

bool RunOptionsSheet(wfx::WindowHandle parent, const WString& caption, const std::vector<IOptionsPage*>& pages) {
    HMODULE resources = win32::ResourceSource();
    std::vector<HPROPSHEETPAGE> handles;
    for (IOptionsPage* page : pages) {
        PROPSHEETPAGEW description = {};
        description.dwSize = sizeof(description);
        description.dwFlags = PSP_DEFAULT;
        description.hInstance = resources;
        description.pszTemplate = reinterpret_cast<LPCWSTR>(page->TemplateName());
        description.pfnDlgProc = PageProc;
        description.lParam = reinterpret_cast<LPARAM>(page);
        // A page whose template is missing is left out of the sheet.
        if (FindResourceW(resources, description.pszTemplate, MAKEINTRESOURCEW(5)) == nullptr) continue;
        HPROPSHEETPAGE handle = CreatePropertySheetPageW(&description);
        if (handle != nullptr) handles.push_back(handle);
    }
    if (handles.empty()) return false;
    std::u16string title = caption;
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_USECALLBACK | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    header.hwndParent = static_cast<HWND>(parent);
    header.hInstance = resources;
    header.pszCaption = win32::W(title);
    header.nPages = static_cast<UINT>(handles.size());
    header.nStartPage = 0;
    header.phpage = handles.data();
    header.pfnCallback = SheetCallback;
    return PropertySheetW(&header) > 0;
}

}  // namespace platform
