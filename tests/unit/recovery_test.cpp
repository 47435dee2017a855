// Reading content back: the write cache, the FAT reader's three modes, the
// damage figure and cluster map, the file writer and the recovery outputs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fat/fat_fs.h"
#include "base/wfx.h"
#include "platform/files.h"
#include "platform/posix/volume_table.h"
#include "settings/settings.h"
#include "ui/gui.h"
#include "plugin/drive.h"
#include "fat/fat_reader.h"
#include "fat_builder.h"
#include "plugin/operation.h"
#include "model/content_reader.h"
#include "recovery/file_writer.h"
#include "recovery/recovery_jobs.h"
#include "base/paths.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class RecordingWriter : public IDataWriter {
public:
    uint32_t Write(const void* buffer, uint32_t size) override {
        if (failAfter >= 0 && static_cast<int>(writes.size()) >= failAfter) return 0;
        writes.push_back(size);
        bytes.append(static_cast<const char*>(buffer), size);
        return size;
    }
    std::vector<uint32_t> writes;
    std::string bytes;
    int failAfter = -1;
};

// An operation that reports progress into a list and stops on request.
class RecordingOperation : public CFsOperation {
public:
    bool Progress(double fraction) override {
        fractions.push_back(fraction);
        return !(stopAt >= 0 && fraction >= stopAt);
    }
    std::vector<double> fractions;
    double stopAt = -1;
};

struct Volume {
    explicit Volume(FatBuilder& b) : media(b.bytes), fs(&media, &op) { EXPECT_TRUE(fs.Scan()); }
    CFatFsFile* Find(const char16_t* name) {
        return static_cast<CFatFsFile*>(fs.FindByPath(WString(u"D:\\") + name));
    }
    std::string Read(const char16_t* name, RecordingWriter& writer) {
        CFatFsFile* file = Find(name);
        EXPECT_NE(file, nullptr) << text::ToUtf8(name);
        if (file == nullptr) return std::string();
        auto readers = fs.GetContentReaders(file);
        EXPECT_EQ(readers.size(), 1u);
        EXPECT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0));
        return writer.bytes;
    }
    MemoryMedia media;
    RecordingOperation op;
    CFsFAT fs;
};

}  // namespace

TEST(WriteCache, BlocksOf32768BytesOrOneLargeCluster) {
    const struct {
        uint32_t spc;
        uint32_t size;
        std::vector<uint32_t> writes;
    } kCases[] = {
        {8, 1, {1}},
        {8, 8 * 4096, {32768}},
        {8, 9 * 4096, {32768, 4096}},
        {8, 9 * 4096 - 100, {32768, 3996}},
        {128, 2 * 65536, {65536, 65536}},
        {8, 0, {}},
    };
    for (const auto& c : kCases) {
        FatBuilder b(c.spc == 128 ? 50 : 400, c.spc);
        uint32_t clusters = (c.size + b.ClusterBytes() - 1) / b.ClusterBytes();
        std::vector<uint32_t> chain;
        for (uint32_t i = 0; i < clusters; ++i) {
            chain.push_back(10 + i);
            b.Mark(10 + i);
        }
        b.RootEntry("\xE5" "ILE    BIN", 0x20, c.size == 0 ? 0 : 10, c.size);
        Volume v(b);
        RecordingWriter w;
        EXPECT_EQ(v.Read(u"-ILE.BIN", w), b.Expected(chain, c.size)) << c.size;
        EXPECT_EQ(w.writes, c.writes) << c.size;
        if (c.size != 0) EXPECT_DOUBLE_EQ(v.op.fractions.back(), 1.0);
        EXPECT_FALSE(v.media.IsOpen());
    }
}

TEST(WriteCache, WriteFailureAndStopRecordTheirStatus) {
    FatBuilder b(400, 8);
    b.RootEntry("\xE5" "IG     BIN", 0x20, 10, 20 * 4096);
    Volume v(b);
    auto readers = v.fs.GetContentReaders(v.Find(u"-IG.BIN"));
    RecordingWriter failing;
    failing.failAfter = 1;
    EXPECT_FALSE(readers[0]->ReadContent(&failing, 0.0, 1.0));
    EXPECT_EQ(v.op.Status(), kStatusWriteFailed);
    EXPECT_EQ(failing.writes.size(), 1u);

    v.op.SetNames(u"", u"");
    v.op.stopAt = 0.5;
    RecordingWriter w;
    EXPECT_FALSE(readers[0]->ReadContent(&w, 0.0, 1.0));
    EXPECT_EQ(v.op.Status(), kStatusUserAbort);
    EXPECT_TRUE(v.op.IsAborted());
    EXPECT_EQ(w.bytes.size(), 10u * 4096) << "what was read before the stop is kept";
}

