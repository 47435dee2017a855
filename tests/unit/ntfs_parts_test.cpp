// The NTFS scanner's pure parts: run-list decoding, record checks and
// fixups, the attribute walk, attribute-list entries and the readers, over
// records built in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "base/le.h"
#include "ntfs/ntfs_attributes.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A FILE record of `size` bytes (a multiple of 512) with its update sequence
// array at 0x30, one entry per 512 bytes, and the attributes appended by
// Add(); Seal() writes the end marker, bytes in use and the sequence words.
class RecordBuilder {
public:
    // Offsets follow the FILE record header: 0x04 holds where the update sequence array starts,
    // 0x06 its entry count, 0x14 the first attribute, 0x1C the bytes allocated. Bit 0 of `flags`
    // marks a record in use, so tests of erased files pass 0x00.
    explicit RecordBuilder(uint32_t size = 1024, uint16_t flags = 0x01) : bytes(size, 0) {
        std::memcpy(bytes.data(), "FILE", 4);
        entries = size / 512 + 1;
        Put16(bytes, 0x04, 0x30);
        Put16(bytes, 0x06, entries);
        Put16(bytes, 0x10, 3);
        // The first attribute starts at the next multiple of 8 after the sequence array. For 1024
        // bytes there are 3 entries, so 0x30 + 6 rounds up to 0x38; for 4096 bytes there are 9, so
        // 0x30 + 18 rounds up to 0x48.
        first = (0x30 + 2 * entries + 7) & ~7u;
        Put16(bytes, 0x14, first);
        Put16(bytes, 0x16, flags);
        Put32(bytes, 0x1C, size);
        at = first;
    }

    // An attribute with its common header; `body` follows the 16-byte header.
    RecordBuilder& Add(uint32_t type, bool nonResident, const std::vector<uint8_t>& body, uint16_t id = 0,
                       int forcedLength = -1) {
        // Lengths are padded to 8 bytes, which keeps `at` aligned for the next attribute: a body
        // of 10 bytes gives 16 + 10 = 26, stored as 32. The caller keeps all attributes and the
        // 8-byte end marker within the record size.
        uint32_t length = static_cast<uint32_t>((16 + body.size() + 7) & ~size_t(7));
        Put32(bytes, at, type);
        Put32(bytes, at + 4, forcedLength >= 0 ? static_cast<uint32_t>(forcedLength) : length);
        bytes[at + 8] = nonResident ? 1 : 0;
        Put16(bytes, at + 0x0E, id);
        if (!body.empty()) std::memcpy(bytes.data() + at + 16, body.data(), body.size());
        at += length;
        return *this;
    }
    // A resident attribute holding `value`.
    RecordBuilder& Resident(uint32_t type, const std::vector<uint8_t>& value, uint16_t id = 0) {
        // The 8 bytes before the value finish the resident header: value length at 0x10 of the
        // attribute and value offset at 0x14. That offset is 0x18, the 16-byte common header plus
        // these 8.
        std::vector<uint8_t> body(8 + value.size(), 0);
        Put32(body, 0, static_cast<uint32_t>(value.size()));
        Put16(body, 4, 0x18);
        if (!value.empty()) std::memcpy(body.data() + 8, value.data(), value.size());
        return Add(type, false, body, id);
    }
    // A non-resident unnamed $DATA with the given run list.
    RecordBuilder& NonResident(uint32_t type, uint64_t dataSize, const std::vector<uint8_t>& runs,
                               uint16_t compressionUnit = 0, uint64_t compressedSize = 0) {
        // A compressed attribute has one more 8-byte field, the compressed size at 0x40, so its
        // run list starts at 0x48 instead of 0x40.
        size_t header = compressionUnit != 0 ? 0x48 : 0x40;
        std::vector<uint8_t> body(header - 16 + runs.size(), 0);
        // Offsets are written as attribute offset minus 16 because Add() puts the body behind the
        // 16-byte common header.
        Put16(body, 0x20 - 16, static_cast<uint32_t>(header));
        Put16(body, 0x22 - 16, compressionUnit);
        Put32(body, 0x30 - 16, static_cast<uint32_t>(dataSize));
        Put32(body, 0x34 - 16, static_cast<uint32_t>(dataSize >> 32));
        if (compressionUnit != 0) Put32(body, 0x40 - 16, static_cast<uint32_t>(compressedSize));
        std::memcpy(body.data() + header - 16, runs.data(), runs.size());
        return Add(type, true, body);
    }
    std::vector<uint8_t>& Seal(uint16_t usn = 0x0007) {
        // Bytes in use count the end marker and the 4 bytes after it, hence at + 8. Call this
        // after the last Add(), since a later attribute would overwrite the marker.
        Put32(bytes, at, 0xFFFFFFFF);
        Put32(bytes, 0x18, at + 8);
        Put16(bytes, 0x30, usn);
        // Entry 0 is the sequence number itself, so the saved words start at entry 1. They are
        // made-up values, 0xA001, 0xA002 and so on, not the bytes that stood at the sector ends. A
        // test can thus recognise a restored word, but an attribute lying across a sector's last
        // two bytes would lose them.
        for (uint32_t i = 1; i < entries; ++i) {
            size_t end = size_t(i) * 512 - 2;
            Put16(bytes, 0x30 + 2 * i, 0xA000 + i);  // the saved words
            Put16(bytes, end, usn);
        }
        return bytes;
    }

