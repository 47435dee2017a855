/*
 * Moves the plug-in's options between the live settings and the controls of the options sheet.
 * InitPage fills a page from the settings and ApplyPage writes the controls back into the same
 * settings object, so the two must mirror each other. The language page depends on row order and
 * on the file name standing in the third column.
 */
#include "ui/options_pages.h"

#include "platform/resource_text.h"
#include "platform/text.h"
#include "resources/string_ids.h"
#include "settings/language_manager.h"
#include "settings/settings.h"
#include "ui/endpoints.h"

using namespace option_ids;

namespace language_page {

WString BuiltInName() { return u"English (default)"; }

WString BuiltInAuthor() { return WString(u"Author (") + endpoints::kSupportEmail + u")"; }

}  // namespace language_page

void CLanguageOptionsPropertyPage::InitPage(IPageControls& controls) {
    controls.AddColumn(LoadText(ids::kColumnLanguage), language_page::kLanguageWidth);
    controls.AddColumn(LoadText(ids::kColumnAuthor), language_page::kAuthorWidth);
    controls.AddColumn(u"Dll", language_page::kDllWidth);
    controls.AddRow({language_page::BuiltInName(), language_page::BuiltInAuthor(), WString()});
    // Row 0 is the built-in language and stays chosen when no listed file matches the setting. The
    // listed languages therefore count from 1, in the order they are added: a match on the second
    // one selects row 2.
    int chosen = 0;
    int row = 1;
    for (const LanguageInfo& language : languages_.GetLanguages()) {
        controls.AddRow({language.name, language.author, language.fileName});
        if (platform::EqualsNoCase(language.fileName, settings_.language)) chosen = row;
        ++row;
    }
    controls.FitColumns();
    controls.SelectRow(chosen);
}

void CLanguageOptionsPropertyPage::ApplyPage(IPageControls& controls) {
    int row = controls.SelectedRow();
    // With no row selected the stored language stays as it was.
    if (row < 0) return;
    // Column 2 is the file name. It is empty in the built-in row, so choosing that row stores an
    // empty name.
    WString dll = controls.CellText(row, 2);
    if (dll.size() > 259) dll.resize(259);
    settings_.language = dll;
}

void CCommonOptionsPropertyPage::InitPage(IPageControls& controls) {
    // The boxes ask to hide; the settings tell to show.
    controls.SetChecked(kHideExisting, settings_.showExistingEmptyFolders == 0);
    // The inversion here and in ApplyPage must stay paired, or confirming an untouched sheet would
    // flip the setting.
    controls.SetChecked(kHideErased, settings_.showErasedEmptyFolders == 0);
}

void CCommonOptionsPropertyPage::ApplyPage(IPageControls& controls) {
    settings_.showExistingEmptyFolders = controls.IsChecked(kHideExisting) ? 0 : 1;
    settings_.showErasedEmptyFolders = controls.IsChecked(kHideErased) ? 0 : 1;
}

void CFatOptionsPropertyPage::InitPage(IPageControls& controls) {
    controls.SetChecked(kFileMatch, settings_.fatFileMatch != 0);
    controls.SetChecked(kFolderMatch, settings_.fatFolderMatch != 0);
    controls.CheckRadio(kStandardRecovery, kSmartRecovery, settings_.fatSmartRead != 0 ? kSmartRecovery : kStandardRecovery);
}

void CFatOptionsPropertyPage::ApplyPage(IPageControls& controls) {
    settings_.fatFileMatch = controls.IsChecked(kFileMatch) ? 1 : 0;
    settings_.fatFolderMatch = controls.IsChecked(kFolderMatch) ? 1 : 0;
    // Reading one button of the pair is enough: when smart recovery is not checked, the setting
    // becomes 0, which InitPage shows as standard.
    settings_.fatSmartRead = controls.IsChecked(kSmartRecovery) ? 1 : 0;
}

bool LanguageNeedsRestart(const WString& before, const WString& after) { return !platform::EqualsNoCase(before, after); }
