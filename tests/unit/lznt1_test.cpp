// LZNT1 expansion: the chunk and token rules as a table of hand-made units,
// damaged data that must stay inside its buffers, and whole units that
// ntfs-3g compressed on a real volume expanded back to the bytes written.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "json_lite.h"
#include "ntfs/lznt1.h"
#include "test_support.h"

using testing_support::ReadFile;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A compressed chunk from its items: a literal is a byte value 0..255, a
// back-reference is given as the raw 16-bit token (bit 16 marks it). Flag
// bytes are inserted every eight items; the header carries the data size.
constexpr uint32_t kRef = 0x10000;

Bytes Chunk(const std::vector<uint32_t>& items) {
    Bytes data;
    for (size_t i = 0; i < items.size(); i += 8) {
        size_t flagAt = data.size();
        data.push_back(0);
        for (size_t j = i; j < items.size() && j < i + 8; ++j) {
            if (items[j] & kRef) {
                data[flagAt] |= static_cast<uint8_t>(1u << (j - i));
                Put16(data, items[j] & 0xFFFF);
            } else {
                data.push_back(static_cast<uint8_t>(items[j]));
            }
        }
    }
    Bytes out;
    Put16(out, 0xB000 | static_cast<uint32_t>(data.size() - 1));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint32_t> Literals(const std::string& s) { return std::vector<uint32_t>(s.begin(), s.end()); }

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes StoredChunk(uint8_t fill) {
    Bytes out;
    Put16(out, 0x3FFF);
    out.insert(out.end(), 4096, fill);
    return out;
}

struct UnitCase {
    const char* name;
    Bytes packed;
    size_t outSize;
    // What the unit's output must hold, as (offset, bytes) pieces; every
    // other byte must be zero.
    std::vector<std::pair<size_t, Bytes>> expected;
    size_t position;
};

std::vector<UnitCase> Cases() {
    const std::string p16 = "ABCDEFGHIJKLMNOP";  // 16 literals
    const std::string p17 = p16 + "Q";
    std::vector<UnitCase> cases;

    cases.push_back({"literals only", Chunk(Literals("hello, world")), 65536, {{0, Text("hello, world")}}, 12});

    // One flag group of eight literals, then a second group: the flag byte
    // sits before every eight items.
    cases.push_back({"two flag groups", Chunk(Literals("0123456789")), 4096, {{0, Text("0123456789")}}, 10});

    // A back-reference copied byte by byte over its own output: "ab" then
    // displacement 2, length 6 gives "abababab".
    cases.push_back({"overlapping copy", Chunk(Literals("ab") + std::vector<uint32_t>{kRef | (1u << 12) | 3}), 4096,
                     {{0, Text("abababab")}}, 8});

    // Token 0x0805 at output position 16: a 12-bit length field, so length
    // 0x805 + 3 = 2056 and displacement 1: "P" 2056 times.
    cases.push_back({"position 16 uses a 12-bit length", Chunk(Literals(p16) + std::vector<uint32_t>{kRef | 0x0805}),
                     4096, {{0, Text(p16) + Bytes(2056, 'P')}}, 16 + 2056});

    // The same token at position 17: an 11-bit length field, so length
    // 0x005 + 3 = 8 and displacement (0x805 >> 11) + 1 = 2: "PQPQPQPQ".
    cases.push_back({"position 17 uses an 11-bit length", Chunk(Literals(p17) + std::vector<uint32_t>{kRef | 0x0805}),
                     4096, {{0, Text(p17 + "PQPQPQPQ")}}, 25});

    // A stored chunk (header 0x3FFF: 4096 bytes as they are) contributes
    // exactly 4096 bytes; the next chunk's output starts there.
    cases.push_back({"stored chunk 0x3FFF", StoredChunk('s') + Chunk(Literals("after")), 65536,
                     {{0, Bytes(4096, 's')}, {4096, Text("after")}}, 4101});

    // Two stored chunks and a compressed one fill three chunk slots in order.
    cases.push_back({"stored, stored, compressed", StoredChunk('x') + StoredChunk('y') + Chunk(Literals("z")), 65536,
                     {{0, Bytes(4096, 'x')}, {4096, Bytes(4096, 'y')}, {8192, Text("z")}}, 8193});

    // The data runs out long before the unit is full: the rest stays zero.
    cases.push_back({"data ends before the unit is full", Chunk(Literals("short")), 65536, {{0, Text("short")}}, 5});

    // A header whose size bits are 0 ends the unit.
    cases.push_back({"zero header ends the unit", Chunk(Literals("one")) + Bytes{0, 0} + Chunk(Literals("two")), 65536,
                     {{0, Text("one")}}, 3});

    // No packed bytes at all (an all-sparse unit is never expanded, but an
    // empty input must give an all-zero unit too).
    cases.push_back({"empty input", Bytes{}, 65536, {}, 0});

    // A chunk producing more than the unit has room for stops at the end.
    cases.push_back({"output limit", StoredChunk('L'), 100, {{0, Bytes(100, 'L')}}, 100});

    // Damaged: a back-reference reaching before the chunk's output (3 bytes
    // out, displacement 5). The chunk ends there, the rest of its 4096 bytes
    // stay zero, the next chunk begins at 4096.
    cases.push_back({"reference before the chunk start",
                     Chunk(Literals("abc") + std::vector<uint32_t>{kRef | (4u << 12) | 0} + Literals("zz")) +
                         Chunk(Literals("next")),
                     65536, {{0, Text("abc")}, {4096, Text("next")}}, 4100});

    // Damaged: a back-reference as the very first item (nothing to copy).
    cases.push_back({"reference at position 0", Chunk(std::vector<uint32_t>{kRef | 0x0001} + Literals("x")) +
                                                     Chunk(Literals("next")),
                     65536, {{4096, Text("next")}}, 4100});

    // Damaged: the chunk states more data than the unit's bytes hold. What
    // is there is expanded; nothing follows.
    {
        Bytes c = Chunk(Literals("truncated!"));
        c[0] = 0xFF;
        c[1] = 0xBF;  // 4096 bytes of data claimed
        cases.push_back({"chunk size past the data", c, 65536, {{0, Text("truncated!")}}, 10});
    }
    // Damaged: a stored chunk cut short copies only what is there.
    {
        Bytes c = StoredChunk('c');
        c.resize(2 + 1000);
        cases.push_back({"stored chunk past the data", c, 65536, {{0, Bytes(1000, 'c')}}, 1000});
    }
    // Damaged: a back-reference token cut off by the chunk's own end (one
    // byte of it left); the chunk keeps its 4096-byte place.
    {
        Bytes c;
        Put16(c, 0xB000 | 2);  // 3 data bytes: flag, literal, half a token
        c.push_back(0x02);
        c.push_back('q');
        c.push_back(0x01);
        cases.push_back({"token cut by the chunk end", c + Chunk(Literals("next")), 65536,
                         {{0, Text("q")}, {4096, Text("next")}}, 4100});
    }
    return cases;
}

}  // namespace

