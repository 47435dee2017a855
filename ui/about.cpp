#include "ui/about.h"

#include "platform/resource_text.h"
#include "platform/root_windows.h"
#include "platform/resources.h"
#include "platform/worker.h"
#include "resources/string_ids.h"
#include "settings/settings.h"
#include "ui/endpoints.h"
#include "ui/options_pages.h"

namespace {

WString PutAddress(const WString& templateText, const WString& address) {
    size_t at = templateText.find(u"%s");
    if (at == WString::npos) return templateText;
    return templateText.substr(0, at) + address + templateText.substr(at + 2);
}

}  // namespace

CAboutDlg::CAboutDlg(CPluginSettings& settings, ILanguageManager& languages, IFsPluginAdapter* adapter)
    : CAboutDlg(settings, languages, std::make_unique<update::CUpdateCheckerThread>(adapter)) {}

CAboutDlg::CAboutDlg(CPluginSettings& settings, ILanguageManager& languages,
                     std::unique_ptr<update::CUpdateCheckerThread> checker)
    : settings_(settings), languages_(languages), checker_(std::move(checker)) {}

WString CAboutDlg::NoticeLine() { return LoadText(ids::kAboutNotice); }

WString CAboutDlg::MailLinkText(const WString& templateText) {
    return PutAddress(templateText, endpoints::kSupportEmail);
}

WString CAboutDlg::HomePageLinkText(const WString& templateText) {
    return PutAddress(templateText, endpoints::kHomePage);
}

WString CAboutDlg::MailLink() {
    return WString(u"mailto:") + endpoints::kSupportEmail + u"?subject=" + kPluginTitle + u" contact";
}

WString CAboutDlg::LinkText(int id, const WString& templateText) {
    if (id == about_ids::kMail) return MailLinkText(templateText);
    if (id == about_ids::kHomePage) return HomePageLinkText(templateText);
    return templateText;
}

WString CAboutDlg::LinkTarget(int id) {
    if (id == about_ids::kMail) return MailLink();
    if (id == about_ids::kHomePage) return endpoints::kHomePage;
    return WString();
}

WString CAboutDlg::HelpFile() { return platform::ModuleFolder() + u"Kestrova.chm"; }

bool CAboutDlg::OnCheckForUpdates() { return checker_->Start(); }

void CAboutDlg::OnEnd(int id) {
    if (id == about_ids::kOk || id == about_ids::kCancel) checker_->Cancel();
}

bool CAboutDlg::OnSettings(wfx::WindowHandle self) {
    CLanguageOptionsPropertyPage language(settings_, languages_);
    CCommonOptionsPropertyPage common(settings_);
    CFatOptionsPropertyPage fat(settings_);
    WString before = settings_.language;
    bool confirmed = platform::RunOptionsSheet(self, kPluginTitle, {&language, &common, &fat});
    if (confirmed && LanguageNeedsRestart(before, settings_.language)) {
        platform::ShowMessageBox(self, kPluginTitle, LoadText(ids::kRestartForLanguage));
    }
    return confirmed;
}

bool ShowAboutDialog(wfx::WindowHandle parent, CPluginSettings& settings, ILanguageManager& languages,
                     IFsPluginAdapter* adapter) {
    CAboutDlg dialog(settings, languages, adapter);
    return platform::RunAboutDialog(parent, dialog);
}