TEST(WriteCache, SizesBeyondThirtyTwoBitClusterNumbersAreNotRead) {
    // A size a cluster short of 2^64 used to round up to 0 clusters and read
    // as an empty success; one of more than 2^32 clusters read the first
    // ones again and again.
    FatBuilder b(400, 8);
    b.RootEntry("\xE5" "IG     BIN", 0x20, 10, 4096);
    Volume v(b);
    CFatFsFile* file = v.Find(u"-IG.BIN");
    ASSERT_NE(file, nullptr);
    // FAT itself records 32-bit sizes; NTFS and exFAT hand such sizes to the
    // same reading loop, which takes the size when it starts.
    auto readers = v.fs.GetContentReaders(file);
    ASSERT_EQ(readers.size(), 1u);
    for (uint64_t size : {UINT64_MAX, UINT64_MAX - 4095, (uint64_t(1) << 32) * 4096 + 1}) {
        file->SetSize(size);
        RecordingWriter w;
        EXPECT_FALSE(readers[0]->ReadContent(&w, 0.0, 1.0)) << size;
        EXPECT_TRUE(w.bytes.empty()) << size;
    }
}

TEST(FatReader, StandardAndSmartRecovery) {
    FatBuilder b(400, 1);
    for (uint32_t c = 100; c <= 104; ++c) b.Mark(c);
    b.EndChain(101);  // cluster 101 belongs to another file now
    b.RootEntry("\xE5" "HREE   BIN", 0x20, 100, 3 * 512);
    b.RootEntry("\xE5" "LEAN   BIN", 0x20, 102, 2 * 512);
    b.RootEntry("\xE5" "MPTY   BIN", 0x20, 0, 0);
    Volume v(b);
    CFatFsFile* three = v.Find(u"-HREE.BIN");
    CFatFsFile* clean = v.Find(u"-LEAN.BIN");
    CFatFsFile* empty = v.Find(u"-MPTY.BIN");
    ASSERT_TRUE(three && clean && empty);

    uint8_t* options = v.fs.GetOptions();
    options[kOptionSmartRead] = 1;
    RecordingWriter smart;
    EXPECT_EQ(v.Read(u"-HREE.BIN", smart), b.Expected({100, 102, 103}, 1536));
    EXPECT_EQ(three->Damage(), 33);
    EXPECT_TRUE(three->HasStatus(kStatusAnalysed));

    options[kOptionSmartRead] = 0;
    RecordingWriter standard;
    EXPECT_EQ(v.Read(u"-HREE.BIN", standard), b.Expected({100, 101, 102}, 1536));

    // Smart recovery of an undamaged file reads it contiguously.
    options[kOptionSmartRead] = 1;
    auto readers = v.fs.GetContentReaders(clean);
    EXPECT_EQ(static_cast<CFatFileContentReader*>(readers[0].get())->Mode(), kStandardRecovery);

    auto props = std::static_pointer_cast<FatFileProperties>(v.fs.GetFileProperties(three));
    EXPECT_EQ(props->clusters, 3u);
    EXPECT_EQ(props->damage, 33);
    EXPECT_EQ(props->startCluster, 100u);
    EXPECT_FALSE(props->clusterMap->GetBit(0));
    EXPECT_TRUE(props->clusterMap->GetBit(1));
    EXPECT_FALSE(props->clusterMap->GetBit(2));
    EXPECT_EQ(props->clusterMap->CountBits(true), 1u);

    EXPECT_EQ(v.fs.GetFileProperties(empty)->damage, kNoDamage);
}

TEST(FatReader, ClusterMapsOfWholeCases) {
    FatBuilder b(400, 1);
    b.Chain({20, 21});
    b.RootEntry("KEEP    BIN", 0x20, 20, 1024);          // existing: its own clusters, all in use
    b.RootEntry("\xE5" "ONE    BIN", 0x20, 20, 1024);   // erased, overwritten whole
    Volume v(b);
    auto kept = v.fs.GetFileProperties(v.Find(u"KEEP.BIN"));
    EXPECT_EQ(kept->clusterMap->CountBits(true), 2u);
    auto gone = v.fs.GetFileProperties(v.Find(u"-ONE.BIN"));
    EXPECT_EQ(gone->damage, 100);
    EXPECT_EQ(gone->clusterMap->CountBits(true), 2u);
}