    std::vector<uint8_t> bytes;
    // Sequence array entries: the number itself plus one saved word per 512 bytes.
    uint32_t entries;
    uint32_t first;
    // Offset where the next attribute, or the end marker, goes.
    uint32_t at;
};

std::vector<uint8_t> FileNameValue(const std::u16string& name, uint32_t parent, uint16_t parentSequence,
                                   uint8_t nameSpace = 1) {
    // The fixed part of a $FILE_NAME value ends at 0x42, where the UTF-16 name begins. The length
    // byte at 0x40 counts characters, not bytes, so names are limited to 255. Bytes 4 and 5, the
    // upper part of the parent record number, stay zero.
    std::vector<uint8_t> v(0x42 + 2 * name.size(), 0);
    Put32(v, 0x00, parent);
    Put16(v, 0x06, parentSequence);
    v[0x40] = static_cast<uint8_t>(name.size());
    v[0x41] = nameSpace;
    for (size_t i = 0; i < name.size(); ++i) Put16(v, 0x42 + 2 * i, name[i]);
    return v;
}

// Collects what a walk hands over.
class Recorder : public CAttributeReader {
public:
    explicit Recorder(uint32_t record = 40) : CAttributeReader(record) {}
    bool OnAttribute(const NtfsAttribute& a) override {
        // The type is noted before the verdict, so the attribute that makes the walk fail is in
        // the list too. With `failOn` at 0 no attribute fails.
        types.push_back(a.type);
        return !failOn || a.type != failOn;
    }
    std::vector<uint32_t> types;
    uint32_t failOn = 0;
};

// Gives the runs as "first:length" in hex, separated by spaces, so a whole list compares as one
// string. A start of UINT64_MAX, the mark of a run outside every volume, prints as "out"; a sparse
// run prints with start 0.
std::string RunsText(const DataRuns& runs) {
    std::string out;
    for (const DataRun& r : runs) {
        if (!out.empty()) out += ' ';
        char buf[64];
        if (r.firstCluster == UINT64_MAX) {
            snprintf(buf, sizeof(buf), "out:%x", r.length);
        } else {
            snprintf(buf, sizeof(buf), "%llx:%x", static_cast<unsigned long long>(r.firstCluster), r.length);
        }
        out += buf;
    }
    return out;
}

}  // namespace

// The field reader under the run lists: a read past the end gives 0 and is
// remembered, so whatever follows it fails too.
TEST(LittleEndianCursor, AShortReadIsSeenAndStaysSeen) {
    const uint8_t bytes[] = {0x34, 0x12, 0xFE, 0xFF, 0x01};
    le::Cursor cursor(bytes, sizeof(bytes));
    EXPECT_EQ(cursor.U16(), 0x1234u);
    EXPECT_EQ(cursor.Signed(2), -2);
    EXPECT_FALSE(cursor.Failed());
    EXPECT_EQ(cursor.U16(), 0u) << "one byte is left";
    EXPECT_TRUE(cursor.Failed());
    EXPECT_EQ(cursor.U8(), 0u) << "the byte that was left is not read after a failure";
    // A failure uses up the cursor: the fifth byte was never read, yet nothing remains.
    EXPECT_EQ(cursor.Remaining(), 0u);
    // Starting offsets count from the beginning of the buffer. Offset 3 is the byte 0xFF, which
    // sign-extends to -1; from offset 4 only one byte is left, too few for nine.
    EXPECT_EQ(le::Cursor(bytes, sizeof(bytes), 3).Signed(1), -1);
    EXPECT_EQ(le::Cursor(bytes, sizeof(bytes), 4).Unsigned(9), 0u);
    EXPECT_TRUE(le::Cursor(bytes, sizeof(bytes), 6).Failed()) << "an offset past the end";
    EXPECT_TRUE(le::Cursor(nullptr, 8).Remaining() == 0);
}

