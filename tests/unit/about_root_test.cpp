// "properties" on the plug-in root: the settings snapshot, the language
// manager handed to the About dialog, and saving and applying changed
// settings to every drive once the dialog has closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "plugin/iterators.h"
#include "plugin/plugin.h"
#include "plugin/adapter.h"
#include "recovery/recovery.h"
#include "settings/language_manager.h"
#include "settings/settings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Shows "the About dialog" by running what the test says the user did.
class FakeGuiFactory : public CFsGuiFactory {
public:
    // Edits made by the user callback land in the caller's settings before this returns, as a real
    // dialog's would. With no callback set, the settings stay as they were.
    bool ShowAbout(wfx::WindowHandle parent, CPluginSettings& settings, ILanguageManager& languages,
                   IFsPluginAdapter*) override {
        ++shown;
        lastParent = parent;
        // Emptied first, so that the list shows what the latest call offered and not a sum over
        // calls.
        offered.clear();
        for (const LanguageInfo& l : languages.GetLanguages()) offered.push_back(text::ToUtf8(l.fileName));
        if (user) user(settings);
        return result;
    }
    std::function<void(CPluginSettings&)> user;
    bool result = true;
    int shown = 0;
    wfx::WindowHandle lastParent = nullptr;
    std::vector<std::string> offered;
};

// The environment variable must be set before the tests run: a std::string cannot be built from a
// null pointer.
std::string StoreFile() { return std::string(std::getenv("KESTROVA_CONFIG_DIR")) + "/settings.conf"; }

class AboutRootTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so everything whose address the plug-in
    // takes here exists before it and outlives it.
    AboutRootTest() : adapter(callbacks), plugin(&settings, &factory, &recovery, &gui) {
        callbacks.unicode = true;
        callbacks.requestW = RequestW;
        // A store left by an earlier test would spoil the checks that no file was written.
        std::filesystem::remove(StoreFile());
        plugin.SetAdapter(&adapter);
        // Drives made in the order F, C, D; applied in letter order.
        for (const char* path : {"\\F:", "\\C:", "\\D:"}) {
            uint32_t error = 0;
            // The search is made only for its effect, a drive in the factory. The iterator it
            // returns belongs to the caller.
            delete plugin.FindFirst(text::FromUtf8(path), error);
        }
        // All drives write to one log, so it shows the order between drives as well as which were
        // applied.
        for (auto& entry : factory.made) entry.second->applyLog = &applied;
    }

    HostCallbacks callbacks;
    CFsPluginAdapter adapter;
    CPluginSettings settings;
    FakeDriveFactory factory;
    CRecovery recovery;
    FakeGuiFactory gui;
    CFsKVRPlugin plugin;
    std::vector<std::string> applied;
};

}  // namespace

TEST_F(AboutRootTest, ClosedWithoutChangesSavesAndAppliesNothing) {
    int window = 0;
    EXPECT_EQ(plugin.ExecuteProperties(&window, u"\\"), wfx::FS_EXEC_OK);
    EXPECT_EQ(gui.shown, 1);
    EXPECT_EQ(gui.lastParent, &window);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
    // Changed and changed back: equal to the snapshot, nothing happens.
    gui.user = [](CPluginSettings& s) {
        // Relies on 1 being the value before the dialog opens. With another default the second
        // write would leave a real change.
        s.fatSmartRead = 0;
        s.fatSmartRead = 1;
    };
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_OK);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(AboutRootTest, ChangedSettingsAreSavedAndAppliedToEveryDriveInLetterOrder) {
    gui.user = [](CPluginSettings& s) {
        s.showExistingEmptyFolders = 0;
        s.showErasedEmptyFolders = 0;
    };
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_OK);
    EXPECT_EQ(applied, (std::vector<std::string>{"C:", "D:", "F:"}));
    // A fresh object, so that the values checked come from the store and not from the settings in
    // memory.
    CPluginSettings stored;
    stored.Load(nullptr);
    EXPECT_EQ(stored.showExistingEmptyFolders, 0);
    EXPECT_EQ(stored.showErasedEmptyFolders, 0);
    EXPECT_EQ(stored.fatSmartRead, 1);

    // A language that differs only in letter case is a change too.
    applied.clear();
    // Set before the dialog opens, so the snapshot already holds the lower-case name and the
    // letter case is the only difference.
    settings.language = u"deutsch.dll";
    gui.user = [](CPluginSettings& s) { s.language = u"Deutsch.dll"; };
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_OK);
    EXPECT_EQ(applied.size(), 3u);
    stored.Read();
    EXPECT_EQ(stored.language, u"Deutsch.dll");
}

TEST_F(AboutRootTest, TheDialogGetsTheLanguagesBesideTheModule) {
    std::string folder = std::string(std::getenv("KESTROVA_MODULE_DIR")) + "/Languages";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/Deutsch.dll", "100\tPluginTitle\tKestrova for TC 2.8\n101\tLanguageName\tDeutsch\n");
    // Differs from the accepted file in the version its title names, 2.7 instead of 2.8, and must
    // not be offered.
    WriteFile(folder + "/Old.dll", "100\tPluginTitle\tKestrova for TC 2.7\n");
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_OK);
    EXPECT_EQ(gui.offered, (std::vector<std::string>{"Deutsch.dll"}));
    // Opened again: enumerated again.
    WriteFile(folder + "/Zweite.dll", "100\tPluginTitle\tKestrova for TC 2.8\n");
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_OK);
    // Zweite.dll has no LanguageName line and is listed all the same.
    EXPECT_EQ(gui.offered, (std::vector<std::string>{"Deutsch.dll", "Zweite.dll"}));
    // The checks above do not end the test when they fail, so the folder is removed then too.
    std::filesystem::remove_all(folder);
}

TEST_F(AboutRootTest, ADialogThatCouldNotBeShownIsAnError) {
    // False means the dialog never appeared. Closing it without changes returns true and gives
    // FS_EXEC_OK.
    gui.result = false;
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_ERROR);
    EXPECT_TRUE(applied.empty());
}