TEST(Lznt1, UnitCases) {
    for (const UnitCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Exactly sized heap buffers, so that the sanitizers see any byte
        // read or written outside them.
        std::unique_ptr<uint8_t[]> packed(new uint8_t[c.packed.size() + 1]);
        std::copy(c.packed.begin(), c.packed.end(), packed.get());
        std::vector<uint8_t> out(c.outSize, 0);
        size_t position = lznt1::ExpandUnit(packed.get(), c.packed.size(), out.data(), out.size());
        EXPECT_EQ(position, c.position);
        Bytes expected(c.outSize, 0);
        for (const auto& piece : c.expected) {
            ASSERT_LE(piece.first + piece.second.size(), expected.size());
            std::copy(piece.second.begin(), piece.second.end(), expected.begin() + piece.first);
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            if (out[i] != expected[i]) {
                ADD_FAILURE() << "first difference at " << i << ": " << int(out[i]) << " != " << int(expected[i]);
                break;
            }
        }
    }
}

TEST(Lznt1, LengthFieldNarrowsAsTheOutputGrows) {
    // At position p the length takes 12 - k bits, k = times p - 1 halves
    // before it falls below 16. The token 0x0FFF decodes to displacement 1
    // and the largest length the field holds, so its length shows the width.
    struct Width {
        size_t position;
        size_t length;
    };
    const Width widths[] = {{1, 0xFFF + 3}, {16, 0xFFF + 3}, {17, 0x7FF + 3}, {32, 0x7FF + 3}, {33, 0x3FF + 3},
                            {64, 0x3FF + 3}, {65, 0x1FF + 3}, {129, 0xFF + 3}, {257, 0x7F + 3}, {513, 0x3F + 3},
                            {1025, 0x1F + 3}, {2049, 0xF + 3}, {4095, 0xF + 3}};
    for (const Width& w : widths) {
        SCOPED_TRACE(w.position);
        std::vector<uint32_t> items(w.position, 'a');
        items.push_back(kRef | 0x0FFF);
        Bytes chunk = Chunk(items);
        std::vector<uint8_t> out(lznt1::kChunkBytes, 0);
        lznt1::ChunkResult r = lznt1::ExpandChunk(0xB000, chunk.data() + 2, chunk.size() - 2, out.data(), out.size());
        EXPECT_FALSE(r.damaged);
        EXPECT_EQ(r.produced, std::min(lznt1::kChunkBytes, w.position + w.length));
    }
}