// In a run header the low nibble is the number of length bytes, the high nibble the number of
// offset bytes. Offsets are signed and relative to the previous run's start: 0x100 followed by
// 0xF0 (-16) gives 0xF0. An impossible header discards even the runs before it, while a list cut
// short keeps them. A run landing on cluster 0 counts as outside, because start 0 already means
// sparse.
TEST(NtfsRuns, Decoding) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        const char* runs;
    } kCases[] = {
        {"one run", {0x21, 0x18, 0x34, 0x06, 0x00}, true, "634:18"},
        {"then a sparse run", {0x11, 0x30, 0x20, 0x01, 0x10, 0x00}, true, "20:30 0:10"},
        {"negative offset", {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x00}, true, "100:10 f0:8"},
        {"header 0x91 empties the list", {0x11, 0x30, 0x20, 0x91, 0x01, 0x00}, false, ""},
        {"header 0x19", {0x19, 0x01, 0x00}, false, ""},
        {"empty list", {0x00}, false, ""},
        {"no bytes", {}, false, ""},
        {"header announces more than is left", {0x11, 0x30, 0x20, 0x33, 0x01, 0x02}, true, "20:30"},
        {"ends without a 0 header", {0x11, 0x05, 0x40}, true, "40:5"},
        {"offset below cluster 0", {0x11, 0x05, 0x10, 0x11, 0x05, 0xE0, 0x00}, true, "10:5 out:5"},
        {"offset back to cluster 0", {0x11, 0x05, 0x10, 0x11, 0x05, 0xF0, 0x00}, true, "10:5 out:5"},
        {"8-byte offset that wraps",
         {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0x7F, 0x00},
         true, "7fffffffffffffff:1 out:1"},
        {"length wider than 32 bits is held at the most 32 bits give",
         {0x15, 0x05, 0x00, 0x00, 0x00, 0x01, 0x07, 0x11, 0x02, 0x01, 0x00}, true, "7:ffffffff 8:2"},
    };
    // The runs are compared for failing cases as well: a refused list must leave `runs` empty.
    for (const auto& c : kCases) {
        DataRuns runs;
        EXPECT_EQ(ntfsruns::DecodeRuns(c.bytes.data(), c.bytes.size(), runs), c.ok) << c.what;
        EXPECT_EQ(RunsText(runs), c.runs) << c.what;
    }
}

TEST(NtfsRuns, ClustersOutsideTheVolumeAreNeverVisited) {
    // With a volume of 100 clusters these are a run fully inside, a sparse run, a run of which
    // only 95 to 99 fit, and a run outside.
    DataRuns runs = {{10, 5}, {0, 100}, {95, 10}, {UINT64_MAX, 0xFFFFFFFF}};
    EXPECT_EQ(ntfsruns::ClustersInsideVolume(runs[0], 100), 5u);
    EXPECT_EQ(ntfsruns::ClustersInsideVolume(runs[1], 100), 0u);
    EXPECT_EQ(ntfsruns::ClustersInsideVolume(runs[2], 100), 5u);
    EXPECT_EQ(ntfsruns::ClustersInsideVolume(runs[3], 100), 0u);
    std::vector<uint64_t> seen;
    // The third argument caps the visits. The first and third runs give 5 each, the sparse run
    // none, and the last run, 0xFFFFFFFF clusters long, supplies the other 20. Its clusters reach
    // the callback as UINT64_MAX, not wrapped round to low cluster numbers.
    uint64_t n = ntfsruns::ForEachCluster(runs, 100, 30, [&](uint64_t c) { seen.push_back(c); });
    EXPECT_EQ(n, 30u);
    ASSERT_EQ(seen.size(), 30u);
    EXPECT_EQ(seen[0], 10u);
    EXPECT_EQ(seen[5], 95u);
    EXPECT_EQ(seen[9], 99u);
    EXPECT_EQ(seen[10], UINT64_MAX);
}

