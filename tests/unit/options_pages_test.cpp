// The options pages' rules: what each page shows of the live settings and
// what it writes back, over recorded controls.
#include <gtest/gtest.h>

#include <map>

#include "base/text.h"
#include "settings/language_manager.h"
#include "settings/settings.h"
#include "ui/endpoints.h"
#include "ui/options_pages.h"

using namespace option_ids;

namespace {

// Keeps what a page sets in plain public members, so a test can play the user by changing them
// between InitPage and ApplyPage. An id no one has set reads as unchecked, since the map's
// operator[] inserts false for it.
class FakeControls : public IPageControls {
public:
    bool IsChecked(int id) override { return checked[id]; }
    void SetChecked(int id, bool value) override { checked[id] = value; }
    void CheckRadio(int first, int last, int id) override {
        // Clears first, first + 100, first + 200 and so on up to last; ids in between keep their
        // state. The chosen id is set after the loop, which would otherwise clear it again.
        for (int i = first; i <= last; i += 100) checked[i] = false;
        checked[id] = true;
    }
    void AddColumn(const WString& title, int width) override {
        // Title and width go into one string, so a single comparison covers both: "Dll" with 120
        // becomes "Dll/120".
        columns.push_back(text::ToUtf8(title) + "/" + std::to_string(width));
    }
    void AddRow(const std::vector<WString>& cells) override { rows.push_back(cells); }
    void SelectRow(int row) override { selected = row; }
    int SelectedRow() override { return selected; }
    // at() throws for an index out of range. A row of -1 turns into a huge size_t, so asking for a
    // cell with no row selected fails the test instead of reading stray memory.
    WString CellText(int row, int column) override { return rows.at(row).at(column); }
    void FitColumns() override { fittedAt.push_back(rows.size()); }

    std::map<int, bool> checked;
    // The number of rows at each FitColumns call.
    std::vector<size_t> fittedAt;
    std::vector<std::string> columns;
    std::vector<std::vector<WString>> rows;
    // -1 stands for no selection. A case that expects row 0 therefore passes only if the page
    // selected that row itself.
    int selected = -1;
};

class FixedLanguages : public ILanguageManager {
public:
    void Init(const WString&) override {}
    // Hands out a reference to the list itself, so a test fills the list before the page asks for
    // it.
    const std::vector<LanguageInfo>& GetLanguages() override { return list; }
    std::vector<LanguageInfo> list;
};

}  // namespace

TEST(OptionsPages, GeneralOptionsBoxesAskToHide) {
    struct Case {
        uint8_t showExisting, showErased;
        bool hideExisting, hideErased;
    };
    // The settings say show and the boxes say hide, so each value is inverted. The two mixed rows
    // would expose swapped boxes: {0, 1} must check kHideExisting alone.
    const Case cases[] = {{1, 1, false, false}, {0, 1, true, false}, {1, 0, false, true}, {0, 0, true, true}};
    for (const Case& c : cases) {
        CPluginSettings s;
        s.showExistingEmptyFolders = c.showExisting;
        s.showErasedEmptyFolders = c.showErased;
        CCommonOptionsPropertyPage page(s);
        FakeControls controls;
        page.InitPage(controls);
        EXPECT_EQ(controls.checked[kHideExisting], c.hideExisting);
        EXPECT_EQ(controls.checked[kHideErased], c.hideErased);
        // The user turns both boxes over; OK writes the opposite back.
        controls.checked[kHideExisting] = !c.hideExisting;
        controls.checked[kHideErased] = !c.hideErased;
        page.ApplyPage(controls);
        EXPECT_EQ(s.showExistingEmptyFolders, c.showExisting ? 0 : 1);
        EXPECT_EQ(s.showErasedEmptyFolders, c.showErased ? 0 : 1);
        // Only the two display flags belong to this page.
        EXPECT_EQ(s.fatFileMatch, 1);
        EXPECT_EQ(s.fatSmartRead, 1);
    }
}

