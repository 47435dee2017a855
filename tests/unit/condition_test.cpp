// The condition of erased files and the live files that took their
// clusters, over fixture images made by the real tools and patched by bytes:
// untouched, zeroed, overwritten by another type, taken in whole or in half.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "plugin/operation.h"
#include "image_fixture.h"
#include "model/condition.h"
#include "model/recoverability.h"
#include "model/taken_by.h"
#include "ntfs/ntfs_fs.h"
#include "test_support.h"

using namespace testing_support;

namespace {

enum class Kind { Fat, Exfat, Ntfs };

// The host's answer to "stop?", as the test sets it.
class StoppableOperation : public CFsOperation {
public:
    // Reads a plain flag, so a test can let the scan finish, raise the stop for one question and
    // lower it again on the same objects.
    bool IsAborted() override { return stop; }
    bool stop = false;
};

struct Volume {
    // The file system gets the addresses of this object's own media and operation, so a Volume has
    // to stay where it was built for as long as fs is in use.
    explicit Volume(Kind kind, const std::string& file) : media(ImageBytes(file)) {
        switch (kind) {
            case Kind::Fat:
                fs = std::make_unique<CFsFAT>(&media, &op);
                break;
            case Kind::Exfat:
                fs = std::make_unique<CFsExFAT>(&media, &op);
                break;
            case Kind::Ntfs:
                fs = std::make_unique<CFsNtfs>(&media, &op);
                break;
        }
    }
    // Members are destroyed in reverse order, so fs goes before the media and the operation it
    // points to. Moving fs above them would leave it with dangling pointers during destruction.
    MemoryMedia media;
    StoppableOperation op;
    std::unique_ptr<IFileSystem> fs;
};

// An empty path gives an empty string, which the per-cluster test reads as "no live holder";
// {"Live", "Back.bin"} gives "Live/Back.bin".
std::string Joined(const ItemPath& path) {
    std::string out;
    for (const WString& name : path) out += (out.empty() ? "" : "/") + text::ToUtf8(name);
    return out;
}

struct ImageCase {
    Kind kind;
    std::string file;
};

// GoogleTest finds this by argument-dependent lookup and prints the image path for a failing
// parameter instead of its raw bytes.
void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.file; }

const ImageCase kFat{Kind::Fat, std::string(KESTROVA_FIXTURE_DIR) + "/condition16.img"};
const ImageCase kExfat{Kind::Exfat, std::string(KESTROVA_EXFAT_FIXTURE_DIR) + "/exfat_condition.img"};
const ImageCase kNtfs{Kind::Ntfs, std::string(KESTROVA_NTFS_FIXTURE_DIR) + "/ntfs_condition.img"};

struct FileCase {
    const char* path;
    int damage;  // -1: no figure applies
    // Compared with the text of ConditionKey; an empty string stands for an item that has no
    // condition.
    const char* condition;
    const char* takenBy;  // paths joined by ", "
};

// What each fixture's recipe made (tests/fixtures/*img/recipes.py).
const FileCase kCommon[] = {
    {"Erased/Good.jpg", 0, "good", ""},
    {"Erased/Zeroed.jpg", 0, "zeroed", ""},
    {"Erased/Report.pdf", 0, "other", ""},
    {"Erased/Data.qqz", 0, "unknown", ""},
    {"Erased/Taken.jpg", 100, "overwritten", "Live/Taker.bin"},
    {"Erased/Half.jpg", 50, "good", "Live/Back.bin"},
    {"Erased", -1, "", ""},
    {"Live", -1, "", ""},
};

// The ASSERT macros return from this helper only, so after a missing file the caller's loop still
// checks the remaining rows.
void ExpectFile(Volume& volume, IRecoverability& r, const FileCase& c) {
    SCOPED_TRACE(c.path);
    WString path = u"D:\\";
    // The tables use forward slashes; "Erased/Good.jpg" is looked up as "D:\Erased\Good.jpg".
    for (char16_t ch : text::FromUtf8(c.path)) path += ch == u'/' ? u'\\' : ch;
    IFsObject* object = volume.fs->FindByPath(path);
    ASSERT_NE(object, nullptr);
    const uint8_t damage = r.Damage(object);
    // Damage is a percentage up to 100. Any larger value means that no figure applies and is
    // folded to -1, the mark used in the table.
    EXPECT_EQ(damage <= 100 ? int(damage) : -1, c.damage);
    EXPECT_STREQ(ConditionKey(r.Condition(object)), c.condition);
    std::vector<ItemPath> owners;
    // Success with no owners is the normal answer for an untouched file; false is kept for a
    // question that was not answered.
    ASSERT_TRUE(r.TakenBy(object, owners));
    std::string taken;
    for (const ItemPath& owner : owners) taken += (taken.empty() ? "" : ", ") + Joined(owner);
    EXPECT_EQ(taken, c.takenBy);
}