TEST(NtfsRecord, ChecksAndFixups) {
    enum Patch { kNone, kNotFile, kFirstAttrOut, kInUseOut, kAllocatedOut, kUsaOut, kUsaTooFew, kUsaTooMany,
                 kBase, kTorn, kAlreadyFixed };
    const struct {
        const char* what;
        uint32_t size;
        Patch patch;
        uint32_t expectedBase;
        bool ok;
    } kCases[] = {
        {"1024-byte record", 1024, kNone, 0, true},
        {"4096-byte record: nine entries, 512-byte strides", 4096, kNone, 0, true},
        {"not FILE", 1024, kNotFile, 0, false},
        {"first attribute beyond the record", 1024, kFirstAttrOut, 0, false},
        {"bytes in use beyond the record", 1024, kInUseOut, 0, false},
        {"bytes allocated beyond the record", 1024, kAllocatedOut, 0, false},
        {"update sequence array past the end", 1024, kUsaOut, 0, false},
        {"one entry too few", 1024, kUsaTooFew, 0, false},
        {"one entry too many", 1024, kUsaTooMany, 0, false},
        {"extension record where a base record is expected", 1024, kBase, 0, false},
        {"extension record of the expected base", 1024, kBase, 77, true},
        {"torn write: a word neither the number nor the saved one", 4096, kTorn, 0, false},
        {"words that already hold the saved values", 1024, kAlreadyFixed, 0, true},
    };
    for (const auto& c : kCases) {
        RecordBuilder b(c.size);
        b.Resident(0x10, std::vector<uint8_t>(0x48, 0));
        // A copy is patched, so `b.entries` still gives the true count for the checks below.
        std::vector<uint8_t> r = b.Seal();
        switch (c.patch) {
            case kNone: break;
            case kNotFile: r[0] = 'B'; break;
            case kFirstAttrOut: Put16(r, 0x14, c.size); break;
            case kInUseOut: Put32(r, 0x18, c.size + 8); break;
            case kAllocatedOut: Put32(r, 0x1C, c.size + 8); break;
            // Only the array's first entry fits in the last two bytes of the record.
            case kUsaOut: Put16(r, 0x04, c.size - 2); break;
            case kUsaTooFew: Put16(r, 0x06, b.entries - 1); break;
            case kUsaTooMany: Put16(r, 0x06, b.entries + 1); break;
            case kBase: Put32(r, 0x20, 77); break;
            // The end of the third sector should hold the sequence number 7; 0x1234 is neither
            // that nor the saved 0xA003.
            case kTorn: Put16(r, 3 * 512 - 2, 0x1234); break;
            case kAlreadyFixed:
                for (uint32_t i = 1; i < b.entries; ++i) Put16(r, i * 512 - 2, 0xA000 + i);
                break;
        }
        EXPECT_EQ(ntfsrecord::PrepareRecord(r.data(), c.size, c.expectedBase), c.ok) << c.what;
        if (c.ok) {
            // PrepareRecord works in place: after success every sector end holds its saved word
            // again, low byte first.
            for (uint32_t i = 1; i < b.entries; ++i) {
                EXPECT_EQ(r[i * 512 - 2] | r[i * 512 - 1] << 8, 0xA000 + int(i)) << c.what << " word " << i;
            }
        }
    }
}

// Bad lengths and a short bytes-in-use field end the walk quietly with success, keeping the
// attributes already handed over. Only a reader returning false makes the walk itself fail.
TEST(NtfsRecord, WalkEndsAtEveryBoundary) {
    const std::vector<uint8_t> small(0x20, 0);
    const struct {
        const char* what;
        int patch;  // 0 none, 1 second attribute length 0, 2 length past bytes in use, 3 length 8,
                    // 4 bytes in use cut inside the second attribute, 5 reader fails on 0x30
        bool ok;
        std::vector<uint32_t> types;
    } kCases[] = {
        {"end marker", 0, true, {0x10, 0x30, 0x80}},
        {"length 0 ends the walk, keeping what came before", 1, true, {0x10}},
        {"length past bytes in use ends it", 2, true, {0x10}},
        {"length below a header ends it", 3, true, {0x10}},
        {"bytes in use reached", 4, true, {0x10}},
        {"a failing reader fails the walk", 5, false, {0x10, 0x30}},
    };
    for (const auto& c : kCases) {
        RecordBuilder b(1024);
        b.Resident(0x10, small);
        // Offset of the 0x30 attribute, taken before it is added, so the patches below can reach
        // its length field at + 4.
        const uint32_t second = b.at;
        b.Resident(0x30, FileNameValue(u"a.txt", 5, 5));
        b.Resident(0x80, small);
        std::vector<uint8_t> r = b.Seal();
        if (c.patch == 1) Put32(r, second + 4, 0);
        if (c.patch == 2) Put32(r, second + 4, 1000);
        if (c.patch == 3) Put32(r, second + 4, 8);
        // Type and length of the second attribute still lie inside the bytes in use, but its body
        // does not, so it must not be handed over.
        if (c.patch == 4) Put32(r, 0x18, second + 8);
        // The patched records still pass here: attribute lengths are left to the walk.
        ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0)) << c.what;
        Recorder reader;
        if (c.patch == 5) reader.failOn = 0x30;
        EXPECT_EQ(ntfsrecord::WalkAttributes(r.data(), 1024, reader, {}, nullptr), c.ok) << c.what;
        EXPECT_EQ(reader.types, c.types) << c.what;
    }
}

