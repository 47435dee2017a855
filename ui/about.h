// The About dialog of the plug-in root: title, logo, links for the update
// check, mail to support and the home page; its Settings button runs the
// options sheet over the live settings, Help opens the help file.
//
// CAboutDlg holds what the dialog does; the window itself (template 300) is
// made by the platform layer, which calls the handlers below.
#pragma once

#include <memory>

#include "base/text.h"
#include "base/wfx.h"
#include "platform/root_windows.h"
#include "ui/update_check.h"

class CPluginSettings;
class IFsPluginAdapter;
class ILanguageManager;


class CAboutDlg : public platform::IAboutHandler {
public:
    CAboutDlg(CPluginSettings& settings, ILanguageManager& languages, IFsPluginAdapter* adapter);
    // For tests: a checker with other actions.
    CAboutDlg(CPluginSettings& settings, ILanguageManager& languages, std::unique_ptr<update::CUpdateCheckerThread> checker);

    // The texts the dialog shows besides its template's.
    static WString NoticeLine();
    // The link texts of the template with the addresses put in ("%s").
    static WString MailLinkText(const WString& templateText);
    static WString HomePageLinkText(const WString& templateText);
    // What the mail link opens.
    static WString MailLink();
    // The help file: "Kestrova.chm" beside the plug-in module.
    static WString HelpFile();

    // Link 11: starts the check unless one is running. True when started.
    bool OnCheckForUpdates();
    // The dialog ends with `id`: OK and Cancel (Esc, the close box) cancel the
    // report of a running check, the Close button does not.
    void OnEnd(int id);
    // Settings: runs the options sheet over the dialog window. True when the
    // sheet was confirmed with OK.
    bool OnSettings(wfx::WindowHandle self);

    // What the About window asks.
    WString NoticeText() override { return NoticeLine(); }
    WString LinkText(int id, const WString& templateText) override;
    WString LinkTarget(int id) override;
    WString HelpPath() override { return HelpFile(); }
    void CheckForUpdates() override { OnCheckForUpdates(); }
    void End(int id) override { OnEnd(id); }
    void ShowSettings(wfx::WindowHandle self) override { OnSettings(self); }

    CPluginSettings& Settings() { return settings_; }
    ILanguageManager& Languages() { return languages_; }
    update::CUpdateCheckerThread& Checker() { return *checker_; }

private:
    CPluginSettings& settings_;
    ILanguageManager& languages_;
    std::unique_ptr<update::CUpdateCheckerThread> checker_;
};

// Shows the About dialog modally over `parent`. False when no dialog could be
// shown (no window system, or the template is missing).
bool ShowAboutDialog(wfx::WindowHandle parent, CPluginSettings& settings, ILanguageManager& languages,
                     IFsPluginAdapter* adapter);