TEST(OptionsPages, FatOptionsFollowTheFlags) {
    // Counts through all eight combinations, one bit a flag: 5 is binary 101, so file match and
    // smart recovery are on and folder match is off.
    for (int bits = 0; bits < 8; ++bits) {
        CPluginSettings s;
        s.fatFileMatch = bits & 1;
        s.fatFolderMatch = (bits >> 1) & 1;
        s.fatSmartRead = (bits >> 2) & 1;
        CFatOptionsPropertyPage page(s);
        FakeControls controls;
        page.InitPage(controls);
        EXPECT_EQ(controls.checked[kFileMatch], (bits & 1) != 0);
        EXPECT_EQ(controls.checked[kFolderMatch], (bits & 2) != 0);
        EXPECT_EQ(controls.checked[kSmartRecovery], (bits & 4) != 0);
        EXPECT_EQ(controls.checked[kStandardRecovery], (bits & 4) == 0);
        CPluginSettings fresh;
        // 7 is neither 0 nor 1, so a flag that ApplyPage skipped would still hold 7 and fail
        // below.
        fresh.fatFileMatch = fresh.fatFolderMatch = fresh.fatSmartRead = 7;
        CFatOptionsPropertyPage other(fresh);
        // The controls filled by the first page go to a page over other settings, so the values
        // can have come only from the controls.
        other.ApplyPage(controls);
        EXPECT_EQ(fresh.fatFileMatch, bits & 1);
        EXPECT_EQ(fresh.fatFolderMatch, (bits >> 1) & 1);
        EXPECT_EQ(fresh.fatSmartRead, (bits >> 2) & 1);
        EXPECT_EQ(fresh.showExistingEmptyFolders, 1);
    }
}

TEST(OptionsPages, LanguagePageRowsAndSelection) {
    FixedLanguages languages;
    // The first and third libraries differ only in letter case. With the built-in row at 0 they
    // are rows 1 and 3, so "Deutsch.dll" selects 3 although row 1 matches it exactly.
    languages.list = {{u"Deutsch", u"Hanna", u"Deutsch.dll"}, {u"Français", u"Luc", u"Francais.dll"},
                      {u"Deutsch (neu)", u"Jan", u"DEUTSCH.DLL"}};
    struct Case {
        const char16_t* language;
        int selected;
    };
    // The last library row whose Dll matches (letter case aside); the built-in
    // row for an empty language or one without a library.
    const Case cases[] = {{u"", 0}, {u"Francais.dll", 2}, {u"francais.DLL", 2}, {u"Deutsch.dll", 3},
                          {u"Gone.dll", 0}};
    for (const Case& c : cases) {
        CPluginSettings s;
        s.language = c.language;
        CLanguageOptionsPropertyPage page(s, languages);
        FakeControls controls;
        page.InitPage(controls);
        EXPECT_EQ(controls.columns, (std::vector<std::string>{"Language/120", "Author/240", "Dll/120"}));
        // Stops here on a wrong count, because the checks below index rows 0 and 2 directly. Four
        // is the built-in row plus three libraries.
        ASSERT_EQ(controls.rows.size(), 4u);
        // The braces make a vector with the single element 4. Fitting before the rows were added,
        // or twice, would give another vector.
        EXPECT_EQ(controls.fittedAt, std::vector<size_t>{4u}) << "the columns are fitted once, to every row";
        EXPECT_EQ(controls.rows[0],
                  (std::vector<WString>{u"English (default)", WString(u"Author (") + endpoints::kSupportEmail + u")", u""}));
        EXPECT_EQ(controls.rows[2], (std::vector<WString>{u"Français", u"Luc", u"Francais.dll"}));
        EXPECT_EQ(controls.selected, c.selected) << text::ToUtf8(c.language);
    }
}

TEST(OptionsPages, LanguagePageWritesTheChosenRow) {
    FixedLanguages languages;
    languages.list = {{u"Deutsch", u"Hanna", u"Deutsch.dll"}};
    CPluginSettings s;
    s.language = u"Deutsch.dll";
    CLanguageOptionsPropertyPage page(s, languages);
    FakeControls controls;
    page.InitPage(controls);
    // Row 0 is the built-in language, which is stored as an empty name.
    controls.selected = 0;
    page.ApplyPage(controls);
    EXPECT_EQ(s.language, u"");
    controls.selected = 1;
    page.ApplyPage(controls);
    EXPECT_EQ(s.language, u"Deutsch.dll");
    // No row selected: the language stays.
    controls.selected = -1;
    // The language is not empty at this point, so treating -1 like row 0 would show up as a
    // cleared name.
    page.ApplyPage(controls);
    EXPECT_EQ(s.language, u"Deutsch.dll");
}

// Names that differ only in letter case count as the same language. "Gone.dll" against the empty
// name is still a change, although the language page selects row 0 for both.
TEST(OptionsPages, RestartMessageWhenTheLanguageChanged) {
    EXPECT_FALSE(LanguageNeedsRestart(u"", u""));
    EXPECT_FALSE(LanguageNeedsRestart(u"deutsch.dll", u"Deutsch.dll"));
    EXPECT_TRUE(LanguageNeedsRestart(u"Deutsch.dll", u""));
    EXPECT_TRUE(LanguageNeedsRestart(u"Gone.dll", u""));
    EXPECT_TRUE(LanguageNeedsRestart(u"", u"Deutsch.dll"));
}