class Condition : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Condition, EachErasedFileHasItsConditionDamageAndTakers) {
    Volume volume(GetParam().kind, GetParam().file);
    ASSERT_TRUE(volume.fs->IsValid());
    ASSERT_TRUE(volume.fs->Scan());
    auto r = MakeRecoverability(volume.fs.get(), &volume.op);
    ASSERT_NE(r, nullptr);
    for (const FileCase& c : kCommon) ExpectFile(volume, *r, c);
    if (GetParam().kind == Kind::Fat) ExpectFile(volume, *r, {"Erased/Empty.txt", -1, "empty", ""});
    // An existing file has no condition (the NTFS tree holds none).
    if (GetParam().kind != Kind::Ntfs) ExpectFile(volume, *r, {"Live/Taker.bin", -1, "", ""});
    // Resident data is judged from the record.
    if (GetParam().kind == Kind::Ntfs) ExpectFile(volume, *r, {"Erased/Tiny.jpg", 0, "good", ""});
    // Checked after the questions, because the map of live extents is built when a question needs
    // it.
    EXPECT_GT(r->LiveExtents(), 0u);
}

TEST_P(Condition, HalfTakenFileNamesTheHolderOfEachTakenCluster) {
    Volume volume(GetParam().kind, GetParam().file);
    ASSERT_TRUE(volume.fs->Scan());
    auto r = MakeRecoverability(volume.fs.get(), &volume.op);
    IFsObject* half = volume.fs->FindByPath(u"D:\\Erased\\Half.jpg");
    ASSERT_NE(half, nullptr);
    std::vector<ItemPath> perCluster;
    ASSERT_TRUE(r->ClusterOwners(half, perCluster));
    // Clusters 2 and 3 of the four are held by a live file, which is the 50 percent damage
    // expected for Half.jpg in the common table.
    ASSERT_EQ(perCluster.size(), 4u);
    EXPECT_EQ(Joined(perCluster[0]), "");
    EXPECT_EQ(Joined(perCluster[1]), "");
    EXPECT_EQ(Joined(perCluster[2]), "Live/Back.bin");
    EXPECT_EQ(Joined(perCluster[3]), "Live/Back.bin");
}

TEST_P(Condition, AStopWhileTheLiveMapIsBuiltAnswersNothingAndTheNextQuestionBuildsIt) {
    Volume volume(GetParam().kind, GetParam().file);
    ASSERT_TRUE(volume.fs->Scan());
    auto r = MakeRecoverability(volume.fs.get(), &volume.op);
    IFsObject* taken = volume.fs->FindByPath(u"D:\\Erased\\Taken.jpg");
    ASSERT_NE(taken, nullptr);
    // Raised only after the scan has finished, so the stop hits the building of the live map and
    // not the tree.
    volume.op.stop = true;
    std::vector<ItemPath> owners;
    EXPECT_FALSE(r->TakenBy(taken, owners));
    // A stopped build must leave no partial map behind: a later question would take it for
    // complete and miss owners.
    EXPECT_EQ(r->LiveExtents(), 0u);
    volume.op.stop = false;
    ASSERT_TRUE(r->TakenBy(taken, owners));
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(Joined(owners[0]), "Live/Taker.bin");
}

// The lambda replaces the numeric suffix of each test name with the file system's name. GoogleTest
// needs these suffixes to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Images, Condition, ::testing::Values(kFat, kExfat, kNtfs),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             return info.param.kind == Kind::Fat     ? std::string("Fat")
                                    : info.param.kind == Kind::Exfat ? std::string("Exfat")
                                                                     : std::string("Ntfs");
                         });

