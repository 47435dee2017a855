// The folder of files found by content over a FAT volume built in memory:
// samples of real formats laid into free clusters, next to a live file, an
// erased file's start and a file cut short.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/fs_operation.h"
#include "fat/fat_fs.h"
#include "model/content_reader.h"
#include "model/found_folder.h"
#include "model/recoverability.h"
#include "fat_builder.h"
#include "test_support.h"

using namespace testing_support;

namespace {

std::vector<uint8_t> Sample(const std::string& name) {
    std::ifstream in(std::string(KESTROVA_CARVE_SAMPLES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Progress that stops the work at the `stopAt`-th report past 0 % once armed.
class StoppingOperation : public IFsOperation {
public:
    void Arm(int stopAt) { stopAt_ = stopAt; }
    bool Progress(double fraction) override {
        if (fraction > 0 && stopAt_ != 0 && ++reports_ >= stopAt_ && !stopped_) {
            stopped_ = true;
            return false;
        }
        return true;
    }
    void SetPhase(int) override {}
    void SetStatus(int code) override {
        if (code == kStatusUserAbort) aborted_ = true;
    }
    WString GetSpecialName(int) override { return WString(); }
    int ResolveExistingTarget(const WString&, WString&) override { return 2; }
    bool IsAborted() override { return aborted_; }
    void Clear() { aborted_ = false; }

private:
    int stopAt_ = 0;
    int reports_ = 0;
    bool stopped_ = false;
    bool aborted_ = false;
};

class FoundByContent : public ::testing::Test {
protected:
    FoundByContent() : b(4200, 1) {
        jpeg = Sample("photo.jpg");  // 1356 bytes, EXIF DateTimeOriginal, a thumbnail inside
        png = Sample("image.png");
        zip = Sample("plain.zip");
        pdf = Sample("doc.pdf");
        Place(10, jpeg);
        Place(20, png);
        Place(30, zip);
        Place(3000, pdf);
        // An erased file of the root starts where a PNG lies: it is listed
        // under its own name, not found again.
        Place(40, png);
        b.RootEntry("\xE5MAGE   PNG", 0x20, 40, static_cast<uint32_t>(png.size()));
        // A live file's clusters hold a PNG too; they are not free.
        Place(50, png);
        b.Chain({50});
        b.RootEntry("LIVE    PNG", 0x20, 50, static_cast<uint32_t>(png.size()));
        // A JPEG cut after two clusters, with a PNG right behind it.
        std::vector<uint8_t> head(jpeg.begin(), jpeg.begin() + 1024);
        Place(60, head);
        Place(62, png);
        // A JPEG in two pieces with a ZIP between them: its scan for the end
        // marker would run through the ZIP into its second piece.
        std::vector<uint8_t> tail(jpeg.begin() + 1024, jpeg.end());
        Place(80, head);
        Place(82, zip);
        Place(83, tail);
    }

    void Place(uint32_t cluster, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), b.bytes.begin() + b.ClusterOffset(cluster));
    }
    std::string NameAt(uint32_t cluster, const char* extension) const {
        char name[64];
        std::snprintf(name, sizeof(name), "%010zu.%s", b.ClusterOffset(cluster) / 512, extension);
        return name;
    }

    // What the folder holds after it was entered, by "type/name".
    std::map<std::string, CFsFile*> Listing(CFsFile* folder) {
        std::map<std::string, CFsFile*> out;
        for (CFsFile* type = folder->FirstChild(); type != nullptr; type = type->NextSibling()) {
            for (CFsFile* f = type->FirstChild(); f != nullptr; f = f->NextSibling()) {
                out[text::ToUtf8(type->Name()) + "/" + text::ToUtf8(f->Name())] = f;
            }
        }
        return out;
    }

    CFsFile* FoundFolder(CFsFAT& fs) {
        return static_cast<CFsFile*>(fs.GetRoot()->FindChild(found::kDefaultFolderName));
    }

    std::string Recover(CFsFAT& fs, CFsFile* file) {
        ContentReaders readers = fs.GetContentReaders(file);
        EXPECT_EQ(readers.size(), 1u);
        StringWriter out;
        if (!readers.empty()) EXPECT_TRUE(readers[0]->ReadContent(&out, 0, 1));
        return out.bytes;
    }

    FatBuilder b;
    std::vector<uint8_t> jpeg, png, zip, pdf;
};

TEST_F(FoundByContent, FindsWhatFreeClustersHoldAndRecoversIt) {
    MemoryMedia media(b.bytes);
    StoppingOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_TRUE(fs.Scan());
    CFsFile* folder = FoundFolder(fs);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->IsDirectory());
    EXPECT_TRUE(folder->HasErasedItems());
    // Scanning and looking the folder up search nothing.
    ASSERT_NE(fs.ContentSearch(), nullptr);
    EXPECT_EQ(fs.ContentSearch()->GetState(), found::CContentSearch::State::kNotRun);
    EXPECT_EQ(folder->FirstChild(), nullptr);

    ASSERT_TRUE(fs.PrepareFolder(folder));
    EXPECT_EQ(fs.ContentSearch()->GetState(), found::CContentSearch::State::kDone);
    auto listing = Listing(folder);
    std::vector<std::string> names;
    for (const auto& [name, file] : listing) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "jpg.broken/" + NameAt(60, "jpg"),
                         "jpg.broken/" + NameAt(80, "jpg"),
                         "jpg/" + NameAt(10, "jpg"),
                         "pdf/" + NameAt(3000, "pdf"),
                         "png/" + NameAt(20, "png"),
                         "png/" + NameAt(62, "png"),
                         "zip/" + NameAt(30, "zip"),
                         "zip/" + NameAt(82, "zip"),
                     }));

    // Whole files come back byte for byte, with the date their content holds.
    CFsFile* photo = listing["jpg/" + NameAt(10, "jpg")];
    EXPECT_EQ(Recover(fs, photo), std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(photo->GetWriteTime(), found::UnixToFileTime(1623752430));
    EXPECT_EQ(Recover(fs, listing["pdf/" + NameAt(3000, "pdf")]), std::string(pdf.begin(), pdf.end()));
    EXPECT_EQ(Recover(fs, listing["zip/" + NameAt(30, "zip")]), std::string(zip.begin(), zip.end()));
    EXPECT_EQ(listing["png/" + NameAt(20, "png")]->GetWriteTime(), 0u);
    // A JPEG cut short, or in pieces, ends where the file behind it starts.
    EXPECT_EQ(listing["jpg.broken/" + NameAt(60, "jpg")]->GetSize(), 1024u);
    EXPECT_EQ(listing["jpg.broken/" + NameAt(80, "jpg")]->GetSize(), 1024u);
    EXPECT_EQ(Recover(fs, listing["zip/" + NameAt(82, "zip")]), std::string(zip.begin(), zip.end()));

    // The path lookup reaches them; the record says where they start.
    IFsObject* byPath = fs.FindByPath(u"D:\\" + std::u16string(found::kDefaultFolderName) + u"\\png\\" +
                                      text::FromUtf8(NameAt(20, "png")));
    ASSERT_NE(byPath, nullptr);
    const found::Find* record = fs.FoundRecord(byPath);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->cluster, 20u);
    auto properties = std::dynamic_pointer_cast<found::FoundFileProperties>(fs.GetFileProperties(byPath));
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->startSector, b.ClusterOffset(20) / 512);
    EXPECT_EQ(properties->type, u"png");
    EXPECT_EQ(properties->damage, 0);

    // The recoverability answers for them without a file-system entry.
    auto recoverability = MakeRecoverability(&fs, &op);
    EXPECT_EQ(recoverability->Damage(photo), 0);
    EXPECT_EQ(recoverability->Condition(photo), FileCondition::kGood);
    std::vector<ItemPath> owners;
    EXPECT_TRUE(recoverability->TakenBy(photo, owners));
    EXPECT_TRUE(owners.empty());
}

