// The windows of the plug-in root: the About dialog and the options
// sheet. These functions make the windows and route their events to the
// handlers declared here, which the plug-in's dialogs implement.
#pragma once

#include <vector>

#include "base/text.h"
#include "base/wfx.h"

// Control and command ids of the About dialog's template.
namespace about_ids {
constexpr int kTemplate = 300;
constexpr int kLogo = 10000;
constexpr int kTitle = 10;
constexpr int kCheckUpdates = 11;
constexpr int kNotice = 7;
constexpr int kMail = 20;
constexpr int kHomePage = 21;
constexpr int kHelp = 300;
constexpr int kSettings = 200;
constexpr int kClose = 100;
constexpr int kOk = 1;
constexpr int kCancel = 2;
}  // namespace about_ids

// Control ids of the pages' templates.
namespace option_ids {
constexpr int kHideExisting = 500;  // General Options
constexpr int kHideErased = 600;
constexpr int kStandardRecovery = 300;  // FAT Options
constexpr int kSmartRecovery = 400;
constexpr int kFileMatch = 500;
constexpr int kFolderMatch = 600;
constexpr int kLanguageList = 1000;  // Language
}  // namespace option_ids

namespace platform {

// What the About window asks of the dialog behind it.
class IAboutHandler {
public:
    virtual ~IAboutHandler() = default;
    // The texts the window shows besides its template's: the notice line,
    // and the link texts of the template with the addresses put in.
    virtual WString NoticeText() = 0;
    virtual WString LinkText(int id, const WString& templateText) = 0;
    // What link `id` (mail, home page) opens.
    virtual WString LinkTarget(int id) = 0;
    virtual WString HelpPath() = 0;
    // The update-check link.
    virtual void CheckForUpdates() = 0;
    // The window ends with `id` (OK, Cancel, or 0 for Close).
    virtual void End(int id) = 0;
    // The Settings button, over the window `self`.
    virtual void ShowSettings(wfx::WindowHandle self) = 0;
};

// Runs the About dialog modally over `parent`; false when it could not be
// shown.
bool RunAboutDialog(wfx::WindowHandle parent, IAboutHandler& dialog);

// The controls of one page as its rules see them.
class IPageControls {
public:
    virtual ~IPageControls() = default;
    virtual bool IsChecked(int id) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    // Selects `id` among the radio buttons first..last.
    virtual void CheckRadio(int first, int last, int id) = 0;

    // The page's one list: columns, rows of three cells, one selected row.
    virtual void AddColumn(const WString& title, int width) = 0;
    virtual void AddRow(const std::vector<WString>& cells) = 0;
    // Selects and focuses the row and scrolls it into view.
    virtual void SelectRow(int row) = 0;
    // The selected row, or -1.
    virtual int SelectedRow() = 0;
    virtual WString CellText(int row, int column) = 0;
    // Sizes the columns to their texts, within the list's width: no column
    // hides behind the edge of the list.
    virtual void FitColumns() = 0;
};

// A page of the options sheet: its template, and what it does when the page
// is first shown and when the sheet is confirmed.
class IOptionsPage {
public:
    virtual ~IOptionsPage() = default;
    // The dialog template, by name.
    virtual const char16_t* TemplateName() const = 0;
    // Shows the settings in the controls (when the page is first shown).
    virtual void InitPage(IPageControls& controls) = 0;
    // Writes the controls into the settings (the sheet was confirmed).
    virtual void ApplyPage(IPageControls& controls) = 0;
};

// Runs the options sheet modally: caption, pages in tab order, the first one
// shown, no Apply button. True when it was closed with OK.
bool RunOptionsSheet(wfx::WindowHandle parent, const WString& caption, const std::vector<IOptionsPage*>& pages);

// A message box with an OK button over `parent`.
void ShowMessageBox(wfx::WindowHandle parent, const WString& title, const WString& text);

// Opens a help file with the HTML Help viewer; failures are not reported.
void ShowHelpFile(wfx::WindowHandle parent, const WString& path);

}  // namespace platform
