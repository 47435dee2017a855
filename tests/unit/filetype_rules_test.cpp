// The matcher's rule kinds, group logic, extension lists and loader, over
// small database images built in the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filetype/checker.h"
#include "filetype_image_builder.h"

using namespace fttest;

namespace {

template <size_t N>
std::string S(const char (&text)[N]) {
    return std::string(text, N - 1);  // keeps embedded NULs
}

constexpr size_t kWhole = static_cast<size_t>(-1);

// Matches `sector` (its first `count` bytes) against a database holding one
// record for the extension "x" with the given rule.
bool RulePasses(const std::vector<Group>& rule, const std::string& sector, size_t count = kWhole) {
    std::vector<uint8_t> image = ImageBuilder().Record({"x"}, rule).Image();
    CFTChecker checker;
    EXPECT_TRUE(checker.LoadDatabase(image.data(), image.size()));
    std::vector<uint8_t> bytes(sector.begin(), sector.end());
    bytes.push_back(0x01);  // a byte past `count` that no test may see
    return checker.Match(u"x", bytes.data(), count == kWhole ? sector.size() : count);
}

struct RuleCase {
    const char* name;
    std::vector<Group> rule;
    std::string sector;
    size_t count;
    bool passes;
};

void RunCases(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        EXPECT_EQ(RulePasses(c.rule, c.sector, c.count), c.passes) << c.name;
    }
}

}  // namespace