TEST_F(FoundByContent, AStoppedSearchKeepsItsFindsAndGoesOnWhereItStopped) {
    MemoryMedia whole(b.bytes);
    StoppingOperation plain;
    CFsFAT reference(&whole, &plain);
    ASSERT_TRUE(reference.Scan());
    ASSERT_TRUE(reference.PrepareFolder(FoundFolder(reference)));
    const size_t all = Listing(FoundFolder(reference)).size();

    MemoryMedia media(b.bytes);
    StoppingOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    op.Arm(1);
    CFsFile* folder = FoundFolder(fs);
    ASSERT_TRUE(fs.PrepareFolder(folder));
    EXPECT_EQ(fs.ContentSearch()->GetState(), found::CContentSearch::State::kPartial);
    EXPECT_TRUE(op.IsAborted());
    const size_t partial = Listing(folder).size();
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, all);  // the PDF far behind was not reached

    // A lookup inside uses the folder as it stands; listing it goes on.
    op.Clear();
    fs.FindByPath(u"D:\\" + std::u16string(found::kDefaultFolderName) + u"\\png");
    EXPECT_EQ(fs.ContentSearch()->GetState(), found::CContentSearch::State::kPartial);
    ASSERT_TRUE(fs.PrepareFolder(folder));
    EXPECT_EQ(fs.ContentSearch()->GetState(), found::CContentSearch::State::kDone);
    EXPECT_EQ(Listing(folder).size(), all);

    // A new scan forgets the search.
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.ContentSearch()->GetState(), found::CContentSearch::State::kNotRun);
    EXPECT_EQ(FoundFolder(fs)->FirstChild(), nullptr);
}

TEST(FoundNames, SectorsAndTypes) {
    EXPECT_EQ(found::FileName(123456, "jpg"), u"0000123456.jpg");
    EXPECT_EQ(found::FileName(12345678901ull, "mp4"), u"12345678901.mp4");
    found::Find broken;
    broken.extension = "zip";
    broken.broken = true;
    EXPECT_EQ(found::TypeName(broken), u"zip.broken");
    EXPECT_EQ(found::UnixToFileTime(0), 116444736000000000ull);
    EXPECT_EQ(found::UnixToFileTime(-20000000000ll), 0u);
}

}  // namespace