TEST(NtfsRecord, WalkWithAFilterAndTheFirstList) {
    RecordBuilder b(1024);
    b.Resident(0x10, std::vector<uint8_t>(0x20, 0), 0);
    b.Resident(0x20, std::vector<uint8_t>(0x20, 0), 1);
    b.Resident(0x30, FileNameValue(u"x", 5, 5), 2);
    b.Resident(0x20, std::vector<uint8_t>(0x20, 0), 3);
    b.Resident(0x80, {}, 4);
    std::vector<uint8_t> r = b.Seal();
    ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0));
    Recorder all;
    NtfsAttribute list;
    EXPECT_TRUE(ntfsrecord::WalkAttributes(r.data(), 1024, all, {}, &list));
    EXPECT_EQ(all.types, (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x20, 0x80}));
    // Of the two 0x20 attributes, with ids 1 and 3, the first is returned.
    EXPECT_EQ(list.id, 1);
    // An attribute passes when both type and id match an entry. The entry for 0x80 with id 7
    // matches nothing and does no harm, and the 0x20 attributes are left out although they are
    // present.
    std::vector<AttributeListEntry> wanted = {{0x30, 9, 2}, {0x80, 9, 4}, {0x80, 9, 7}};
    ntfsrecord::AttributeFilter filter;
    // The filter only points at the vector, so `wanted` has to outlive the walk.
    filter.wanted = &wanted;
    Recorder some;
    EXPECT_TRUE(ntfsrecord::WalkAttributes(r.data(), 1024, some, filter, nullptr));
    EXPECT_EQ(some.types, (std::vector<uint32_t>{0x30, 0x80}));
}

TEST(NtfsRecord, AttributeListEntries) {
    auto entry = [](uint32_t type, uint16_t length, uint32_t record, uint16_t id) {
        // At least 0x20 bytes are allocated so that the id at 0x18 fits whatever length is stored.
        // An entry of stored length 0 keeps its 0x20 bytes, which puts the entry for record 43
        // behind it, where a walk must not get.
        std::vector<uint8_t> e(length < 0x20 ? 0x20 : length, 0);
        Put32(e, 0, type);
        Put16(e, 4, length);
        Put32(e, 0x10, record);
        Put16(e, 0x18, id);
        e.resize(length == 0 ? 0x20 : length);
        return e;
    };
    std::vector<uint8_t> list;
    for (auto& e : {entry(0x10, 0x20, 40, 0), entry(0x30, 0x20, 40, 2), entry(0x80, 0x28, 41, 0),
                    entry(0x80, 0, 42, 0), entry(0x80, 0x20, 43, 0)}) {
        list.insert(list.end(), e.begin(), e.end());
    }
    std::vector<AttributeListEntry> got = ntfsrecord::ListEntries(list.data(), list.size());
    ASSERT_EQ(got.size(), 2u) << "0x10 passed over, the entry of length 0 ends the walk";
    EXPECT_EQ(got[0].type, 0x30u);
    EXPECT_EQ(got[0].id, 2);
    EXPECT_EQ(got[1].record, 41u);
    // An entry running past the end ends the walk too.
    std::vector<uint8_t> cut = entry(0x30, 0x40, 40, 2);
    // The entry still claims 0x40 bytes, but only 0x30 are there.
    cut.resize(0x30);
    EXPECT_TRUE(ntfsrecord::ListEntries(cut.data(), cut.size()).empty());
}

