// Files found by content: real files made by the real tools (see
// tests/fixtures/make_carve_samples.sh) placed inside free space, measured to
// the byte; cut files; and sizes that point anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "carve/carve.h"

namespace {

using carve::Family;
using carve::Status;

struct Sample {
    std::string name;
    std::string family;
    std::string extension;
    std::string time;  // seconds since 1970, or "-"
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> list;
        std::ifstream manifest(std::string(KESTROVA_CARVE_SAMPLES) + "/samples.tsv");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Sample s;
            std::getline(fields, s.name, '\t');
            std::getline(fields, s.family, '\t');
            std::getline(fields, s.extension, '\t');
            std::getline(fields, s.time, '\t');
            s.bytes = ReadFile(std::string(KESTROVA_CARVE_SAMPLES) + "/" + s.name);
            list.push_back(std::move(s));
        }
        return list;
    }();
    return samples;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// A source that counts what it is asked for, to catch a read at or past the limit.
class WatchedSource : public carve::ByteSource {
public:
    WatchedSource(const uint8_t* data, size_t size) : inner_(data, size) {}
    size_t Read(uint64_t offset, void* buffer, size_t size) override {
        if (size > 0) furthest_ = std::max<uint64_t>(furthest_, offset + size);
        return inner_.Read(offset, buffer, size);
    }
    uint64_t furthest_ = 0;

private:
    carve::MemorySource inner_;
};

carve::Measured MeasureAt(const std::vector<uint8_t>& space, size_t offset, uint64_t limit, Family* family = nullptr) {
    const uint8_t* start = space.data() + offset;
    const size_t available = space.size() - offset;
    const Family found = carve::Identify(start, std::min(available, carve::kIdentifyBytes));
    if (family) *family = found;
    if (found == Family::None) return carve::Measured{};
    WatchedSource source(start, available);
    const carve::Measured m = carve::Measure(found, source, limit);
    EXPECT_LE(source.furthest_, limit);
    EXPECT_LE(m.size, limit);
    return m;
}

TEST(CarveSamples, ManifestListsTheSamples) {
    ASSERT_GE(Samples().size(), 30u) << "samples not unpacked into " << KESTROVA_CARVE_SAMPLES;
    for (const Sample& s : Samples()) EXPECT_FALSE(s.bytes.empty()) << s.name;
}

// Each sample inside free space: after some random bytes, and followed by
// random bytes or by a copy of itself (the next file starting right behind).
TEST(CarveSamples, EachIsFoundAndMeasuredToTheByte) {
    for (const Sample& s : Samples()) {
        for (int tail = 0; tail < 2; ++tail) {
            // Two bare MPEG audio streams of one shape, back to back, are
            // one stream: nothing in the frames says where the first ended.
            if (tail && s.name == "bare.mp3") continue;
            SCOPED_TRACE(s.name + (tail ? " followed by itself" : " followed by random bytes"));
            std::vector<uint8_t> space = RandomBytes(4096, 7);
            const size_t offset = space.size();
            space.insert(space.end(), s.bytes.begin(), s.bytes.end());
            if (tail) space.insert(space.end(), s.bytes.begin(), s.bytes.end());
            const std::vector<uint8_t> after = RandomBytes(8192, 11);
            space.insert(space.end(), after.begin(), after.end());
            Family family = Family::None;
            const carve::Measured m = MeasureAt(space, offset, space.size() - offset, &family);
            EXPECT_EQ(carve::FamilyName(family), s.family);
            EXPECT_EQ(m.status, Status::Whole);
            EXPECT_EQ(m.size, s.bytes.size());
            EXPECT_EQ(m.extension, s.extension);
            if (s.time == "-") {
                EXPECT_FALSE(m.hasTime);
            } else {
                EXPECT_TRUE(m.hasTime);
                EXPECT_EQ(std::to_string(m.time), s.time);
            }
        }
    }
}

