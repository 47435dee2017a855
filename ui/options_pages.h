// The pages of the options sheet: what each reads from the live settings when
// it is shown and writes back when the sheet is confirmed. The controls are
// reached through IPageControls, so the rules do not depend on the window
// system.
#pragma once

#include <vector>

#include "base/text.h"
#include "platform/root_windows.h"

class CPluginSettings;
class ILanguageManager;


using platform::IPageControls;

class COptionsPropertyPage : public platform::IOptionsPage {
public:
    const char16_t* TemplateName() const override { return templateName_; }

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
