// Settings: read rules of the store, saving, comparing, and the language
// switch of the resource source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/resource_text.h"
#include "platform/resources.h"
#include "platform/settings_store.h"
#include "settings/settings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

std::string StoreFile() { return std::string(std::getenv("KESTROVA_CONFIG_DIR")) + "/settings.conf"; }

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove(StoreFile()); }
    void TearDown() override {
        std::filesystem::remove(StoreFile());
        platform::UseBuiltInResources();
    }
};

}  // namespace

TEST_F(SettingsTest, DefaultsWithoutAStore) {
    CPluginSettings s;
    s.fatSmartRead = 0;
    s.language = u"x";
    s.Load(nullptr);
    // A missing key changes nothing.
    EXPECT_EQ(s.fatSmartRead, 0);
    EXPECT_EQ(s.language, u"x");
    CPluginSettings fresh;
    EXPECT_EQ(fresh.showExistingEmptyFolders, 1);
    EXPECT_EQ(fresh.showErasedEmptyFolders, 1);
    EXPECT_EQ(fresh.fatFileMatch, 1);
    EXPECT_EQ(fresh.fatFolderMatch, 1);
    EXPECT_EQ(fresh.fatSmartRead, 1);
    EXPECT_TRUE(fresh.language.empty());
}

TEST_F(SettingsTest, ReadRules) {
    ::setenv("KESTROVA_TEST_LANG", "Deutsch", 1);
    WriteFile(StoreFile(),
              "FAT.SmartRead = binary:00\n"
              "FAT.FileMatch = dword:00000000\n"   // four bytes do not fit: ignored
              "FAT.FolderMatch = binary:\n"        // an empty value reads as 0
              "ShowErasedEmptyFolders = binary:0001\n"
              "ShowExistingEmptyFolders = sz:\n"   // two bytes of text: ignored
              "Language = expand_sz:%KESTROVA_TEST_LANG%.dll\n");
    CPluginSettings s;
    s.Load(nullptr);
    EXPECT_EQ(s.fatSmartRead, 0);
    EXPECT_EQ(s.fatFileMatch, 1);
    EXPECT_EQ(s.fatFolderMatch, 0);
    EXPECT_EQ(s.showErasedEmptyFolders, 1);
    EXPECT_EQ(s.showExistingEmptyFolders, 1);
    EXPECT_EQ(s.language, u"Deutsch.dll");
    // The library is missing: the built-in texts stay.
    EXPECT_EQ(LoadText(354), u"Rescan this disk");

    WriteFile(StoreFile(), "FAT.SmartRead = binary:01\nLanguage = dword:00000001\n");
    s.Load(nullptr);
    EXPECT_TRUE(s.language.empty());
    WriteFile(StoreFile(), "FAT.SmartRead = binary:00\n");
    s.language = u"kept?";
    s.Load(nullptr);
    EXPECT_TRUE(s.language.empty()) << "a missing Language value empties the language";
}

TEST_F(SettingsTest, SaveWritesAllSixValuesAndLoadsThemBack) {
    CPluginSettings s;
    s.language = u"Fran\u00E7ais.dll";
    s.fatFolderMatch = 0;
    s.showExistingEmptyFolders = 0;
    s.Save(nullptr);
    auto key = platform::OpenSettingsKey(kSettingsKey, false);
    ASSERT_TRUE(key);
    const char16_t* kFlags[] = {u"FAT.SmartRead", u"FAT.FileMatch", u"FAT.FolderMatch", u"ShowErasedEmptyFolders",
                                u"ShowExistingEmptyFolders"};
    for (const char16_t* name : kFlags) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        ASSERT_TRUE(key->Query(name, type, data)) << text::ToUtf8(name);
        EXPECT_EQ(type, platform::kValueBinary);
        EXPECT_EQ(data.size(), 1u);
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(key->Query(u"Language", type, data));
    EXPECT_EQ(type, platform::kValueSz);

    CPluginSettings loaded;
    loaded.Load(nullptr);
    EXPECT_TRUE(loaded.Equals(s));
    EXPECT_EQ(loaded.showExistingEmptyFolders, 0);
}

TEST_F(SettingsTest, EqualsAndCopy) {
    CPluginSettings a, b;
    EXPECT_TRUE(a.Equals(b));
    a.language = u"French.dll";
    b.language = u"french.dll";
    EXPECT_FALSE(a.Equals(b));
    a.CopyTo(b);
    EXPECT_TRUE(a.Equals(b));
    b.fatFileMatch = 0;
    EXPECT_FALSE(a.Equals(b));
    // The listing reads the two display flags through one pointer.
    EXPECT_EQ(a.DisplayFlags()[0], a.showExistingEmptyFolders);
    EXPECT_EQ(&a.DisplayFlags()[1], &a.showErasedEmptyFolders);
}

TEST_F(SettingsTest, LanguageLibrarySwitchesTheTexts) {
    std::string folder = std::string(std::getenv("KESTROVA_MODULE_DIR")) + "/Languages";
    std::filesystem::create_directories(folder);
    std::string longText(600, 'w');
    WriteFile(folder + "/Test.dll", "100\tPluginTitle\tKestrova for TC 2.8\n354\tRescanThisDisk\tNochmal lesen\n"
                                    "209\tNoUpdates\t" + longText + "\n");
    WriteFile(StoreFile(), "Language = sz:Test.dll\n");
    CPluginSettings s;
    s.Load(nullptr);
    EXPECT_EQ(LoadText(354), u"Nochmal lesen");
    // Longer than the first buffer: loaded whole.
    EXPECT_EQ(LoadText(209).size(), 600u);
    // Texts the library lacks are empty.
    EXPECT_EQ(LoadText(503), u"");
    platform::UseBuiltInResources();

    // A value that leads out of the languages folder is not loaded.
    WriteFile(std::string(std::getenv("KESTROVA_MODULE_DIR")) + "/Outside.dll", "354\tX\tOutside\n");
    WriteFile(StoreFile(), "Language = sz:../Outside.dll\n");
    s.Load(nullptr);
    EXPECT_EQ(LoadText(354), u"Rescan this disk");
}
