// The language enumeration over a languages folder: which libraries are
// offered, with which texts, and that the worker's list is read only whole.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "settings/language_manager.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A language library as the Linux build reads it: a text table.
std::string Library(const std::string& title, const std::string& name, const std::string& author) {
    std::string table;
    if (!title.empty()) table += "100\tPluginTitle\t" + title + "\n";
    if (!name.empty()) table += "101\tLanguageName\t" + name + "\n";
    if (!author.empty()) table += "102\tLanguageAuthor\t" + author + "\n";
    return table + "354\tRescanThisDisk\tx\n";
}

std::vector<std::string> Describe(const std::vector<LanguageInfo>& list) {
    std::vector<std::string> out;
    for (const LanguageInfo& l : list) {
        out.push_back(text::ToUtf8(l.fileName) + "|" + text::ToUtf8(l.name) + "|" + text::ToUtf8(l.author));
    }
    return out;
}

WString Folder(const TempDir& dir) { return text::FromUtf8(dir.path() + "/"); }

}  // namespace

TEST(LanguageManager, MissingAndEmptyFolders) {
    TempDir dir;
    CLanguageManager missing;
    missing.Init(text::FromUtf8(dir.path() + "/Languages/"));
    EXPECT_TRUE(missing.GetLanguages().empty());
    EXPECT_TRUE(missing.IsFinished());

    CLanguageManager empty;
    empty.Init(Folder(dir));
    EXPECT_TRUE(empty.GetLanguages().empty());
}

TEST(LanguageManager, OffersOnlyThisPluginsLibraries) {
    TempDir dir;
    WriteFile(dir.File("Deutsch.dll"), Library("Kestrova for TC 2.8", "Deutsch", "Hanna Beispiel"));
    WriteFile(dir.File("Capitals.DLL"), Library("KESTROVA FOR TC 2.8", "Großbuchstaben", "A"));
    WriteFile(dir.File("Older.dll"), Library("Kestrova for TC 2.7", "Alt", "B"));
    WriteFile(dir.File("Other.dll"), Library("Some other plug-in", "Fremd", "C"));
    WriteFile(dir.File("NoTitle.dll"), Library("", "Ohne Titel", "D"));
    WriteFile(dir.File("Bare.dll"), Library("Kestrova for TC 2.8", "", ""));
    WriteFile(dir.File("Readme.txt"), Library("Kestrova for TC 2.8", "Text", "E"));
    std::filesystem::create_directories(dir.File("Folder.dll"));
    WriteFile(dir.File("Folder.dll/Inner.dll"), Library("Kestrova for TC 2.8", "Innen", "F"));
    // Texts longer than 259 units are cut there.
    WriteFile(dir.File("Long.dll"), Library("Kestrova for TC 2.8", std::string(300, 'n'), "G"));

    CLanguageManager manager;
    manager.Init(Folder(dir));
    const std::vector<std::string> expected = {
        "Bare.dll||",
        "Capitals.DLL|Großbuchstaben|A",
        "Deutsch.dll|Deutsch|Hanna Beispiel",
        "Long.dll|" + std::string(259, 'n') + "|G",
    };
    EXPECT_EQ(Describe(manager.GetLanguages()), expected);

    // A second manager (the About dialog opened again) finds the same list,
    // and so does the same manager started again.
    CLanguageManager again;
    again.Init(Folder(dir));
    EXPECT_EQ(Describe(again.GetLanguages()), expected);
    manager.Init(Folder(dir));
    EXPECT_EQ(Describe(manager.GetLanguages()), expected);
}

TEST(LanguageManager, TooLongAFolderFindsNothing) {
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 270) deep += "/abcdefghijklmnop";
    std::filesystem::create_directories(deep);
    WriteFile(deep + "/Deutsch.dll", Library("Kestrova for TC 2.8", "Deutsch", "H"));
    CLanguageManager manager;
    manager.Init(text::FromUtf8(deep + "/"));
    EXPECT_TRUE(manager.GetLanguages().empty());
}

TEST(LanguageManager, DestroyedWhileItsWorkerRuns) {
    // Many libraries, so that the worker is still busy when the manager goes;
    // the destructor waits for it (the sanitizers see any late access).
    TempDir dir;
    for (int i = 0; i < 200; ++i) {
        WriteFile(dir.File("L" + std::to_string(i) + ".dll"), Library("Kestrova for TC 2.8", "N", "A"));
    }
    for (int round = 0; round < 5; ++round) {
        CLanguageManager manager;
        manager.Init(Folder(dir));
    }
    CLanguageManager manager;
    manager.Init(Folder(dir));
    EXPECT_EQ(manager.GetLanguages().size(), 200u);
}