// The run ends before the file does: never whole at the full size, never a
// size past the limit, never a read past it.
TEST(CarveSamples, CutFilesAreBrokenWithinTheLimit) {
    for (const Sample& s : Samples()) {
        for (const size_t keep : {s.bytes.size() - 1, s.bytes.size() / 2, size_t{40}}) {
            SCOPED_TRACE(s.name + " cut to " + std::to_string(keep));
            const Family family = carve::Identify(s.bytes.data(), std::min(s.bytes.size(), carve::kIdentifyBytes));
            ASSERT_NE(family, Family::None);
            WatchedSource source(s.bytes.data(), s.bytes.size());
            const carve::Measured m = carve::Measure(family, source, keep);
            EXPECT_LE(source.furthest_, keep);
            EXPECT_LE(m.size, keep);
            // Past the first 512 bytes every header is there: the start is known.
            if (keep >= 512) EXPECT_NE(m.status, Status::NotThisType);
            // Only formats whose end is optional can end whole before the
            // cut: an MP3 (frames, then an optional ID3v1 tag) and a PDF (the
            // line end after %%EOF).
            if (m.status == Status::Whole) {
                EXPECT_TRUE(s.family == "mp3" || s.family == "pdf");
                EXPECT_LT(m.size, s.bytes.size());
            }
        }
    }
}

// The bytes inside the samples seldom pass as a start of something else, and
// random bytes almost never do.
TEST(CarveIdentify, RandomBytesSeldomMatch) {
    const std::vector<uint8_t> random = RandomBytes(8u << 20, 1234);
    int found = 0;
    for (size_t at = 0; at + carve::kIdentifyBytes <= random.size(); at += 512) {
        if (carve::Identify(random.data() + at, carve::kIdentifyBytes) != Family::None) ++found;
    }
    EXPECT_LE(found, 2);
}

// Bytes written by hand, each with a size that points where it must not.
struct HostileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    Status status;
    uint64_t size;  // expected size; ~0 for "any, within the limit"
};

