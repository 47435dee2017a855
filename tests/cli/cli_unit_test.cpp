// The pure parts of the kestrova tool: its command line, time and text
// forms, and the manual's coverage of the options.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/kestrova/chunk_cache.h"
#include "tools/kestrova/command_line.h"
#include "tools/kestrova/containers.h"
#include "tools/kestrova/digest.h"
#include "tools/kestrova/evidence.h"
#include "tools/kestrova/format.h"

namespace {

using cli::Options;
using cli::ParseCommandLine;
using cli::Verb;

// 100 ns ticks from 1601-01-01 of a calendar time.
uint64_t Ticks(int64_t daysFrom1601, int hour, int minute, int second) {
    return uint64_t(((daysFrom1601 * 24 + hour) * 60 + minute) * 60 + second) * 10000000ull;
}

TEST(CliFileTime, FormatsCalendarTimes) {
    struct Case {
        uint64_t time;
        const char* expected;
    };
    const Case cases[] = {
        {Ticks(0, 0, 0, 0) + 1, "1601-01-01T00:00:00"},
        {Ticks(134774, 0, 0, 0), "1970-01-01T00:00:00"},
        // 1980-01-01, the first day a FAT volume can record.
        {Ticks(138426, 0, 0, 0), "1980-01-01T00:00:00"},
        {Ticks(138426 + 59, 23, 59, 58), "1980-02-29T23:59:58"},
        {Ticks(134774 + 11016, 12, 34, 56), "2000-02-29T12:34:56"},
        {Ticks(134774 + 19723, 6, 7, 8) + 9999999, "2024-01-01T06:07:08"},
        // 2107-12-31, the last day of FAT.
        {Ticks(134774 + 50402, 23, 59, 58), "2107-12-31T23:59:58"},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(cli::FormatFileTime(c.time, 'T', text)) << c.expected;
        EXPECT_EQ(text, c.expected);
    }
}

TEST(CliFileTime, NoTimeValues) {
    std::string text = "unchanged";
    EXPECT_FALSE(cli::FormatFileTime(0, 'T', text));
    EXPECT_FALSE(cli::FormatFileTime(0xFFFFFFFFFFFFFFFEull, 'T', text));
    EXPECT_FALSE(cli::FormatFileTime(0xFFFFFFFFFFFFFFFFull, 'T', text));
    EXPECT_EQ(text, "unchanged");
    ASSERT_TRUE(cli::FormatFileTime(Ticks(134774, 1, 2, 3), ' ', text));
    EXPECT_EQ(text, "1970-01-01 01:02:03");
    EXPECT_EQ(cli::FileTimeToUnixSeconds(Ticks(134774, 1, 2, 3)), 3723);
}

TEST(CliText, JsonStrings) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "\"plain.txt\""},
        {"quote\"back\\slash", "\"quote\\\"back\\\\slash\""},
        {"tab\tnew\nline", "\"tab\\tnew\\nline\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"esc\x1b[0m", "\"esc\\u001b[0m\""},
        {"del\x7f", "\"del\\u007f\""},
        {"c1\xc2\x85", "\"c1\\u0085\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
        {"cut\xe2\x82", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::JsonString(c.in), c.out) << c.in;
}

TEST(CliText, PrintableNames) {
    EXPECT_EQ(cli::Printable("report.txt"), "report.txt");
    EXPECT_EQ(cli::Printable("a\x1b[2Jb"), "a\\x1b[2Jb");
    EXPECT_EQ(cli::Printable("a\\b"), "a\\\\b");
    EXPECT_EQ(cli::Printable("a\\b", false), "a\\b");
    EXPECT_EQ(cli::Printable("x\xe2\x80\xaegpj.exe"), "x\\u{202e}gpj.exe");
    EXPECT_EQ(cli::Printable("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
}

struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    Verb verb;
    std::string image, path, dest;
};

TEST(CliCommandLine, AcceptsTheContract) {
    const ParseCase cases[] = {
        {{"ls", "img"}, true, Verb::List, "img", "", ""},
        {{"ls", "--json", "-R", "img", "Docs"}, true, Verb::List, "img", "Docs", ""},
        {{"ls", "img", "Docs", "--json"}, true, Verb::List, "img", "Docs", ""},
        {{"get", "img", "Docs/a.txt", "out"}, true, Verb::Get, "img", "Docs/a.txt", "out"},
        {{"get", "--", "img", "-EPORT.TXT", "out.txt"}, true, Verb::Get, "img", "-EPORT.TXT", "out.txt"},
        {{"get", "--force", "img", "--", "-EPORT.TXT", "-out"}, true, Verb::Get, "img", "-EPORT.TXT", "-out"},
        {{"info", "img"}, true, Verb::Info, "img", "", ""},
        {{"info", "--json", "img", "a"}, true, Verb::Info, "img", "a", ""},
        {{"ls", "img", "-"}, true, Verb::List, "img", "-", ""},
        {{"--help"}, true, Verb::Help, "", "", ""},
        {{"-h"}, true, Verb::Help, "", "", ""},
        {{"ls", "--help"}, true, Verb::Help, "", "", ""},
        {{"--version"}, true, Verb::Version, "", "", ""},
        {{}, false, Verb::Help, "", "", ""},
        {{"list", "img"}, false, Verb::Help, "", "", ""},
        {{"--json", "ls", "img"}, false, Verb::Help, "", "", ""},
        {{"ls"}, false, Verb::Help, "", "", ""},
        {{"ls", "img", "a", "b"}, false, Verb::Help, "", "", ""},
        {{"get", "img", "a"}, false, Verb::Help, "", "", ""},
        {{"get", "img", "-EPORT.TXT", "out"}, false, Verb::Help, "", "", ""},
        {{"get", "--json", "img", "a", "b"}, false, Verb::Help, "", "", ""},
        {{"info", "-R", "img"}, false, Verb::Help, "", "", ""},
        {{"ls", "--force", "img"}, false, Verb::Help, "", "", ""},
        {{"ls", "--json=1", "img"}, false, Verb::Help, "", "", ""},
        {{"ls", "", "a"}, false, Verb::Help, "", "", ""},
        {{"get", "img", "a", ""}, false, Verb::Help, "", "", ""},
        {{"ls", "-R", "--bodyfile", "img"}, true, Verb::List, "img", "", ""},
        {{"ls", "--bodyfile", "--json", "img"}, false, Verb::Help, "", "", ""},
        {{"get", "--bodyfile", "img", "a", "b"}, false, Verb::Help, "", "", ""},
        {{"get", "--hash", "sha256", "img", "a", "b"}, true, Verb::Get, "img", "a", "b"},
        {{"get", "--hash=md5", "img", "a", "b"}, true, Verb::Get, "img", "a", "b"},
        {{"get", "--hash", "sha1", "img", "a", "b"}, false, Verb::Help, "", "", ""},
        {{"ls", "--hash", "md5", "img"}, false, Verb::Help, "", "", ""},
    };
    for (const ParseCase& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        cli::ParseResult r = ParseCommandLine(c.args);
        EXPECT_EQ(r.ok, c.ok) << joined << r.error;
        if (!r.ok) {
            EXPECT_FALSE(r.error.empty()) << joined;
            EXPECT_EQ(r.error.find('\n'), std::string::npos) << joined;
            continue;
        }
        EXPECT_EQ(r.options.verb, c.verb) << joined;
        EXPECT_EQ(r.options.image, c.image) << joined;
        EXPECT_EQ(r.options.path, c.path) << joined;
        EXPECT_EQ(r.options.dest, c.dest) << joined;
    }
}

TEST(CliCommandLine, SettingOptions) {
    cli::ParseResult r = ParseCommandLine({"ls", "--standard", "--no-file-match", "--hide-existing-empty",
                                           "--hide-erased-empty", "--no-folder-match", "img"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.smartRead, false);
    EXPECT_EQ(r.options.fileMatch, false);
    EXPECT_EQ(r.options.folderMatch, false);
    EXPECT_EQ(r.options.showExistingEmpty, false);
    EXPECT_EQ(r.options.showErasedEmpty, false);

    r = ParseCommandLine({"get", "--smart", "--file-match", "--show-erased-empty", "-v", "img", "a", "b"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.smartRead, true);
    EXPECT_EQ(r.options.fileMatch, true);
    EXPECT_EQ(r.options.showErasedEmpty, true);
    EXPECT_FALSE(r.options.showExistingEmpty.has_value());
    EXPECT_FALSE(r.options.folderMatch.has_value());
    EXPECT_TRUE(r.options.verbose);

    // The last of two opposite options wins, as with most tools.
    r = ParseCommandLine({"ls", "--smart", "--standard", "img"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.options.smartRead, false);

    r = ParseCommandLine({"ls", "-Rv", "img"});
    EXPECT_FALSE(r.ok);  // -v is for get
    r = ParseCommandLine({"ls", "-R", "--json", "img"});
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.options.recursive);
    EXPECT_TRUE(r.options.json);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every option the parser takes is in the help text and in the manual page.
TEST(CliCommandLine, EveryOptionIsDocumented) {
    const std::string help = cli::HelpText();
    const std::string manual = ReadText(std::string(KESTROVA_SOURCE_DIR) + "/tools/kestrova/kestrova.1");
    ASSERT_FALSE(manual.empty());
    for (const std::string& option : cli::LongOptionNames()) {
        EXPECT_NE(help.find(option), std::string::npos) << option << " missing from --help";
        // roff writes a dash that must stay a hyphen-minus as "\-".
        std::string escaped;
        for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << option << " missing from the manual";
    }
}

// The digests against the published test vectors, whole and fed in pieces
// that straddle the 64-byte blocks.
TEST(CliDigest, KnownVectors) {
    struct Case {
        const char* algorithm;
        std::string input;
        const char* hex;
    };
    const std::string million(1000000, 'a');
    const Case cases[] = {
        {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"md5", million, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(0), size_t(1), size_t(63), size_t(4096)}) {
            std::unique_ptr<cli::Digest> d = cli::Digest::Named(c.algorithm);
            ASSERT_NE(d, nullptr);
            if (piece == 0) {
                d->Update(c.input.data(), c.input.size());
            } else {
                for (size_t at = 0; at < c.input.size(); at += piece) {
                    d->Update(c.input.data() + at, std::min(piece, c.input.size() - at));
                }
            }
            EXPECT_EQ(d->HexFinish(), c.hex) << c.algorithm << " of " << c.input.size() << " bytes, pieces " << piece;
        }
    }
    EXPECT_EQ(cli::Digest::Named("sha1"), nullptr);
}

// Manifest lines as sha256sum writes them: a name with a backslash, line
// feed or carriage return is escaped, and the line then begins with '\'.
TEST(CliEvidence, ManifestLinesEscapeAsTheCheckersRead) {
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"Docs/report.txt", "ab  Docs/report.txt\n"},
        {"two  spaces", "ab  two  spaces\n"},
        {"back\\slash", "\\ab  back\\\\slash\n"},
        {"line\nfeed", "\\ab  line\\nfeed\n"},
        {"carriage\rreturn", "\\ab  carriage\\rreturn\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::EvidenceLog::ManifestLine("ab", c.name), c.line) << c.name;
}

// The pieces of a split image follow one another by name; only the first
// piece's name starts a set.
TEST(CliContainers, SplitPieceNames) {
    const struct {
        const char* name;
        const char* next;
        const char* first;
    } cases[] = {
        {"disk.001", "disk.002", ""},
        {"disk.009", "disk.010", "disk.001"},
        {"/images/disk.img.099", "/images/disk.img.100", "/images/disk.img.001"},
        {"disk.0001", "disk.0002", ""},
        {"disk.aa", "disk.ab", ""},
        {"disk.az", "disk.ba", "disk.aa"},
        {"disk.zz", "", "disk.aa"},
        {"disk.999", "", "disk.001"},
        {"disk.img", "", ""},
        {"disk.E01", "", ""},
        {"disk", "", ""},
        {"dir.001/disk", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::NextPieceName(c.name), c.next) << c.name;
        EXPECT_EQ(cli::FirstPieceName(c.name), c.first) << c.name;
    }
}

}  // namespace

namespace {

// A disk in memory read through the chunk cache, as a container library
// would hand it over: each reader counts its reads and reports the bad
// ranges it was given once, on the first read that touches them.
struct FakeDisk {
    std::vector<uint8_t> bytes;
    std::vector<cli::DiskRange> bad;
    std::atomic<int> readers{0};
    std::atomic<int> reads{0};
};

class FakeReader : public cli::ChunkReader {
public:
    explicit FakeReader(FakeDisk& disk) : disk_(disk) { ++disk_.readers; }
    bool Read(uint64_t offset, uint32_t size, void* buffer, std::vector<cli::DiskRange>& bad) override {
        ++disk_.reads;
        if (offset > disk_.bytes.size() || disk_.bytes.size() - offset < size) return false;
        std::memcpy(buffer, disk_.bytes.data() + offset, size);
        for (size_t i = 0; i < disk_.bad.size(); ++i) {
            const auto& [start, length] = disk_.bad[i];
            if (offset < start + length && start < offset + size && !told_[i]) {
                told_[i] = true;
                bad.push_back(disk_.bad[i]);
            }
        }
        return true;
    }

private:
    FakeDisk& disk_;
    std::map<size_t, bool> told_;
};

std::shared_ptr<platform::posix::ImageSource> CachedDisk(FakeDisk& disk, uint32_t chunk, bool second = true) {
    cli::ChunkedDisk shape;
    shape.size = disk.bytes.size();
    shape.chunk = chunk;
    cli::ChunkReaderOpener another;
    if (second) another = [&disk] { return std::make_unique<FakeReader>(disk); };
    return cli::MakeChunkCacheSource(std::make_unique<FakeReader>(disk), another, shape);
}

}  // namespace

TEST(CliChunkCache, ReadsGiveTheDiskWhateverTheSecondThreadDoes) {
    // Small reads inside a chunk and across two, large reads, reads at the
    // end and past it, with and without reads announced, on a disk of 3 MiB
    // in 32 KiB chunks; with a second reader and with none to be had.
    for (bool second : {true, false}) {
        FakeDisk disk;
        disk.bytes.resize(3u << 20);
        for (size_t i = 0; i < disk.bytes.size(); ++i) disk.bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        auto source = CachedDisk(disk, 32768, second);
        std::mt19937_64 random(7);
        std::vector<uint8_t> buffer(300000);
        for (int n = 0; n < 4000; ++n) {
            if (n % 50 == 0) {
                ByteRanges next;
                for (int k = 0; k < 40; ++k) next.push_back({random() % disk.bytes.size(), 512});
                source->WillRead(next);
            }
            const uint32_t size = n % 97 == 0 ? 65536 + random() % 200000 : 1 + random() % 4096;
            const uint64_t offset = random() % (disk.bytes.size() + 8192);
            const bool inside = offset <= disk.bytes.size() && disk.bytes.size() - offset >= size;
            ASSERT_EQ(source->ReadAt(offset, size, buffer.data()), inside) << offset << "+" << size;
            if (inside) ASSERT_EQ(std::memcmp(buffer.data(), disk.bytes.data() + offset, size), 0) << offset << "+" << size;
        }
        EXPECT_EQ(disk.readers.load(), second ? 2 : 1);
    }
}

TEST(CliChunkCache, ABadRangeFailsEveryReadThatTouchesIt) {
    // Whichever reader meets the damaged range first, reads that touch it
    // fail from then on, through the cache and directly; the rest reads.
    FakeDisk disk;
    disk.bytes.assign(1u << 20, 0x5A);
    disk.bad.push_back({200000, 1000});
    auto source = CachedDisk(disk, 32768);
    std::vector<uint8_t> buffer(1u << 20);
    for (uint64_t c = 0; c < 32; ++c) source->ReadAt(c * 32768 + 100, 512, buffer.data());  // the second thread starts
    source->WillRead({{199680, 512}});
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_FALSE(source->ReadAt(200500, 16, buffer.data()));
        EXPECT_FALSE(source->ReadAt(0, 1u << 20, buffer.data()));
        EXPECT_TRUE(source->ReadAt(202000, 512, buffer.data()));
        EXPECT_TRUE(source->ReadAt(0, 199000, buffer.data()));
    }
}

TEST(CliChunkCache, AFewReadsNeverOpenASecondReader) {
    // What `info` reads: a few sectors, no reads announced.
    FakeDisk disk;
    disk.bytes.assign(1u << 20, 1);
    auto source = CachedDisk(disk, 32768);
    std::vector<uint8_t> buffer(4096);
    for (uint64_t c = 0; c < 8; ++c) ASSERT_TRUE(source->ReadAt(c * 65536, 4096, buffer.data()));
    source.reset();
    EXPECT_EQ(disk.readers.load(), 1);
}