TEST(FatReader, ExistingFilesFollowTheirChain) {
    FatBuilder b(400, 1);
    for (uint32_t c : {10u, 50u, 11u, 30u}) b.Mark(c);
    b.Chain({10, 50, 11});
    b.Chain({30});
    b.RootEntry("FRAG    BIN", 0x20, 10, 3 * 512 - 7);
    b.RootEntry("SHORT   BIN", 0x20, 30, 3 * 512);  // a chain shorter than the size
    Volume v(b);
    RecordingWriter frag;
    EXPECT_EQ(v.Read(u"FRAG.BIN", frag), b.Expected({10, 50, 11}, 3 * 512 - 7));
    RecordingWriter shortChain;
    EXPECT_EQ(v.Read(u"SHORT.BIN", shortChain), b.Expected({30, 0, 0}, 3 * 512));

    // Out of order: index 2 straight after index 0 walks the chain again.
    CFatFileContentReader reader(v.Find(u"FRAG.BIN"), &v.fs, v.fs.GetOptions(), 10);
    std::vector<uint8_t> cluster(512);
    CAutoMediaAccess hold(&v.fs);
    reader.ReadCluster(0, cluster.data());
    reader.ReadCluster(2, cluster.data());
    EXPECT_EQ(std::string(cluster.begin(), cluster.end()), b.Expected({11}, 512));
    reader.ReadCluster(1, cluster.data());
    EXPECT_EQ(std::string(cluster.begin(), cluster.end()), b.Expected({50}, 512));
}

TEST(FatReader, TheHighestClusterOfTheVolumeHoldsData) {
    FatBuilder b(400, 1);  // clusters 2..401
    b.Mark(401);
    b.Mark(400);
    b.Chain({400, 401});
    b.RootEntry("\xE5" "AST    BIN", 0x20, 401, 300);
    b.RootEntry("TAIL    BIN", 0x20, 400, 1024);
    Volume v(b);
    RecordingWriter erased, existing;
    EXPECT_EQ(v.Read(u"-AST.BIN", erased), b.Expected({401}, 300));
    EXPECT_EQ(v.Read(u"TAIL.BIN", existing), b.Expected({400, 401}, 1024));
}

TEST(FileWriter, CreatesPresizesWritesAndCounts) {
    TempDir dir;
    CFileWriter writer;
    char data[4096];
    std::memset(data, 'a', sizeof(data));
    EXPECT_EQ(writer.Write(data, 4096), 0u);
    WriteFile(dir.File("out.bin"), std::string(50000, 'z'));
    ASSERT_TRUE(writer.Open(dir.WFile("out.bin")));
    EXPECT_EQ(ReadFile(dir.File("out.bin")).size(), 0u) << "opening truncates";
    writer.Presize(10000);
    EXPECT_EQ(writer.Write(data, 4096), 4096u);
    EXPECT_EQ(writer.Write(data, 4096), 4096u);
    EXPECT_EQ(writer.Write(data, 4096), 4096u);
    // Gathered bytes count once they reach the file.
    EXPECT_EQ(writer.WrittenBytes(), 0u);
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(writer.WrittenBytes(), 3u * 4096);
    writer.Close();
    EXPECT_EQ(writer.WrittenBytes(), 0u);
    EXPECT_EQ(ReadFile(dir.File("out.bin")), std::string(12288, 'a'));

    ASSERT_TRUE(writer.Open(dir.WFile("pre.bin")));
    writer.Presize(10000);
    writer.Write(data, 4096);
    writer.Close();
    std::string pre = ReadFile(dir.File("pre.bin"));
    EXPECT_EQ(pre.size(), 10000u);
    EXPECT_EQ(pre.substr(0, 4096), std::string(4096, 'a'));
    EXPECT_EQ(pre.substr(4096), std::string(10000 - 4096, '\0'));
}

TEST(FileWriter, ZerosBecomeHolesWithTheSameBytesAndLength) {
    // Data, a stretch given as zeros, a zero block that comes as data, more
    // data, and a stretch of zeros at the end; once pre-sized, once not (a
    // file that ends in a hole still gets its length).
    TempDir dir;
    const std::string a(8192, 'a'), b(100, 'b');
    const std::string zeroBlock(4096, '\0');
    const uint64_t hole = 16u << 20, tail = 8u << 20;
    std::string expected = a;
    for (bool presize : {true, false}) {
        SCOPED_TRACE(presize);
        const std::string name = presize ? "pre.bin" : "grown.bin";
        CFileWriter writer;
        ASSERT_TRUE(writer.Open(dir.WFile(name)));
        const uint64_t size = a.size() + hole + zeroBlock.size() + b.size() + tail;
        if (presize) writer.Presize(size);
        EXPECT_EQ(writer.Write(a.data(), 8192), 8192u);
        EXPECT_TRUE(writer.WriteZeros(hole));
        EXPECT_EQ(writer.Write(zeroBlock.data(), 4096), 4096u);
        EXPECT_EQ(writer.Write(b.data(), 100), 100u);
        EXPECT_TRUE(writer.WriteZeros(tail));
        EXPECT_TRUE(writer.Flush());
        EXPECT_EQ(writer.WrittenBytes(), size);
        writer.Close();
        struct stat st{};
        ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
        EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, uint64_t(1) << 20);
        const std::string got = ReadFile(dir.File(name));
        ASSERT_EQ(got.size(), size);
        EXPECT_EQ(got.substr(0, 8192), a);
        EXPECT_EQ(got.find_first_not_of('\0', 8192), 8192 + hole + 4096);
        EXPECT_EQ(got.substr(8192 + hole + 4096, 100), b);
        EXPECT_EQ(got.find_first_not_of('\0', 8192 + hole + 4096 + 100), std::string::npos);
    }
}