void Put32Be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put32Le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16Le(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutText(std::vector<uint8_t>& b, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    if (b.size() < at + n) b.resize(at + n);
    std::memcpy(b.data() + at, text, n);
}

std::vector<uint8_t> Ftyp() {
    std::vector<uint8_t> b;
    Put32Be(b, 0, 20);
    PutText(b, 4, "ftypisom");
    Put32Be(b, 12, 0x200);
    PutText(b, 16, "isom");
    return b;
}

std::vector<HostileCase> HostileCases() {
    std::vector<HostileCase> cases;
    {  // An ISO media box of size 0 ("to the end"): the end is nowhere.
        auto b = Ftyp();
        Put32Be(b, 20, 0);
        PutText(b, 24, "mdat");
        cases.push_back({"iso box size 0", b, Status::Broken, 28});
    }
    {  // Size 1 with a 64-bit size smaller than the box header.
        auto b = Ftyp();
        Put32Be(b, 20, 1);
        PutText(b, 24, "mdat");
        Put32Be(b, 28, 0);
        Put32Be(b, 32, 8);
        cases.push_back({"iso 64-bit size 8", b, Status::Broken, 20});
    }
    {  // Size 1 with a 64-bit size of 2^64-1.
        auto b = Ftyp();
        Put32Be(b, 20, 1);
        PutText(b, 24, "moov");
        Put32Be(b, 28, 0xFFFFFFFF);
        Put32Be(b, 32, 0xFFFFFFFF);
        cases.push_back({"iso 64-bit size 2^64-1", b, Status::Broken, ~0ull});
    }
    {  // A TIFF whose only IFD names itself as the next one.
        std::vector<uint8_t> b;
        PutText(b, 0, "II");
        Put16Le(b, 2, 42);
        Put32Le(b, 4, 8);
        Put16Le(b, 8, 1);
        Put16Le(b, 10, 0x100);  // ImageWidth, SHORT, 1
        Put16Le(b, 12, 3);
        Put32Le(b, 14, 1);
        Put32Le(b, 18, 16);
        Put32Le(b, 22, 8);  // next IFD: itself
        cases.push_back({"tiff ifd links to itself", b, Status::Whole, 26});
    }
    {  // Two TIFF IFDs naming each other.
        std::vector<uint8_t> b;
        PutText(b, 0, "II");
        Put16Le(b, 2, 42);
        Put32Le(b, 4, 8);
        for (size_t ifd : {size_t{8}, size_t{26}}) {
            Put16Le(b, ifd, 1);
            Put16Le(b, ifd + 2, 0x100);
            Put16Le(b, ifd + 4, 3);
            Put32Le(b, ifd + 6, 1);
            Put32Le(b, ifd + 10, 16);
            Put32Le(b, ifd + 14, ifd == 8 ? 26 : 8);
        }
        cases.push_back({"tiff ifds in a cycle", b, Status::Whole, 44});
    }
    {  // A TIFF strip that starts near 4 GiB.
        std::vector<uint8_t> b;
        PutText(b, 0, "II");
        Put16Le(b, 2, 42);
        Put32Le(b, 4, 8);
        Put16Le(b, 8, 2);
        Put16Le(b, 10, 0x111);
        Put16Le(b, 12, 4);
        Put32Le(b, 14, 1);
        Put32Le(b, 18, 0xFFFFFFF0);
        Put16Le(b, 22, 0x117);
        Put16Le(b, 24, 4);
        Put32Le(b, 26, 1);
        Put32Le(b, 30, 0x100);
        Put32Le(b, 34, 0);
        cases.push_back({"tiff strip past the end", b, Status::Broken, ~0ull});
    }
    // A one-entry local header ("a", no data) and an end record that claims
    // `entries` entries in a directory of `size` bytes at `offset`.
    auto zipWithEnd = [](uint32_t entries, uint32_t size, uint32_t offset) {
        std::vector<uint8_t> b;
        PutText(b, 0, "PK\3\4");
        Put16Le(b, 4, 20);
        Put16Le(b, 26, 1);
        PutText(b, 30, "a");
        PutText(b, 31, "PK\5\6");
        Put16Le(b, 39, entries);
        Put16Le(b, 41, entries);
        Put32Le(b, 43, size);
        Put32Le(b, 47, offset);
        Put16Le(b, 51, 0);
        return b;
    };
    cases.push_back({"zip end record pointing anywhere", zipWithEnd(1, 0x7FFFFFF0, 0xFFFFFFF0), Status::Broken, 31});
    // A directory of size 0 at the end record's own offset.
    cases.push_back({"zip directory of claimed entries but none", zipWithEnd(3, 0, 31), Status::Broken, 31});
    {  // A RIFF size of 0xFFFFFFFF: what the chunks show, no more.
        std::vector<uint8_t> b;
        PutText(b, 0, "RIFF");
        Put32Le(b, 4, 0xFFFFFFFF);
        PutText(b, 8, "WAVEfmt ");
        Put32Le(b, 16, 16);
        b.resize(36);
        PutText(b, 36, "data");
        Put32Le(b, 40, 4);
        b.resize(48, 0x55);
        cases.push_back({"riff size 0xFFFFFFFF", b, Status::Broken, 48});
    }
    {  // A RIFF chunk whose size runs past the form.
        std::vector<uint8_t> b;
        PutText(b, 0, "RIFF");
        Put32Le(b, 4, 28);
        PutText(b, 8, "WAVEfmt ");
        Put32Le(b, 16, 0xFFFFFFF0);
        b.resize(40, 0);
        cases.push_back({"riff chunk past the form", b, Status::Broken, ~0ull});
    }
    {  // A JPEG whose first segment runs past everything.
        std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 'J', 'F', 'I', 'F', 0};
        b.resize(64, 0);
        cases.push_back({"jpeg segment past the end", b, Status::Broken, ~0ull});
    }
    // The fixed part of an OLE2 version 3 header: 512-byte sectors, 64-byte
    // mini sectors; the FAT and DIFAT fields are the cases' own.
    auto ole2Header = [] {
        std::vector<uint8_t> b = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        b.resize(512, 0xFF);
        Put16Le(b, 0x18, 0x3E);
        Put16Le(b, 0x1A, 3);
        Put16Le(b, 0x1C, 0xFFFE);
        Put16Le(b, 0x1E, 9);
        Put16Le(b, 0x20, 6);
        return b;
    };
    {  // An OLE2 header claiming four billion FAT sectors.
        std::vector<uint8_t> b = ole2Header();
        Put32Le(b, 0x2C, 0xFFFFFFF0);
        Put32Le(b, 0x48, 0xFFFFFFF0);
        b.resize(4096, 0);
        cases.push_back({"ole2 fat count 2^32", b, Status::Broken, ~0ull});
    }
    {  // An OLE2 DIFAT chain that points at itself.
        std::vector<uint8_t> b = ole2Header();
        Put32Le(b, 0x2C, 200);  // more than the header's 109
        Put32Le(b, 0x44, 0);    // DIFAT sector 0 ...
        Put32Le(b, 0x48, 1000);
        for (int i = 0; i < 109; ++i) Put32Le(b, 0x4C + 4 * i, 0);
        b.resize(1024, 0);
        Put32Le(b, 512 + 508, 0);  // ... whose next is itself
        b.resize(512 * 300, 0);
        cases.push_back({"ole2 difat chain loops", b, Status::Broken, ~0ull});
    }
    {  // A Matroska segment of unknown size holding clusters of unknown size.
        std::vector<uint8_t> b = {0x1A, 0x45, 0xDF, 0xA3, 0x8B, 0x42, 0x82, 0x88, 'm', 'a', 't', 'r', 'o', 's', 'k', 'a',
                                  0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int i = 0; i < 20; ++i) {
            const uint8_t cluster[] = {0x1F, 0x43, 0xB6, 0x75, 0xFF, 0xE7, 0x81, static_cast<uint8_t>(i)};
            b.insert(b.end(), std::begin(cluster), std::end(cluster));
        }
        cases.push_back({"matroska unknown sizes", b, Status::Whole, b.size()});
    }
    {  // A 7z start header whose next header lies 2^64 - 1 bytes on.
        std::vector<uint8_t> b = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
        b.resize(32, 0xFF);
        Put32Le(b, 28, 0);
        // The start header's CRC over bytes 12..31.
        uint32_t crc = 0xFFFFFFFF;
        for (int i = 12; i < 32; ++i) {
            crc ^= b[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        Put32Le(b, 8, ~crc);
        b.resize(256, 0);
        cases.push_back({"7z next header 2^64", b, Status::Broken, ~0ull});
    }
    {  // A gzip member whose deflate data is a stored block claiming 65535 bytes.
        std::vector<uint8_t> b = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x01, 0xFF, 0xFF, 0x00, 0x00};
        b.resize(100, 0x41);
        cases.push_back({"gzip stored block past the end", b, Status::Broken, ~0ull});
    }
    return cases;
}

TEST(CarveHostile, SizesThatPointAnywhereStayWithinTheLimit) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        const Family family = carve::Identify(c.bytes.data(), c.bytes.size());
        ASSERT_NE(family, Family::None);
        for (const uint64_t limit : {static_cast<uint64_t>(c.bytes.size()), uint64_t{1} << 40}) {
            // The source holds only the bytes; a larger limit is a run that
            // ends where the medium does.
            WatchedSource source(c.bytes.data(), c.bytes.size());
            const carve::Measured m = carve::Measure(family, source, limit);
            EXPECT_LE(m.size, std::min<uint64_t>(limit, carve::MaximumSize(family)));
            if (limit != c.bytes.size()) continue;
            EXPECT_LE(source.furthest_, limit);
            EXPECT_EQ(m.status, c.status);
            if (c.size != ~0ull) EXPECT_EQ(m.size, c.size);
        }
    }
}