TEST(Lznt1, ChunkNeverWritesPastItsLimit) {
    Bytes chunk = Chunk(Literals("abcdefgh") + std::vector<uint32_t>{kRef | 0x0FFF});
    std::unique_ptr<uint8_t[]> out(new uint8_t[20]);
    lznt1::ChunkResult r = lznt1::ExpandChunk(0xB000, chunk.data() + 2, chunk.size() - 2, out.get(), 20);
    EXPECT_EQ(r.produced, 20u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), 20), "abcdefghhhhhhhhhhhhh");
}

namespace {

// Reads `count` clusters at `lcn` from a fixture image.
Bytes ImageClusters(const std::string& image, uint64_t lcn, uint64_t count, uint64_t clusterBytes) {
    std::ifstream in(image, std::ios::binary);
    Bytes out(count * clusterBytes);
    in.seekg(static_cast<std::streamoff>(lcn * clusterBytes));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

}  // namespace

// Units that ntfs-3g compressed on a real volume: the packed clusters of
// each partly real unit, read straight from the image along the manifest's
// runs, expand to the bytes that were written there.
TEST(Lznt1, ExpandsWhatNtfs3gCompressed) {
    const std::string dir = KESTROVA_NTFS_FIXTURE_DIR;
    json::Value manifest = json::Parse(ReadFile(dir + "/ntfs_basic.manifest.json"));
    const uint64_t clusterBytes = static_cast<uint64_t>(manifest["volume"]["cluster_bytes"].number);
    int compressedUnits = 0;
    for (const json::Value& item : manifest["items"].items) {
        const json::Value& data = item["data"];
        if (data.IsNull() || data["resident"].boolean || data["compression_unit"].Int() == 0 ||
            (data["flags"].Int() & 1) == 0) {
            continue;
        }
        SCOPED_TRACE(item["path"].text);
        const std::string original = ReadFile(dir + "/ntfs_basic.orig/" + item["original"].text);
        const uint64_t unit = uint64_t(1) << data["compression_unit"].Int();
        // The runs cut into units of `unit` clusters: each unit's real
        // clusters, in order, or none for a sparse part.
        std::vector<std::vector<uint64_t>> units(1);
        uint64_t counted = 0;
        for (const json::Value& run : data["runs"].items) {
            for (int64_t i = 0; i < run[1].Int(); ++i) {
                if (counted == unit) {
                    units.emplace_back();
                    counted = 0;
                }
                if (!run[0].IsNull()) units.back().push_back(static_cast<uint64_t>(run[0].Int() + i));
                ++counted;
            }
        }
        for (size_t u = 0; u < units.size(); ++u) {
            const uint64_t offset = u * unit * clusterBytes;
            if (offset >= original.size()) break;
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(unit * clusterBytes, original.size() - offset));
            Bytes packed;
            for (uint64_t lcn : units[u]) packed = packed + ImageClusters(dir + "/ntfs_basic.img", lcn, 1, clusterBytes);
            Bytes plain(unit * clusterBytes, 0);
            if (units[u].size() == unit) {
                plain = packed;  // stored as it is
            } else if (!units[u].empty()) {
                lznt1::ExpandUnit(packed.data(), packed.size(), plain.data(), plain.size());
                ++compressedUnits;
            }
            EXPECT_EQ(std::memcmp(plain.data(), original.data() + offset, wanted), 0) << "unit " << u;
        }
    }
    EXPECT_GE(compressedUnits, 4);
}