namespace {

// A reader that produces a fixed text as the content of a file object.
class TextReader : public IFileContentReader {
public:
    TextReader(std::string text, IFsOperation* op) : text_(std::move(text)), op_(op) {
        file_.SetSize(text_.size());
        file_.SetTimes(133000000000000000ull, 133100000000000000ull, 0);
    }
    IFsObject* GetFile() override { return &file_; }
    bool ReadContent(IDataWriter* writer, double base, double scale) override {
        if (!text_.empty() && writer->Write(text_.data(), static_cast<uint32_t>(text_.size())) == 0) return false;
        return op_->Progress(base + scale);
    }

private:
    std::string text_;
    IFsOperation* op_;
    CFsFile file_;
};

// A reader that hands a fixed text over in pieces of `piece` bytes, as the
// content readers do, and records the write failure on the operation.
class ChunkReader : public IFileContentReader {
public:
    ChunkReader(std::string text, uint32_t piece, IFsOperation* op) : text_(std::move(text)), piece_(piece), op_(op) {
        file_.SetSize(text_.size());
        file_.SetTimes(133000000000000000ull, 133100000000000000ull, 0);
    }
    IFsObject* GetFile() override { return &file_; }
    bool ReadContent(IDataWriter* writer, double, double) override {
        for (size_t at = 0; at < text_.size(); at += piece_) {
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece_, text_.size() - at));
            if (writer->Write(text_.data() + at, n) == 0) {
                op_->SetStatus(kStatusWriteFailed);
                return false;
            }
        }
        return true;
    }

private:
    std::string text_;
    uint32_t piece_;
    IFsOperation* op_;
    CFsFile file_;
};

// A reader whose file is some data and then `zeros` bytes it knows to be
// zeros, as a sparse file's last run.
class TrailingZerosReader : public IFileContentReader {
public:
    TrailingZerosReader(std::string text, uint64_t zeros, IFsOperation* op) : text_(std::move(text)), zeros_(zeros), op_(op) {
        file_.SetSize(text_.size() + zeros_);
    }
    IFsObject* GetFile() override { return &file_; }
    bool ReadContent(IDataWriter* writer, double, double) override {
        if (writer->Write(text_.data(), static_cast<uint32_t>(text_.size())) == 0 || !writer->WriteZeros(zeros_)) {
            op_->SetStatus(kStatusWriteFailed);
            return false;
        }
        return true;
    }

private:
    std::string text_;
    uint64_t zeros_;
    IFsOperation* op_;
    CFsFile file_;
};

}  // namespace

