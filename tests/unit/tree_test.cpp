// File objects and the tree: unique names, path lookup, membership.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/cluster_progress.h"
#include "model/tree.h"
#include "platform/text.h"
#include "test_support.h"

using namespace testing_support;

namespace {

std::vector<std::string> ChildNames(const CFsFile& folder) {
    std::vector<std::string> names;
    for (CFsFile* c = folder.FirstChild(); c != nullptr; c = c->NextSibling()) names.push_back(text::ToUtf8(c->Name()));
    return names;
}

}  // namespace

TEST(Tree, SuffixedNames) {
    const struct {
        const char16_t* name;
        bool folder;
        const char16_t* expected;
    } kCases[] = {
        {u"report.txt", false, u"report (1).txt"},   {u"archive.tar.gz", false, u"archive.tar (1).gz"},
        {u"Data.old", true, u"Data.old (1)"},        {u".profile", false, u" (1).profile"},
        {u"README", false, u"README (1)"},
    };
    for (const auto& c : kCases) EXPECT_EQ(tree::Suffixed(c.name, 1, c.folder), c.expected) << text::ToUtf8(c.name);
}

TEST(Tree, ErasedObjectsGiveWayToExistingOnes) {
    // Children are visited in reverse order of adding.
    FakeDrive existingFirst;
    existingFirst.Add("", "report.txt", kAttrArchive, true);
    existingFirst.Add("", "REPORT.TXT", kAttrArchive, true);
    existingFirst.Add("", "report.txt", kAttrArchive, false);
    tree::MakeNamesUnique(&existingFirst.root);
    EXPECT_EQ(ChildNames(existingFirst.root),
              (std::vector<std::string>{"report.txt", "REPORT (1).TXT", "report (2).txt"}));

    // Here an erased object holds the name when the existing one arrives, and
    // gives it up.
    FakeDrive existingLast;
    existingLast.Add("", "report.txt", kAttrArchive, false);
    existingLast.Add("", "report.txt", kAttrArchive, true);
    existingLast.Add("", "REPORT.TXT", kAttrArchive, true);
    tree::MakeNamesUnique(&existingLast.root);
    EXPECT_EQ(ChildNames(existingLast.root),
              (std::vector<std::string>{"REPORT (2).TXT", "report (1).txt", "report.txt"}));
}

TEST(Tree, UniqueNamesFollowTheVisitOrder) {
    FakeDrive d;
    d.Add("", "report.txt", kAttrArchive, false);  // visited last
    d.Add("", "REPORT.TXT", kAttrArchive, true);
    tree::MakeNamesUnique(&d.root);
    EXPECT_EQ(ChildNames(d.root), (std::vector<std::string>{"REPORT (1).TXT", "report.txt"}));

    FakeDrive folders;
    folders.Add("", "Old", kAttrDirectory, true);
    folders.Add("", "Old", kAttrDirectory, true);
    tree::MakeNamesUnique(&folders.root);
    EXPECT_EQ(ChildNames(folders.root), (std::vector<std::string>{"Old", "Old (1)"}));

    FakeDrive again;
    again.Add("", "a (1).txt", kAttrArchive, false);  // visited third
    again.Add("", "a.txt", kAttrArchive, true);
    again.Add("", "a.txt", kAttrArchive, false);  // visited first
    tree::MakeNamesUnique(&again.root);
    EXPECT_EQ(ChildNames(again.root), (std::vector<std::string>{"a.txt", "a (1) (1).txt", "a (1).txt"}));
    // A second run changes nothing.
    tree::MakeNamesUnique(&again.root);
    EXPECT_EQ(ChildNames(again.root), (std::vector<std::string>{"a.txt", "a (1) (1).txt", "a (1).txt"}));
}

TEST(Tree, FindByPathSplitsOnBothSeparatorsAndIgnoresCase) {
    FakeDrive d;
    d.root.SetName(u"D:");
    d.Add("", "Docs", kAttrDirectory, false);
    CFsFile* target = d.Add("Docs", "Report.TXT", kAttrArchive, true);
    d.Add("", "docs", kAttrDirectory, true);  // becomes "docs (1)" once the root is prepared
    int prepared = 0;
    auto prepare = [&](CFsFile* f) {
        ++prepared;
        tree::MakeNamesUnique(f);
    };
    for (const char16_t* path : {u"D:\\Docs\\Report.TXT", u"d:\\\\docs\\\\report.txt", u"D:/Docs/report.txt",
                                 u"\\D:\\Docs\\Report.txt\\"}) {
        EXPECT_EQ(tree::FindByPath(&d.root, path, prepare), target) << text::ToUtf8(path);
    }
    EXPECT_EQ(tree::FindByPath(&d.root, u"D:", prepare), &d.root);
    EXPECT_EQ(tree::FindByPath(&d.root, u"E:\\Docs", prepare), nullptr);
    EXPECT_EQ(tree::FindByPath(&d.root, u"", prepare), nullptr);
    EXPECT_EQ(tree::FindByPath(&d.root, u"D:\\Docs\\missing", prepare), nullptr);
    // A suffixed name is found without listing the folder first.
    EXPECT_EQ(tree::FindByPath(&d.root, u"D:\\docs (1)", prepare), d.byPath.at("docs"));
    EXPECT_GT(prepared, 0);
}

