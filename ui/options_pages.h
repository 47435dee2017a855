// The pages of the options sheet: what each reads from the live settings when
// it is shown and writes back when the sheet is confirmed. The controls are
// reached through IPageControls, so the rules do not depend on the window
// system.
#pragma once

#include <vector>

#include "core/text.h"

class CPluginSettings;
class ILanguageManager;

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

class COptionsPropertyPage {
public:
    virtual ~COptionsPropertyPage() = default;
    // The dialog template, by name.
    const char16_t* TemplateName() const { return templateName_; }
    // Shows the settings in the controls (when the page is first shown).
    virtual void InitPage(IPageControls& controls) = 0;
    // Writes the controls into the settings (the sheet was confirmed).
    virtual void ApplyPage(IPageControls& controls) = 0;

protected:
    explicit COptionsPropertyPage(const char16_t* templateName) : templateName_(templateName) {}

private:
    const char16_t* templateName_;
};

class CLanguageOptionsPropertyPage : public COptionsPropertyPage {
public:
    CLanguageOptionsPropertyPage(CPluginSettings& settings, ILanguageManager& languages)
        : COptionsPropertyPage(u"LANGDLG"), settings_(settings), languages_(languages) {}
    void InitPage(IPageControls& controls) override;
    void ApplyPage(IPageControls& controls) override;

private:
    CPluginSettings& settings_;
    ILanguageManager& languages_;
};

class CCommonOptionsPropertyPage : public COptionsPropertyPage {
public:
    explicit CCommonOptionsPropertyPage(CPluginSettings& settings)
        : COptionsPropertyPage(u"COMMONOPTIONS"), settings_(settings) {}
    void InitPage(IPageControls& controls) override;
    void ApplyPage(IPageControls& controls) override;

private:
    CPluginSettings& settings_;
};

class CFatOptionsPropertyPage : public COptionsPropertyPage {
public:
    explicit CFatOptionsPropertyPage(CPluginSettings& settings)
        : COptionsPropertyPage(u"FATOPTIONS"), settings_(settings) {}
    void InitPage(IPageControls& controls) override;
    void ApplyPage(IPageControls& controls) override;

private:
    CPluginSettings& settings_;
};

// The Language column's widths and texts, as the language page shows them.
namespace language_page {
constexpr int kLanguageWidth = 120;
constexpr int kAuthorWidth = 240;
constexpr int kDllWidth = 120;
// The row of the built-in texts.
WString BuiltInName();
WString BuiltInAuthor();
}  // namespace language_page

// True when confirming the sheet changed the language (letter case aside),
// so the user must be told that it applies at the next start.
bool LanguageNeedsRestart(const WString& before, const WString& after);