TEST(ConditionSample, SmallFilesAreReadWholeLargeOnesAtSixteenSpreadClusters) {
    EXPECT_EQ(SampledClusters(0), std::vector<uint64_t>{});
    EXPECT_EQ(SampledClusters(3), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(SampledClusters(16).size(), 16u);
    // 17 is the first count that needs sampling: sixteen of its indexes 0 to 16 are chosen and one
    // is left out. UINT64_MAX catches spacing arithmetic that overflows, such as 15 * (n - 1) in
    // 64 bits.
    for (uint64_t n : {uint64_t(17), uint64_t(1000), uint64_t(1) << 40, UINT64_MAX}) {
        std::vector<uint64_t> s = SampledClusters(n);
        EXPECT_EQ(s.size(), 16u) << n;
        EXPECT_EQ(s.front(), 0u);
        EXPECT_EQ(s.back(), n - 1) << n;
        // Strictly rising indexes also prove that no cluster is sampled twice.
        for (size_t i = 1; i < s.size(); ++i) EXPECT_LT(s[i - 1], s[i]);
    }
}

TEST(ConditionJudge, ForeignSignatureInAMatchingTextFileIsOther) {
    // A .txt file's first cluster passes its plain-text rule but starts a PDF.
    std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    // Spaces keep the content plain text, and 600 bytes still fit in the single 1024-byte cluster.
    pdf.resize(600, ' ');
    ConditionInput input;
    input.name = u"notes.txt";
    input.size = pdf.size();
    input.clusterBytes = 1024;
    // Ignores the cluster index, since the file has one cluster, and fills only its first 600
    // bytes. It captures pdf by reference, so pdf must outlive each judgement.
    input.readCluster = [&](uint64_t, uint8_t* buffer) { std::copy(pdf.begin(), pdf.end(), buffer); };
    EXPECT_EQ(JudgeCondition(input), FileCondition::kOther);
    // The bytes stay the same from here on; only the extension changes the verdict.
    input.name = u"notes.pdf";
    EXPECT_EQ(JudgeCondition(input), FileCondition::kGood);
    input.name = u"notes.ai";  // its records accept a PDF header
    EXPECT_EQ(JudgeCondition(input), FileCondition::kGood);
}

TEST(ConditionJudge, OnlyTheFilesBytesCountForZeroes) {
    // Slack after the size holds old bytes; the file's own bytes are zero.
    ConditionInput input;
    input.name = u"a.jpg";
    input.size = 100;
    input.clusterBytes = 512;
    // Byte 300 lies past the file's 100 bytes but inside its cluster, so judging the whole cluster
    // would miss the zeroed file.
    input.readCluster = [](uint64_t, uint8_t* buffer) {
        std::fill(buffer, buffer + 512, 0);
        buffer[300] = 0xFF;
    };
    EXPECT_EQ(JudgeCondition(input), FileCondition::kZeroed);
}

TEST(TakenByMap, OverlappingExtentsNameEveryOwnerOnce) {
    CTakenByMap map;
    map.Add(100, 50, 7);   // a long extent that others lie inside
    map.Add(120, 2, 3);
    map.Add(10, 5, 1);
    // Clusters 10-14 and 15-19 have the same owner and touch, so they merge into 10-19 and five
    // additions leave four extents.
    map.Add(15, 5, 1);     // continues the one before: one extent
    map.Add(uint64_t(1) << 40, 10, 9);
    map.Finish();
    EXPECT_EQ(map.ExtentCount(), 4u);
    std::vector<uint32_t> owners;
    // Cluster 121 lies in 120-121 and in 100-149. The nearer start belongs to owner 3, so the
    // lookup must also reach back to the longer extent of owner 7. Owners come out in ascending
    // order.
    map.OwnersOf(121, 1, owners);
    EXPECT_EQ(owners, (std::vector<uint32_t>{3, 7}));
    owners.clear();
    // 149 is the last cluster of 100-149; the next question starts one past it and must find
    // nothing.
    map.OwnersOf(149, 10, owners);
    EXPECT_EQ(owners, (std::vector<uint32_t>{7}));
    owners.clear();
    map.OwnersOf(150, 10, owners);
    EXPECT_TRUE(owners.empty());
    owners.clear();
    map.OwnersOf(0, UINT64_MAX, owners);
    EXPECT_EQ(owners, (std::vector<uint32_t>{1, 3, 7, 9}));
    uint32_t owner = 0;
    ASSERT_TRUE(map.OwnerOf(19, owner));
    EXPECT_EQ(owner, 1u);
    EXPECT_FALSE(map.OwnerOf(20, owner));
    // The division drops the remainder, so with four extents up to 259 bytes pass.
    EXPECT_LE(map.MemoryBytes() / map.ExtentCount(), 64u);
}

}  // namespace