TEST(RecoveryOutputs, VariantsFoldersAndEmptyFiles) {
    TempDir dir;
    RecordingOperation op;
    ContentReaders three = {std::make_shared<TextReader>("one", &op), std::make_shared<TextReader>("two", &op),
                            std::make_shared<TextReader>("three", &op)};
    ASSERT_TRUE(WriteRecoveredOutputs(three, dir.WFile("new/sub/report.doc"), &op));
    EXPECT_EQ(ReadFile(dir.File("new/sub/report.doc")), "one");
    EXPECT_EQ(ReadFile(dir.File("new/sub/report_variant_001.doc")), "two");
    EXPECT_EQ(ReadFile(dir.File("new/sub/report_variant_002.doc")), "three");
    EXPECT_EQ(op.fractions.size(), 3u);

    ContentReaders two = {std::make_shared<TextReader>("a", &op), std::make_shared<TextReader>("b", &op)};
    ASSERT_TRUE(WriteRecoveredOutputs(two, dir.WFile("notes"), &op));
    EXPECT_EQ(ReadFile(dir.File("notes_variant_001")), "b");

    // The recorded times are applied to the output.
    struct stat st{};
    ASSERT_EQ(::stat(dir.File("notes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, static_cast<time_t>((133100000000000000ull - 116444736000000000ull) / 10000000));

    // An empty file leaves no output and still succeeds.
    ContentReaders empty = {std::make_shared<TextReader>("", &op)};
    ASSERT_TRUE(WriteRecoveredOutputs(empty, dir.WFile("zero.txt"), &op));
    EXPECT_NE(::access(dir.File("zero.txt").c_str(), F_OK), 0);

    // A read-only target is replaced.
    WriteFile(dir.File("ro.txt"), "old");
    ::chmod(dir.File("ro.txt").c_str(), 0444);
    ContentReaders one = {std::make_shared<TextReader>("new", &op)};
    ASSERT_TRUE(WriteRecoveredOutputs(one, dir.WFile("ro.txt"), &op));
    EXPECT_EQ(ReadFile(dir.File("ro.txt")), "new");

    EXPECT_FALSE(WriteRecoveredOutputs({}, dir.WFile("none.txt"), &op));
}

TEST(RecoveryOutputs, FailuresRecordTheirStatus) {
    TempDir dir;
    RecordingOperation op;
    WriteFile(dir.File("afile"), "x");
    ContentReaders one = {std::make_shared<TextReader>("data", &op)};
    // The output folder cannot be made: a file stands in its way.
    EXPECT_FALSE(WriteRecoveredOutputs(one, dir.WFile("afile/sub/x.txt"), &op));
    EXPECT_EQ(op.Status(), kStatusFolderNotCreated);
    // The target cannot be created: it is a folder.
    ::mkdir(dir.File("taken").c_str(), 0755);
    op.SetNames(u"", u"");
    EXPECT_FALSE(WriteRecoveredOutputs(one, dir.WFile("taken"), &op));
    EXPECT_EQ(op.Status(), kStatusTargetNotCreated);
}

TEST(RecoveryOutputs, NeverThroughASymbolicLink) {
    // A link under the output's name (the name comes from the volume) must
    // not send the bytes elsewhere, nor make its target writable.
    TempDir dir;
    RecordingOperation op;
    ContentReaders one = {std::make_shared<TextReader>("recovered", &op)};
    ASSERT_EQ(::symlink(dir.File("elsewhere.txt").c_str(), dir.File("dangling.txt").c_str()), 0);
    EXPECT_FALSE(WriteRecoveredOutputs(one, dir.WFile("dangling.txt"), &op));
    EXPECT_EQ(op.Status(), kStatusTargetNotCreated);
    EXPECT_NE(::access(dir.File("elsewhere.txt").c_str(), F_OK), 0);

    WriteFile(dir.File("victim.txt"), "keep");
    ::chmod(dir.File("victim.txt").c_str(), 0444);
    ASSERT_EQ(::symlink(dir.File("victim.txt").c_str(), dir.File("link.txt").c_str()), 0);
    op.SetNames(u"", u"");
    EXPECT_FALSE(WriteRecoveredOutputs(one, dir.WFile("link.txt"), &op));
    EXPECT_EQ(op.Status(), kStatusTargetNotCreated);
    EXPECT_EQ(ReadFile(dir.File("victim.txt")), "keep");
    struct stat st{};
    ASSERT_EQ(::stat(dir.File("victim.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(RecoveryOutputs, TheImageBeingReadIsTheSameDisk) {
    // A volume image: the image itself, by any name, is the disk being read;
    // a file beside it is not.
    TempDir dir;
    WriteFile(dir.File("card.img"), std::string(4096, '\0'));
    WriteFile(dir.File("other.bin"), "x");
    ASSERT_EQ(::link(dir.File("card.img").c_str(), dir.File("hardlink.img").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("card.img").c_str(), dir.File("symlink.img").c_str()), 0);
    platform::posix::VolumeEntry entry;
    entry.imagePath = dir.File("card.img");
    platform::posix::MapVolume(u'I', entry);
    EXPECT_TRUE(platform::IsSameDisk(u"I:\\card.img", dir.WFile("card.img")));
    EXPECT_TRUE(platform::IsSameDisk(u"I:\\card.img", dir.WFile("hardlink.img")));
    EXPECT_TRUE(platform::IsSameDisk(u"I:\\card.img", dir.WFile("symlink.img")));
    EXPECT_FALSE(platform::IsSameDisk(u"I:\\card.img", dir.WFile("other.bin")));
    EXPECT_FALSE(platform::IsSameDisk(u"I:\\card.img", dir.WFile("new.bin")));
    platform::posix::UnmapVolume(u'I');
}

TEST(RecoveryOutputs, AFullDiskIsAWriteFailure) {
    // A file-size limit of 1.5 MiB stands in for a full disk: writes beyond
    // it fail. What stays behind never looks recovered: no output when
    // nothing reached the disk, otherwise one cut to the bytes that did,
    // without the erased file's times.
    TempDir dir;
    RecordingOperation op;
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 3 << 19;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // One write of 2 MiB, refused as a whole.
    auto small = std::make_shared<ChunkReader>(std::string(2 << 20, 'x'), 2u << 20, &op);
    bool smallOk = WriteRecoveredOutputs({small}, dir.WFile("small.bin"), &op);
    int smallStatus = op.Status();
    op.SetNames(u"", u"");
    // Written in runs of 1 MiB: the first arrives, the second does not.
    auto large = std::make_shared<ChunkReader>(std::string(3 << 20, 'y'), 1u << 19, &op);
    bool largeOk = WriteRecoveredOutputs({large}, dir.WFile("large.bin"), &op);
    int largeStatus = op.Status();
    op.SetNames(u"", u"");
    // Data that fits, then zeros to leave as a hole past the limit: the
    // length cannot be set, and that is a write failure too.
    auto holey = std::make_shared<TrailingZerosReader>(std::string(4096, 'z'), 2u << 20, &op);
    bool holeyOk = WriteRecoveredOutputs({holey}, dir.WFile("holey.bin"), &op);
    int holeyStatus = op.Status();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(holeyOk);
    EXPECT_EQ(holeyStatus, kStatusWriteFailed);
    EXPECT_EQ(ReadFile(dir.File("holey.bin")), std::string(4096, 'z'));
    EXPECT_FALSE(smallOk);
    EXPECT_EQ(smallStatus, kStatusWriteFailed);
    EXPECT_NE(::access(dir.File("small.bin").c_str(), F_OK), 0) << "nothing reached the disk";
    EXPECT_FALSE(largeOk);
    EXPECT_EQ(largeStatus, kStatusWriteFailed);
    EXPECT_EQ(ReadFile(dir.File("large.bin")), std::string(1 << 20, 'y'));
    struct stat st{};
    ASSERT_EQ(::stat(dir.File("large.bin").c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, static_cast<time_t>((133100000000000000ull - 116444736000000000ull) / 10000000));
}

TEST(RecoveryOutputs, AFileOfFourGigabytesLessOneByte) {
    // A sparse FAT32 volume of 1,100,000 clusters of 4 KiB holding one erased
    // file of 0xFFFFFFFF bytes: only the boot sector, the table and the root
    // folder are written.
    TempDir dir;
    const uint32_t clusters = 1100000, spc = 8, reserved = 32;
    const uint32_t fatSectors = (clusters + 2) * 4 / 512 + 1;
    const uint64_t total = reserved + fatSectors + uint64_t(clusters) * spc;
    std::vector<uint8_t> head(size_t(reserved + fatSectors + spc) * 512, 0);
    head[0] = 0xEB;
    Put16(head, 0x0B, 512);
    head[0x0D] = spc;
    Put16(head, 0x0E, reserved);
    head[0x10] = 1;
    Put32(head, 0x20, static_cast<uint32_t>(total));
    Put32(head, 0x24, fatSectors);
    Put32(head, 0x2C, 2);
    std::memcpy(&head[0x52], "FAT32   ", 8);
    Put16(head, 0x1FE, 0xAA55);
    Put32(head, size_t(reserved) * 512, 0x0FFFFFF8);
    Put32(head, size_t(reserved) * 512 + 4, 0x0FFFFFFF);
    Put32(head, size_t(reserved) * 512 + 8, 0x0FFFFFFF);  // the root folder, cluster 2
    size_t root = size_t(reserved + fatSectors) * 512;
    std::memcpy(&head[root], "\xE5" "UGE    BIN", 11);
    head[root + 11] = 0x20;
    Put16(head, root + 0x18, (40 << 9) | (1 << 5) | 1);
    Put16(head, root + 0x1A, 100);
    Put32(head, root + 0x1C, 0xFFFFFFFFu);
    {
        std::ofstream out(dir.File("huge.img"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    }
    ASSERT_EQ(::truncate(dir.File("huge.img").c_str(), static_cast<off_t>(total * 512)), 0);

    platform::posix::VolumeEntry entry;
    entry.imagePath = dir.File("huge.img");
    platform::posix::MapVolume(u'H', entry);
    RecordingOperation op;
    CFsGuiFactory factory;
    CPluginSettings settings;
    CDriveInfo drive(u'H', &factory, &op, &settings);
    IFsObject* file = drive.FindObject(u"\\H:\\-UGE.BIN", false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 0xFFFFFFFFull);
    auto properties = drive.FileSystem()->GetFileProperties(file);
    EXPECT_EQ(properties->clusters, 1048576u);
    EXPECT_EQ(properties->damage, 0);

    // Recovered as far as the user lets it run: the output keeps the bytes
    // read so far, cut there, not at the whole recorded length it was given
    // beforehand, and not with the erased file's time: nothing that looks
    // recovered.
    op.stopAt = 0.01;
    EXPECT_EQ(drive.Recover(u"\\H:\\-UGE.BIN", dir.WFile("huge.bin")), wfx::FS_FILE_USERABORT);
    struct stat st{};
    ASSERT_EQ(::stat(dir.File("huge.bin").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_LT(static_cast<uint64_t>(st.st_size), 0xFFFFFFFFull / 10);
    EXPECT_EQ(st.st_size % 4096, 0);
    EXPECT_GT(st.st_mtime, static_cast<time_t>(1700000000)) << "the time it was written at";
    platform::posix::UnmapVolume(u'H');
}

TEST(BadSectors, ReadAsZerosInARecoveryAndInAFolder) {
    FatBuilder b(300, 1);
    // An erased file over clusters 100-102; the sector of 101 cannot be read.
    for (uint32_t c = 100; c <= 102; ++c) b.Mark(c);
    b.RootEntry("\xE5" "HREE   BIN", 0x20, 100, 3 * 512);
    // An existing folder over clusters 50 and 51: 14 erased entries after
    // its dot entries in 50, 16 more in 51, whose sector cannot be read.
    b.RootEntry("DATA       ", 0x10, 50, 0);
    b.Chain({50, 51});
    auto put = [&](size_t at, const char* name11, uint8_t attributes) {
        std::memcpy(&b.bytes[at], name11, 11);
        b.bytes[at + 11] = attributes;
    };
    put(b.ClusterOffset(50), ".          ", 0x10);
    put(b.ClusterOffset(50) + 32, "..         ", 0x10);
    char name[16];
    for (uint32_t i = 0; i < 30; ++i) {
        std::snprintf(name, sizeof(name), "\xE5" "ILE%02u  TXT", i);
        put(b.ClusterOffset(i < 14 ? 50 : 51) + (i < 14 ? 64 + i * 32 : (i - 14) * 32), name, 0x20);
    }
    MemoryMedia media(b.bytes);
    media.badSectors = {b.ClusterOffset(101) / 512, b.ClusterOffset(51) / 512};
    RecordingOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_TRUE(fs.Scan());

    IFsObject* folder = fs.FindByPath(u"D:\\DATA");
    ASSERT_NE(folder, nullptr);
    size_t children = 0;
    for (IFsObject* c = folder->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) ++children;
    // The unreadable cluster reads as zeros, which end the folder.
    EXPECT_EQ(children, 14u);
    EXPECT_NE(fs.FindByPath(u"D:\\DATA\\-ILE13.TXT"), nullptr);

    IFsObject* file = fs.FindByPath(u"D:\\-HREE.BIN");
    ASSERT_NE(file, nullptr);
    fs.GetOptions()[kOptionSmartRead] = 0;
    auto readers = fs.GetContentReaders(file);
    ASSERT_EQ(readers.size(), 1u);
    RecordingWriter writer;
    EXPECT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0));
    EXPECT_EQ(writer.bytes, b.Expected({100, 0, 102}, 3 * 512));
    EXPECT_EQ(op.Status(), kStatusNone);
}

TEST(LocalNames, FittedNamesCutAtCharacterBoundaries) {
    auto times = [](const char16_t* unit, size_t n) {
        WString s;
        for (size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    using paths::NameUnits;
    const WString cyrillic = times(u"Д", 251) + u".txt";  // 255 UTF-16 units, 506 bytes
    const WString cjk = times(u"漢", 251) + u".txt";      // 255 UTF-16 units, 757 bytes
    const WString smiles = times(u"\U0001F600", 130) + u".txt";
    const struct {
        WString name;
        size_t limit;
        NameUnits units;
        uint32_t n;
        bool folder;
        WString expected;
    } kCases[] = {
        {u"short.txt", 255, NameUnits::kUtf8, 0, false, u"short.txt"},
        {cyrillic, 255, NameUnits::kUtf16, 0, false, cyrillic},
        {cyrillic, 255, NameUnits::kUtf8, 0, false, times(u"Д", 125) + u".txt"},
        {cyrillic, 255, NameUnits::kUtf8, 2, false, times(u"Д", 123) + u" (2).txt"},
        {cjk, 255, NameUnits::kUtf8, 0, false, times(u"漢", 83) + u".txt"},
        {cjk, 255, NameUnits::kUtf8, 12, false, times(u"漢", 82) + u" (12).txt"},
        // A surrogate pair is one character: 4 bytes, 2 units, never split.
        {smiles, 255, NameUnits::kUtf8, 0, false, times(u"\U0001F600", 62) + u".txt"},
        {smiles, 255, NameUnits::kUtf16, 0, false, times(u"\U0001F600", 125) + u".txt"},
        {smiles, 254, NameUnits::kUtf16, 1, false, times(u"\U0001F600", 123) + u" (1).txt"},
        // A folder keeps no extension; the suffix goes at its end.
        {times(u"Ж", 200) + u".d", 255, NameUnits::kUtf8, 0, true, times(u"Ж", 127)},
        {times(u"Ж", 200) + u".d", 255, NameUnits::kUtf8, 3, true, times(u"Ж", 125) + u" (3)"},
        // What follows a dot far into the name is no extension to keep.
        {times(u"a", 250) + u"." + times(u"b", 30), 255, NameUnits::kUtf16, 0, false,
         times(u"a", 250) + u"." + times(u"b", 4)},
        // Spaces and dots where the cut falls go.
        {times(u"ab. ", 100) + u".txt", 255, NameUnits::kUtf16, 0, false, times(u"ab. ", 62) + u"ab.txt"},
        // Too little room for one character with its suffix.
        {u"Дом.txt", 1, NameUnits::kUtf8, 0, false, u""},
        {u"Дом.txt", 4, NameUnits::kUtf8, 1, false, u""},
    };
    for (const auto& c : kCases) {
        const WString got = paths::FittedName(c.name, c.limit, c.units, c.n, c.folder);
        EXPECT_EQ(text::ToUtf8(got), text::ToUtf8(c.expected)) << text::ToUtf8(c.name) << " " << c.limit;
        EXPECT_LE(paths::UnitLength(got, c.units), c.limit);
    }
    EXPECT_EQ(paths::UnitLength(cyrillic, NameUnits::kUtf8), 506u);
    EXPECT_EQ(paths::UnitLength(cjk, NameUnits::kUtf8), 757u);
    EXPECT_EQ(paths::UnitLength(WString(1, u'\xD800'), NameUnits::kUtf8), 3u);
}

TEST(RecoveryOutputs, NamesTooLongAreShortenedAndKeptApart) {
    // Names of 255 UTF-16 units, as Windows keeps them, are 510 (Cyrillic)
    // and 765 (CJK) bytes in UTF-8: more than the 255 a Linux name holds.
    auto times = [](const char* unit, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    TempDir dir;
    RecordingOperation op;
    const std::string folder = times("Ж", 255);
    const std::string shortFolder = times("Ж", 127);
    const struct {
        std::string name;
        std::string written;
    } kCases[] = {
        {times("Д", 251) + ".txt", times("Д", 125) + ".txt"},
        // Another long name that starts the same way is kept apart.
        {times("Д", 250) + "Ы.txt", times("Д", 123) + " (1).txt"},
        {times("漢", 251) + ".txt", times("漢", 83) + ".txt"},
        {times("漢", 255), times("漢", 85)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.written);
        ContentReaders one = {std::make_shared<TextReader>(c.written, &op)};
        ASSERT_TRUE(WriteRecoveredOutputs(one, dir.WFile(folder + "/" + c.name), &op));
        // The long folder went into one shortened folder for every file.
        EXPECT_EQ(ReadFile(dir.File(shortFolder + "/" + c.written)), c.written);
    }
    // A file already under the shortened name is not replaced.
    WriteFile(dir.File(times("Д", 125) + ".txt"), "mine too");
    ContentReaders again = {std::make_shared<TextReader>("again", &op)};
    ASSERT_TRUE(WriteRecoveredOutputs(again, dir.WFile(times("Д", 251) + ".txt"), &op));
    EXPECT_EQ(ReadFile(dir.File(times("Д", 125) + ".txt")), "mine too");
    EXPECT_EQ(ReadFile(dir.File(times("Д", 123) + " (1).txt")), "again");

    // Deep enough that the path, not the name, is too long: the name is cut
    // to what the path leaves (PATH_MAX with its terminating zero).
    std::string deep = dir.path();
    while (deep.size() + 201 < 4050) deep += "/" + std::string(200, 'f');
    const std::string name = std::string(300 - 4, 'n') + ".bin";
    ContentReaders deepOne = {std::make_shared<TextReader>("deep", &op)};
    ASSERT_TRUE(WriteRecoveredOutputs(deepOne, text::FromUtf8(deep + "/" + name), &op));
    const std::string fitted = deep + "/" + std::string(4095 - deep.size() - 1 - 4, 'n') + ".bin";
    EXPECT_EQ(fitted.size(), 4095u);
    EXPECT_EQ(ReadFile(fitted), "deep");
}