TEST(Tree, FoldedHashesAgreeWhereNamesAreEqualIgnoringCase) {
    // Lengths 0 to 9 cover the four-unit words and every tail.
    const std::pair<const char16_t*, const char16_t*> kEqual[] = {
        {u"", u""},           {u"a", u"A"},           {u"Ab", u"aB"},          {u"abc", u"ABC"},
        {u"Docs", u"DOCS"},   {u"Re\u00C4d", u"rE\u00E4D"}, {u"report", u"REPORT"}, {u"Report.txt", u"report.TXT"},
        {u"\u0416ypнал", u"\u0436YPНАЛ"},
    };
    for (const auto& c : kEqual) {
        ASSERT_TRUE(platform::EqualsNoCase(c.first, c.second)) << text::ToUtf8(c.first);
        EXPECT_EQ(platform::FoldedHash(c.first), platform::FoldedHash(c.second)) << text::ToUtf8(c.first);
    }
    // Different names, the same length and the same units in another order.
    EXPECT_NE(platform::FoldedHash(u"abcdefgh"), platform::FoldedHash(u"efghabcd"));
    EXPECT_NE(platform::FoldedHash(u"a"), platform::FoldedHash(WString(u"a\0", 2)));
}

// A folder large enough for the lookup index finds what FindChild finds:
// any case, the first of equal names in child order, suffixed names, and
// nothing for a missing or empty name.
TEST(Tree, IndexedLookupsFindWhatFindChildFinds) {
    FakeDrive d;
    d.root.SetName(u"D:");
    d.Add("", "Big", kAttrDirectory, false);
    for (int i = 0; i < 100; ++i) d.Add("Big", "File " + std::to_string(i) + ".txt", kAttrArchive, true);
    d.Add("Big", "Twin.txt", kAttrArchive, true);
    d.Add("Big", "TWIN.TXT", kAttrArchive, true);
    CFsFile* big = d.byPath.at("Big");
    tree::CChildIndex index;
    std::vector<std::u16string> wanted = {u"File 0.txt", u"file 99.TXT", u"Twin.txt", u"twin (1).txt",
                                          u"missing.txt", u"File 100.txt"};
    auto prepare = [](CFsFile* f) { tree::MakeNamesUnique(f); };
    for (const std::u16string& name : wanted) {
        tree::MakeNamesUnique(big);
        CFsFile* plain = static_cast<CFsFile*>(big->FindChild(name));
        EXPECT_EQ(tree::FindByPath(&d.root, u"D:\\Big\\" + name, prepare, &index), plain) << text::ToUtf8(name);
        if (name != u"missing.txt" && name != u"File 100.txt") EXPECT_NE(plain, nullptr) << text::ToUtf8(name);
    }
    EXPECT_EQ(index.Find(big, u""), nullptr);
    // A small folder is searched child by child, with the same answers.
    EXPECT_EQ(index.Find(&d.root, u"big"), big);
    // After Clear the index is made again from the folder as it now is.
    index.Clear();
    CFsFile* late = d.Add("Big", "Late.txt", kAttrArchive, true);
    EXPECT_EQ(index.Find(big, u"LATE.TXT"), late);
}

// The unique-name step settles folders without equal names by their hashes
// alone, and still renames in a folder where two of many names are equal.
TEST(Tree, UniqueNamesInALargeFolder) {
    FakeDrive d;
    d.Add("", "report.txt", kAttrArchive, true);  // visited last
    for (int i = 0; i < 60; ++i) d.Add("", "Document " + std::to_string(i) + ".txt", kAttrArchive, true);
    d.Add("", "REPORT.TXT", kAttrArchive, false);
    tree::MakeNamesUnique(&d.root);
    EXPECT_EQ(d.byPath.at("report.txt")->Name(), u"report (1).txt");
    EXPECT_EQ(d.byPath.at("REPORT.TXT")->Name(), u"REPORT.TXT");
    EXPECT_EQ(d.byPath.at("Document 7.txt")->Name(), u"Document 7.txt");

    FakeDrive distinct;
    for (int i = 0; i < 60; ++i) distinct.Add("", "Document " + std::to_string(i) + ".txt", kAttrArchive, true);
    tree::MakeNamesUnique(&distinct.root);
    EXPECT_TRUE(distinct.root.HasStatus(kStatusNamesUnique));
    EXPECT_EQ(distinct.byPath.at("Document 59.txt")->Name(), u"Document 59.txt");
}