TEST(NtfsAttributes, FileNamesVolumeAndData) {
    // Namespace 2 is the short DOS name; it yields an empty string so that it is not taken as the
    // file's name.
    const struct {
        uint8_t nameSpace;
        const char16_t* expected;
    } kNames[] = {{0, u"posix"}, {1, u"posix"}, {2, u""}, {3, u"posix"}};
    for (const auto& c : kNames) {
        std::vector<uint8_t> v = FileNameValue(u"posix", 5, 5, c.nameSpace);
        EXPECT_EQ(ntfsattr::FileName(v.data(), static_cast<uint32_t>(v.size())), c.expected) << int(c.nameSpace);
    }
    std::vector<uint8_t> shortValue = FileNameValue(u"longer name", 5, 5);
    // 0x48 bytes leave room for 3 characters after 0x42, while the length byte says 11.
    EXPECT_EQ(ntfsattr::FileName(shortValue.data(), 0x48), u"") << "a name running past its value";
    std::vector<uint8_t> parent = FileNameValue(u"x", 0x12345678, 0xBEEF);
    Put16(parent, 4, 0x9999);  // bits 32-47 of the record number: not used
    EXPECT_EQ(ntfsattr::ParentRecord(parent.data(), static_cast<uint32_t>(parent.size())), 0x12345678u);
    EXPECT_EQ(ntfsattr::ParentSequence(parent.data(), static_cast<uint32_t>(parent.size())), 0xBEEF);

    std::vector<uint8_t> label = {'V', 0, 'o', 0, 'l', 0};
    // The version sits in bytes 8 and 9 of the $VOLUME_INFORMATION value, major first.
    std::vector<uint8_t> info(12, 0);
    info[8] = 3;
    info[9] = 1;
    RecordBuilder v(1024);
    v.Resident(0x30, FileNameValue(u"$Volume", 5, 5)).Resident(0x60, label).Resident(0x70, info);
    std::vector<uint8_t> r = v.Seal();
    ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0));
    CVolumeAttributeReader volume(3);
    ASSERT_TRUE(ntfsrecord::WalkAttributes(r.data(), 1024, volume, {}, nullptr));
    EXPECT_EQ(volume.fileName, u"$Volume");
    EXPECT_EQ(volume.label, u"Vol");
    EXPECT_EQ(volume.majorVersion, 3);
    EXPECT_EQ(volume.minorVersion, 1);

    RecordBuilder empty(1024);
    empty.Resident(0x60, {});
    r = empty.Seal();
    ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0));
    CVolumeAttributeReader noLabel(3);
    ntfsrecord::WalkAttributes(r.data(), 1024, noLabel, {}, nullptr);
    EXPECT_EQ(noLabel.label, u"");

    RecordBuilder compressed(1024, 0x00);
    // The unit field is a power of two: 4 means units of 16 clusters.
    compressed.NonResident(0x80, 100000, {0x11, 0x10, 0x40, 0x00}, 4, 40960);
    r = compressed.Seal();
    ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0));
    NtfsDataInfo info1;
    // The reader fills the NtfsDataInfo it was given, so the results are read from there after the
    // walk.
    CReadDataAttributeReader data(40, info1);
    ntfsrecord::WalkAttributes(r.data(), 1024, data, {}, nullptr);
    EXPECT_TRUE(info1.found);
    EXPECT_FALSE(info1.resident);
    EXPECT_EQ(info1.compressionUnit, 4);
    EXPECT_EQ(info1.compressedSize, 40960u);
    EXPECT_EQ(RunsText(info1.runs), "40:10");

    RecordBuilder plain(1024, 0x00);
    plain.NonResident(0x80, 100000, {0x11, 0x10, 0x40, 0x00});
    r = plain.Seal();
    ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0));
    NtfsDataInfo info2;
    CReadDataAttributeReader data2(40, info2);
    ntfsrecord::WalkAttributes(r.data(), 1024, data2, {}, nullptr);
    EXPECT_EQ(info2.compressionUnit, 0);
    // Without compression the run list starts at 0x40, where a compressed attribute has its
    // compressed size. The 0 shows that run bytes are not taken for a size.
    EXPECT_EQ(info2.compressedSize, 0u);

    RecordBuilder resident(1024, 0x00);
    resident.Resident(0x80, {'h', 'i'});
    r = resident.Seal();
    ASSERT_TRUE(ntfsrecord::PrepareRecord(r.data(), 1024, 0));
    NtfsDataInfo info3;
    CReadDataAttributeReader data3(40, info3);
    ntfsrecord::WalkAttributes(r.data(), 1024, data3, {}, nullptr);
    EXPECT_TRUE(info3.resident);
    // A resident file has no runs; its content is copied out of the record.
    EXPECT_EQ(info3.residentBytes, (std::vector<uint8_t>{'h', 'i'}));
}