// A PDF ends at its last update's %%EOF, and not at a %%EOF of unrelated bytes
// that follow it.
TEST(CarvePdf, StopsAtTheLastUpdateOfTheDocument) {
    for (const Sample& s : Samples()) {
        if (s.family != "pdf") continue;
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> space = s.bytes;
        const char* later = "\nsome text of an older file\n%%EOF\n";
        space.insert(space.end(), later, later + std::strlen(later));
        const carve::Measured m = MeasureAt(space, 0, space.size());
        EXPECT_EQ(m.status, Status::Whole);
        EXPECT_EQ(m.size, s.bytes.size());
        // Cut before the update's %%EOF: the document up to its first one.
        if (s.name == "updated.pdf") {
            const carve::Measured cut = MeasureAt(space, 0, s.bytes.size() - 8);
            EXPECT_EQ(cut.status, Status::Broken);
        }
    }
}

const Sample* FindSample(const std::string& name) {
    for (const Sample& s : Samples()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// A ZIP whose end record defers to ZIP64 records, and one with a comment
// after its end record: both end where their records say.
TEST(CarveZip, Zip64RecordsAndCommentsAreTakenIn) {
    const Sample* plain = FindSample("plain.zip");
    ASSERT_NE(plain, nullptr);
    std::vector<uint8_t> zip = plain->bytes;
    const size_t eocd = zip.size() - 22;
    ASSERT_EQ(std::memcmp(zip.data() + eocd, "PK\5\6", 4), 0);
    const uint32_t cdSize = zip[eocd + 12] | zip[eocd + 13] << 8 | zip[eocd + 14] << 16 | zip[eocd + 15] << 24;
    const uint32_t cdOffset = zip[eocd + 16] | zip[eocd + 17] << 8 | zip[eocd + 18] << 16 | zip[eocd + 19] << 24;
    zip.resize(eocd);
    std::vector<uint8_t> record;
    PutText(record, 0, "PK\6\6");
    Put32Le(record, 4, 44);
    Put32Le(record, 8, 0);
    Put16Le(record, 12, 45);
    Put16Le(record, 14, 45);
    Put32Le(record, 16, 0);
    Put32Le(record, 20, 0);
    Put32Le(record, 24, 1);  // entries on this disk, 64-bit
    Put32Le(record, 28, 0);
    Put32Le(record, 32, 1);  // entries in all, 64-bit
    Put32Le(record, 36, 0);
    Put32Le(record, 40, cdSize);
    Put32Le(record, 44, 0);
    Put32Le(record, 48, cdOffset);
    Put32Le(record, 52, 0);
    PutText(record, 56, "PK\6\7");
    Put32Le(record, 60, 0);
    Put32Le(record, 64, static_cast<uint32_t>(eocd));
    Put32Le(record, 68, 0);
    Put32Le(record, 72, 1);
    PutText(record, 76, "PK\5\6");
    Put32Le(record, 80, 0);
    Put32Le(record, 84, 0xFFFFFFFF);
    Put32Le(record, 88, 0xFFFFFFFF);
    Put32Le(record, 92, 0xFFFFFFFF);
    Put16Le(record, 96, 9);
    PutText(record, 98, "a comment");
    zip.insert(zip.end(), record.begin(), record.end());
    std::vector<uint8_t> space = zip;
    const std::vector<uint8_t> after = RandomBytes(4096, 5);
    space.insert(space.end(), after.begin(), after.end());
    const carve::Measured m = MeasureAt(space, 0, space.size());
    EXPECT_EQ(m.status, Status::Whole);
    EXPECT_EQ(m.size, zip.size());
    // Cut inside the comment: the records are there, the comment is not.
    EXPECT_EQ(MeasureAt(space, 0, zip.size() - 1).status, Status::Broken);
}

// The EXIF thumbnail's end-of-image comes long before the photo's.
TEST(CarveJpeg, ThumbnailEndIsNotThePhotosEnd) {
    for (const Sample& s : Samples()) {
        if (s.name != "photo.jpg") continue;
        size_t ends = 0;
        for (size_t i = 0; i + 1 < s.bytes.size(); ++i) {
            if (s.bytes[i] == 0xFF && s.bytes[i + 1] == 0xD9) ++ends;
        }
        EXPECT_GE(ends, 2u) << "the sample lost its thumbnail";
        const carve::Measured m = MeasureAt(s.bytes, 0, s.bytes.size());
        EXPECT_EQ(m.size, s.bytes.size());
        return;
    }
    FAIL() << "photo.jpg missing";
}

}  // namespace