// The check a scanner runs with the hashes it took while making the names:
// it marks a folder only when no two hashes are equal, whatever their
// number and order, and leaves the rest to the full step.
TEST(Tree, MarkUniqueIfHashesDiffer) {
    auto hashesOf = [](const std::vector<std::u16string>& names) {
        std::vector<uint64_t> hashes;
        for (const auto& n : names) hashes.push_back(platform::FoldedHash(n));
        return hashes;
    };
    std::vector<std::u16string> many;
    for (int i = 0; i < 1000; ++i) many.push_back(u"File " + text::Decimal(i) + u".txt");
    std::vector<std::u16string> manyWithTwin = many;
    manyWithTwin.push_back(u"FILE 517.TXT");
    const struct {
        const char* what;
        std::vector<uint64_t> hashes;
        bool marked;
    } kCases[] = {
        {"no children", {}, true},
        {"one child", hashesOf({u"a.txt"}), true},
        {"distinct names", hashesOf({u"a.txt", u"b.txt", u"A.TXT.bak"}), true},
        {"equal ignoring case", hashesOf({u"a.txt", u"b.txt", u"A.TXT"}), false},
        {"equal and next to each other", hashesOf({u"x", u"x"}), false},
        {"a thousand distinct names", hashesOf(many), true},
        {"a thousand names and one twin", hashesOf(manyWithTwin), false},
        // Hashes that differ in their lowest bit alone count as equal: the
        // folder then takes the full step, which decides by the names.
        {"hashes one bit apart", {0x1234567800000000ull, 0x1234567800000001ull}, false},
        {"hashes of zero and one", {0, 1}, false},
        {"hashes two apart", {0x10, 0x12, 0x14, 0xFFFFFFFFFFFFFFFFull}, true},
    };
    for (const auto& c : kCases) {
        CFsFile folder;
        std::vector<uint64_t> hashes = c.hashes;
        EXPECT_EQ(tree::MarkUniqueIfHashesDiffer(&folder, hashes), c.marked) << c.what;
        EXPECT_EQ(folder.HasStatus(kStatusNamesUnique), c.marked) << c.what;
    }
    // The same vector serves folder after folder.
    std::vector<uint64_t> scratch = hashesOf(many);
    CFsFile first, second;
    EXPECT_TRUE(tree::MarkUniqueIfHashesDiffer(&first, scratch));
    scratch = hashesOf({u"a", u"A"});
    EXPECT_FALSE(tree::MarkUniqueIfHashesDiffer(&second, scratch));
}

// The progress of a scan reports each thousandth exactly when the quotient
// of the clusters counted and the clusters in use passes it, whatever the
// sizes, with the division left out while the count is clearly short.
TEST(ClusterProgress, ReportsEveryThousandthAsTheQuotientDoes) {
    for (uint32_t used : {1u, 2u, 3u, 999u, 1000u, 1001u, 4096u, 181024u, 4294967295u}) {
        for (uint64_t step : {uint64_t(1), uint64_t(7), uint64_t(used) / 3 + 1, uint64_t(used) / 997 + 1}) {
            CClusterProgress progress;
            progress.Start(used);
            uint64_t counted = 0;
            int32_t last = 0;
            int reports = 0;
            for (int i = 0; i < 20000 && counted <= uint64_t(used) + step; ++i) {
                counted += std::min<uint64_t>(step, used);
                const double exact = std::min(1.0, double(counted) / double(used));
                const int32_t thousandths = static_cast<int32_t>(exact * 1000.0);
                const bool expected = thousandths > last;
                if (expected) last = thousandths;
                double fraction = -1;
                ASSERT_EQ(progress.Count(step, fraction), expected) << used << " by " << step << " at " << counted;
                if (expected) {
                    EXPECT_EQ(fraction, exact);
                    ++reports;
                }
            }
            if (counted * 1000 >= uint64_t(used) * 2) EXPECT_GT(reports, 0) << used << " by " << step;
        }
    }
    CClusterProgress none;
    none.Start(0);
    double fraction = 0;
    EXPECT_FALSE(none.Count(5, fraction));
}

TEST(FileObject, BasicsOfTheInterface) {
    FakeDrive d;
    d.root.SetName(u"D:");
    CFsFile* dir = d.Add("", "a", kAttrDirectory | kAttrReadOnly, false);
    CFsFile* file = d.Add("a", "f.txt", kAttrArchive, true);
    d.Add("", "", kAttrArchive, false);
    EXPECT_EQ(d.root.GetFolderPath(), u"");
    EXPECT_EQ(dir->GetFolderPath(), u"D:\\");
    EXPECT_EQ(file->GetFolderPath(), u"D:\\a\\");
    EXPECT_EQ(d.root.FindChild(u"A"), dir);
    EXPECT_EQ(d.root.FindChild(u""), nullptr);
    EXPECT_TRUE(dir->HasAttributes(0x11));
    EXPECT_FALSE(file->HasAttributes(0x11));
    EXPECT_TRUE(d.root.IsRoot());
    EXPECT_TRUE(tree::IsMember(file, &d.root));
    CFsFile stranger;
    EXPECT_FALSE(tree::IsMember(&stranger, &d.root));
    CFsFile fresh;
    EXPECT_EQ(fresh.Damage(), 0);
    EXPECT_EQ(fresh.Status(), 0);
    EXPECT_EQ(fresh.GetAttributes(), 0);
}