TEST(FileTypeRules, BytesCompareAtTheGroupOffset) {
    RunCases({
        {"equal at 0", {{0, {Bytes("PK\x03\x04")}}}, S("PK\x03\x04rest"), kWhole, true},
        {"one byte differs", {{0, {Bytes("PK\x03\x04")}}}, S("PK\x03\x05rest"), kWhole, false},
        {"equal at the offset", {{12, {Bytes("IHDR")}}}, S("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), kWhole, true},
        {"pattern before the offset", {{2, {Bytes("IHDR")}}}, S("IHDR...."), kWhole, false},
        {"second alternative", {{0, {Bytes("SZDD"), Bytes("KWAJ")}}}, S("KWAJ\x88\xf0"), kWhole, true},
        {"no alternative", {{0, {Bytes("SZDD"), Bytes("KWAJ")}}}, S("SZD!KWAJ"), kWhole, false},
    });
}

TEST(FileTypeRules, TextFieldIsTextThenOptionalNulPadding) {
    RunCases({
        {"name then NULs", {{0, {TextField(8)}}}, S("abc\0\0\0\0\0"), kWhole, true},
        {"NULs only", {{0, {TextField(8)}}}, S("\0\0\0\0\0\0\0\0"), kWhole, true},
        {"text resumes after a NUL", {{0, {TextField(8)}}}, S("ab\0cd\0\0\0"), kWhole, false},
        {"TAB is not text", {{0, {TextField(8)}}}, S("a\tb\0\0\0\0\0"), kWhole, false},
        {"CR and LF are text", {{0, {TextField(8)}}}, S("a\r\nb\0\0\0\0"), kWhole, true},
        {"bytes from 0x80 are text", {{0, {TextField(4)}}}, S("\xe9t\xe9\xff"), kWhole, true},
        {"other control byte", {{0, {TextField(4)}}}, S("ab\x01z"), kWhole, false},
        {"only the field is read", {{0, {TextField(3)}}}, S("abc\x01\x02"), kWhole, true},
        {"field at an offset", {{2, {TextField(3)}}}, S("\x01\x02xyz"), kWhole, true},
    });
}

TEST(FileTypeRules, FindIgnoresCaseAndStopsAtTheFirstCandidate) {
    RunCases({
        {"found further on", {{0, {Find("JFIF")}}}, S("\xff\xd8\xff\xe0\0\x10JFIF\0"), kWhole, true},
        {"lower case in the bytes", {{0, {Find("<HTML>")}}}, S("  <html><body>"), kWhole, true},
        {"first candidate is something else", {{0, {Find("<HTML>")}}}, S("<!DOCTYPE html><html>"), kWhole, false},
        {"absent", {{0, {Find("EXIF")}}}, S("\xff\xd8\xff\xe1\0\x10JFXX"), kWhole, false},
        {"only from the offset on", {{4, {Find("AB")}}}, S("AB..xx"), kWhole, false},
        {"candidate where the pattern still fits", {{0, {Find("ABC")}}}, S("xxABC"), kWhole, true},
        {"candidate too near the end is not looked at", {{0, {Find("ABC")}}}, S("xxxAB"), kWhole, false},
        {"single byte", {{0, {Find("=")}}}, S("key=value"), kWhole, true},
        {"match beyond count is not seen", {{0, {Find("ABC")}}}, S("xxxxABC"), 6, false},
    });
}

TEST(FileTypeRules, FillNeedsEveryByteEqual) {
    RunCases({
        {"reserved words zero", {{6, {Fill(4, 0x00)}}}, S("BM\x36\x24\0\0\0\0\0\0\x36\0"), kWhole, true},
        {"one byte set", {{6, {Fill(4, 0x00)}}}, S("BM\x36\x24\0\0\0\0\x01\0\x36\0"), kWhole, false},
        {"other fill byte", {{0, {Fill(2, 0x49), Fill(2, 0x4D)}}}, S("MM\0*"), kWhole, true},
        {"empty fill passes", {{0, {Fill(0, 0x41)}}}, S("zzz"), kWhole, true},
    });
}

TEST(FileTypeRules, PlainTextAllowsOnlyTabLfCrAmongControls) {
    RunCases({
        {"text with TAB CR LF", {{0, {Plain()}}}, S("a\tb\r\nc"), kWhole, true},
        {"a NUL", {{0, {Plain()}}}, S("abc\0def"), kWhole, false},
        {"an escape", {{0, {Plain()}}}, S("abc\x1b[0m"), kWhole, false},
        {"binary before the offset is ignored", {{3, {Plain()}}}, S("\0\x01\x02text"), kWhole, true},
        {"binary past count is not read", {{0, {Plain()}}}, S("text\0\x01"), 4, true},
        {"offset at count: no bytes, passes", {{5, {Plain()}}}, S("ab\0cd"), kWhole, true},
        {"offset beyond count: passed over", {{6, {Plain()}}}, S("ab\0cd"), kWhole, false},
    });
}

TEST(FileTypeRules, KindSixPassesOnlyWithoutLength) {
    RunCases({
        {"length 0", {{0, {Bytes("\x1a")}}, {2, {Kind6(0)}}}, S("\x1a\x08name.txt"), kWhole, true},
        {"length 12, bytes present", {{0, {Bytes("\x1a")}}, {2, {Kind6(12)}}}, S("\x1a\x08NAME.TXT\0\0\0\0\0\0"), kWhole,
         false},
        {"length 30 at 2", {{0, {Bytes(S("\0"))}}, {2, {Kind6(30)}}}, std::string(64, ' ').insert(0, 1, '\0'), kWhole,
         false},
    });
}

TEST(FileTypeRules, TestsThatDoNotFitAreNotPassed) {
    const std::vector<Group> png = {{0, {Bytes("\x89PNG")}}, {4, {Bytes("\r\n\x1a\n")}}, {12, {Bytes("IHDR")}}};
    const std::string header = S("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x40");
    RunCases({
        {"whole header", png, header, kWhole, true},
        {"exactly to the end of IHDR", png, header, 16, true},
        {"count 14 cuts the third group", png, header, 14, false},
        {"count 15", png, header, 15, false},
        {"long alternative passed over, short one decides", {{0, {Bytes("ABCDEFGH"), Bytes("AB")}}}, S("AB"), kWhole,
         true},
        {"fill that does not fit", {{2, {Fill(4, 0)}}}, S("xx\0\0\0"), kWhole, false},
        {"text field that does not fit", {{0, {TextField(100)}}}, std::string(99, 'a'), kWhole, false},
    });
}

TEST(FileTypeRules, EveryGroupMustPass) {
    const std::vector<Group> dbf = {{0, {Bytes("\x03"), Bytes("\x83")}}, {12, {Fill(2, 0)}}, {14, {Bytes(S("\0")), Bytes("\x01")}}};
    RunCases({
        {"all groups pass", dbf, S("\x03\x5f\x07\x1a\x10\0\0\0\x41\x01\x20\0\0\0\x01"), kWhole, true},
        {"first group fails", dbf, S("\x04\x5f\x07\x1a\x10\0\0\0\x41\x01\x20\0\0\0\x01"), kWhole, false},
        {"middle group fails", dbf, S("\x83\x5f\x07\x1a\x10\0\0\0\x41\x01\x20\0\x01\0\x01"), kWhole, false},
        {"last group fails", dbf, S("\x03\x5f\x07\x1a\x10\0\0\0\x41\x01\x20\0\0\0\x02"), kWhole, false},
    });
}

TEST(FileTypeRules, UnknownKindFailsTheWholeRule) {
    // Group 0: "A" (passes) or a test of kind 7; group 1: "B".
    std::vector<uint8_t> body = {'x', 0, 0x00, 0x00, 0x12, 1, 'A', 0x73, 0, 0x01, 0x80, 0x11, 1, 'B'};
    std::vector<uint8_t> image = ImageBuilder().RawRecord(body).Record({"x"}, {{0, {Bytes("A")}}}).Image();
    CFTChecker checker;
    ASSERT_TRUE(checker.LoadDatabase(image.data(), image.size()));
    const uint8_t sector[] = {'A', 'B'};
    // The second record still matches on its own.
    EXPECT_TRUE(checker.Match(u"x", sector, 2));

    std::vector<uint8_t> only = ImageBuilder().RawRecord(body).Image();
    ASSERT_TRUE(checker.LoadDatabase(only.data(), only.size()));
    EXPECT_FALSE(checker.Match(u"x", sector, 2));
}

TEST(FileTypeExtensions, LinesMatchWholeExtensionsWithWildcards) {
    const std::vector<uint8_t> image = ImageBuilder()
                                           .Record({"??_"}, {{0, {Bytes("SZDD")}}})
                                           .Record({"lg?", "p?m"}, {{0, {Bytes("X")}}})
                                           .Record({"zip", "", "jar"}, {{0, {Bytes("PK")}}})
                                           .Record({"dup"}, {{0, {Bytes("AAA")}}})
                                           .Record({"dup"}, {{0, {Bytes("BBB")}}})
                                           .Image();
    CFTChecker checker;
    ASSERT_TRUE(checker.LoadDatabase(image.data(), image.size()));
    ASSERT_EQ(checker.RecordCount(), 5u);
    struct Case {
        const char16_t* extension;
        const char* sector;
        bool matches;
    } cases[] = {
        {u"ex_", "SZDD", true},   {u"dl_", "SZDD", true},  {u"ex", "SZDD", false},  {u"exe_", "SZDD", false},
        {u"ex_", "KWAJ", false},  {u"lgo", "X", true},     {u"pgm", "X", true},     {u"pm", "X", false},
        {u"lg", "X", false},      {u"zip", "PK", true},    {u"jar", "PK", true},    {u"zi", "PK", false},
        {u"", "PK", false},       {u"qqq", "PK", false},   {u"qqq", "SZDD", false}, {u"dup", "AAA", true},
        {u"dup", "BBB", true},    {u"dup", "CCC", false},  {u"ZIP", "PK", false},
    };
    for (const Case& c : cases) {
        const std::string sector = c.sector;
        EXPECT_EQ(checker.Match(c.extension, reinterpret_cast<const uint8_t*>(sector.data()), sector.size()), c.matches)
            << text::ToUtf8(c.extension) << " / " << c.sector;
    }
}

TEST(FileTypeExtensions, ExtensionForMatchFollowsThePathLibrary) {
    struct Case {
        const char16_t* name;
        const char16_t* extension;
    } cases[] = {
        {u"PHOTO.JPG", u"jpg"},    {u"archive.tar.GZ", u"gz"}, {u"README", u""},       {u"name.", u""},
        {u".profile", u"profile"}, {u"a.b c", u""},            {u"SETUP.EX_", u"ex_"}, {u"x.Jpeg", u"jpeg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CFTChecker::ExtensionForMatch(c.name), c.extension) << text::ToUtf8(c.name);
    }
}

TEST(FileTypeLoader, RefusesImagesThatDoNotHoldTogether) {
    ImageBuilder builder;
    builder.Record({"png"}, {{0, {Bytes("\x89PNG")}}}).Record({"gif"}, {{0, {Bytes("GIF8")}}});
    std::vector<uint8_t> good = builder.Image();

    std::vector<uint8_t> badMagic = good;
    badMagic[3] = 'x';
    std::vector<uint8_t> tooManyRecords = builder.ImageWithCount(3);
    std::vector<uint8_t> hugeCount = builder.ImageWithCount(0xFFFFFFFF);
    std::vector<uint8_t> cutShort(good.begin(), good.end() - 3);
    std::vector<uint8_t> zeroLength = good;
    zeroLength[12] = 0;
    zeroLength[13] = 0;
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 11);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* image;
        bool loads;
    } cases[] = {
        {"good", &good, true},
        {"bad magic", &badMagic, false},
        {"count above the records", &tooManyRecords, false},
        {"count far above the image", &hugeCount, false},
        {"last record cut short", &cutShort, false},
        {"record length zero", &zeroLength, false},
        {"shorter than the header", &headerOnly, false},
    };
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    for (const Case& c : cases) {
        CFTChecker checker;
        EXPECT_EQ(checker.LoadDatabase(c.image->data(), c.image->size()), c.loads) << c.name;
        EXPECT_EQ(checker.Loaded(), c.loads) << c.name;
        EXPECT_EQ(checker.Match(u"png", png, sizeof(png)), c.loads) << c.name;
    }
    CFTChecker unloaded;
    EXPECT_FALSE(unloaded.LoadDatabase(nullptr, 0));
    EXPECT_FALSE(unloaded.Match(u"png", png, sizeof(png)));
}

TEST(FileTypeLoader, MalformedRecordsNeverMatchAndNeverReadOutside) {
    // Each body sits in an image of its own; the sector would pass any test.
    const std::vector<std::vector<uint8_t>> bodies = {
        {'x'},                                   // extension list without its NUL
        {'x', 0},                                // no rule at all
        {'x', 0, 0x00},                          // group header cut short
        {'x', 0, 0x00, 0x80, 0x11},              // test header cut short
        {'x', 0, 0x00, 0x80, 0x11, 4, 'a', 'a'}, // stored bytes cut short
        {'x', 0, 0x00, 0x00, 0x11, 1, 'a'},      // last test, but no last group
        {'x', 0, 0x00, 0x80, 0x10, 1, 'a'},      // no test marked last
        {'x', 0, 0x00, 0x80, 0x41, 2},           // fill without its fill byte
    };
    const std::vector<uint8_t> sector(64, 'a');
    for (size_t i = 0; i < bodies.size(); ++i) {
        std::vector<uint8_t> image = ImageBuilder().RawRecord(bodies[i]).Image();
        CFTChecker checker;
        ASSERT_TRUE(checker.LoadDatabase(image.data(), image.size())) << i;
        EXPECT_FALSE(checker.Match(u"x", sector.data(), sector.size())) << i;
    }
}

TEST(FileTypeLoader, NothingMatchesWithoutBytesOrExtension) {
    std::vector<uint8_t> image = ImageBuilder().Record({"txt"}, {{0, {Plain()}}}).Image();
    CFTChecker checker;
    ASSERT_TRUE(checker.LoadDatabase(image.data(), image.size()));
    const uint8_t text[] = {'h', 'i'};
    EXPECT_TRUE(checker.Match(u"txt", text, 2));
    EXPECT_FALSE(checker.Match(u"txt", text, 0));
    EXPECT_FALSE(checker.Match(u"txt", nullptr, 2));
    EXPECT_FALSE(checker.Match(u"", text, 2));
}
