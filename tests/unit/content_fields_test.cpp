// The content fields through the exported entry points, as the file manager
// asks for them: the fields and the default view, every field of the erased
// files of the FAT condition fixture, slow fields delayed when asked for at
// once, and slow values on a second thread while the first one lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/wfx.h"
#include "image_fixture.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The one image is mapped to drive D, which is why the paths below start with "\D:".
const FixtureImages kImages(KESTROVA_FIXTURE_DIR, {"condition16"}, u'D');

class ContentFieldsTest : public ::testing::Test {
protected:
    // Mapped once for the whole suite, so the tests share the volume and must leave it unchanged.
    static void SetUpTestSuite() { kImages.MapAll(); }
    static void TearDownTestSuite() { kImages.UnmapAll(); }
    void SetUp() override {
        // The host lists a folder before it asks for its columns.
        std::u16string folder = u"\\D:\\Erased";
        wfx::FindDataW fd;
        // The entry point takes a pointer to writable characters, hence the local string and
        // &folder[0]. A fatal failure here makes GoogleTest skip the test body.
        wfx::Handle h = FsFindFirstW(&folder[0], &fd);
        ASSERT_NE(h, wfx::InvalidHandle());
        FsFindClose(h);
    }
};

// These are the indexes by which the plugin numbers its fields; they must keep the order of the
// table in FieldsAndDefaultView.
enum Field { kDamage = 0, kCondition = 1, kTakenBy = 2, kStart = 3 };

// The result code and the value as text ("-" for none).
struct Answer {
    int result;
    std::string value;
    bool operator==(const Answer& o) const { return result == o.result && value == o.value; }
};

// Lets GoogleTest print both the code and the text when two answers differ.
std::ostream& operator<<(std::ostream& os, const Answer& a) { return os << a.result << " " << a.value; }

// Turns any answer into a code and a text, so that numbers, strings and missing values can be
// compared in one way. With flags left at 0 the value is computed within the call, even when it is
// slow.
Answer ValueW(const std::u16string& path, int field, int flags = 0) {
    std::u16string name = path;
    alignas(8) char16_t buffer[512];
    std::memset(buffer, 0, sizeof(buffer));
    // The size is given in bytes, 1024 here, not in the 512 characters of the buffer.
    int r = FsContentGetValueW(&name[0], field, 0, buffer, sizeof(buffer), flags);
    switch (r) {
        case wfx::ft_numeric_32: {
            int32_t v;
            // The buffer is declared as characters, so numbers are copied out with memcpy rather
            // than read through a cast pointer.
            std::memcpy(&v, buffer, sizeof(v));
            return {r, std::to_string(v)};
        }
        case wfx::ft_numeric_64: {
            int64_t v;
            std::memcpy(&v, buffer, sizeof(v));
            return {r, std::to_string(v)};
        }
        case wfx::ft_stringw: {
            std::string text;
            // Narrowing each character is enough because the expected texts are plain ASCII; a
            // name outside ASCII would be garbled here.
            for (const char16_t* c = buffer; *c != 0; ++c) text.push_back(static_cast<char>(*c));
            return {r, text};
        }
        // Codes that carry no value, such as empty, delayed or an error, are told apart by the
        // code alone.
        default: return {r, "-"};
    }
}

}  // namespace

TEST_F(ContentFieldsTest, FieldsAndDefaultView) {
    struct Expected {
        const char* name;
        int type;
    };
    const Expected fields[] = {{"Damage", wfx::ft_numeric_32},
                               {"Condition", wfx::ft_string},
                               {"Taken by", wfx::ft_string},
                               {"Start", wfx::ft_numeric_64}};
    for (int i = 0; i < 4; ++i) {
        char name[32], units[32];
        EXPECT_EQ(FsContentGetSupportedField(i, name, units, sizeof(name)), fields[i].type) << i;
        EXPECT_STREQ(name, fields[i].name);
        EXPECT_STREQ(units, "");
        EXPECT_EQ(FsContentGetSupportedFieldFlags(i), 0);
    }
    char name[4];
    EXPECT_EQ(FsContentGetSupportedField(4, name, name, sizeof(name)), wfx::ft_nomorefields);
    // "Condition" does not fit in four bytes, and the answer is the same code as for an index past
    // the last field.
    EXPECT_EQ(FsContentGetSupportedField(1, name, name, sizeof(name)), wfx::ft_nomorefields) << "name cut";

    char contents[256], headers[256], widths[256], options[256];
    ASSERT_EQ(FsContentGetDefaultView(contents, headers, widths, options, 256), 1);
    // The doubled backslashes put a literal backslash and the letter n into the string, not a line
    // break.
    EXPECT_STREQ(contents, "[=tc.size]\\n[=tc.writedate] [=tc.writetime]\\n[=<fs>.Damage]\\n[=<fs>.Condition]");
    EXPECT_STREQ(headers, "Size\\nDate\\nDamage\\nCondition");
    EXPECT_STREQ(widths, "148,23,-60,110,-50,90");
    EXPECT_STREQ(options, "-1|0");
    EXPECT_EQ(FsContentGetDefaultView(contents, headers, widths, options, 20), 0) << "a view that does not fit";
    EXPECT_EQ(FsContentGetDefaultView(nullptr, nullptr, nullptr, nullptr, 256), 0);
}

TEST_F(ContentFieldsTest, EveryFieldOfTheErasedFiles) {
    struct Case {
        const char16_t* name;
        Answer damage, condition, takenBy;
    };
    const Answer none{wfx::ft_fieldempty, "-"};
    const int S = wfx::ft_stringw, N = wfx::ft_numeric_32;
    const Case cases[] = {
        {u"Good.jpg", {N, "0"}, {S, "good"}, none},
        {u"Zeroed.jpg", {N, "0"}, {S, "zeroed"}, none},
        {u"Report.pdf", {N, "0"}, {S, "other"}, none},
        {u"Data.qqz", {N, "0"}, {S, "unknown"}, none},
        {u"Taken.jpg", {N, "100"}, {S, "overwritten"}, {S, "\\Live\\Taker.bin"}},
        {u"Half.jpg", {N, "50"}, {S, "good"}, {S, "\\Live\\Back.bin"}},
    };
    for (const Case& c : cases) {
        const std::u16string path = std::u16string(u"\\D:\\Erased\\") + c.name;
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        // Damage is answered at once even with the delay flag. The other two are put off, and the
        // same questions without the flag then give the real values.
        EXPECT_EQ(ValueW(path, kDamage, wfx::CONTENT_DELAYIFSLOW), c.damage);
        EXPECT_EQ(ValueW(path, kCondition, wfx::CONTENT_DELAYIFSLOW).result, wfx::ft_delayed);
        EXPECT_EQ(ValueW(path, kTakenBy, wfx::CONTENT_DELAYIFSLOW).result, wfx::ft_delayed);
        EXPECT_EQ(ValueW(path, kCondition), c.condition);
        EXPECT_EQ(ValueW(path, kTakenBy), c.takenBy);
        // Only the type is checked, since the table holds no start positions.
        EXPECT_EQ(ValueW(path, kStart).result, wfx::ft_numeric_64);
    }
    EXPECT_EQ(ValueW(u"\\D:\\Erased\\Empty.txt", kCondition), (Answer{S, "empty"}));
    EXPECT_EQ(ValueW(u"\\D:\\Erased", kCondition), none) << "folders have no condition";
    EXPECT_EQ(ValueW(u"\\D:\\Erased\\Missing.jpg", kDamage).result, wfx::ft_fileerror);
    EXPECT_EQ(ValueW(u"\\D:\\Erased\\Good.jpg", 7).result, wfx::ft_nosuchfield);
    EXPECT_EQ(ValueW(u"\\D:", kDamage), none);

    char ansi[] = "\\D:\\Erased\\Taken.jpg";
    char text[64];
    EXPECT_EQ(FsContentGetValue(ansi, kTakenBy, 0, text, sizeof(text), 0), wfx::ft_string);
    EXPECT_STREQ(text, "\\Live\\Taker.bin");
    // Five bytes leave room for four characters and the terminating zero, so "overwritten" becomes
    // "over".
    EXPECT_EQ(FsContentGetValue(ansi, kCondition, 0, text, 5, 0), wfx::ft_string);
    EXPECT_STREQ(text, "over") << "cut to the buffer";
    int32_t damage = 0;
    EXPECT_EQ(FsContentGetValue(ansi, kDamage, 0, &damage, sizeof(damage), 0), wfx::ft_numeric_32);
    EXPECT_EQ(damage, 100);
    EXPECT_EQ(FsContentGetValueW(nullptr, kDamage, 0, text, sizeof(text), 0), wfx::ft_fileerror);
    EXPECT_EQ(FsContentGetValue(ansi, kDamage, 0, nullptr, 0, 0), wfx::ft_fileerror);
    // Nothing is returned to compare; the calls only have to come back when given a null name.
    FsContentStopGetValueW(nullptr);
    FsContentStopGetValue(nullptr);
}

TEST_F(ContentFieldsTest, AStopOfNothingRunningLeavesTheNextValueWhole) {
    std::u16string path = u"\\D:\\Erased\\Half.jpg";
    // No value is being computed, so this stop must not be remembered and cut short the question
    // that follows.
    FsContentStopGetValueW(&path[0]);
    EXPECT_EQ(ValueW(path, kTakenBy), (Answer{wfx::ft_stringw, "\\Live\\Back.bin"}));
}

// The host asks for slow values on its own thread while its main thread
// goes on listing: every answer stays what it is when asked alone.
TEST_F(ContentFieldsTest, SlowValuesOnASecondThreadWhileListing) {
    const std::vector<std::u16string> files = {u"\\D:\\Erased\\Good.jpg", u"\\D:\\Erased\\Taken.jpg",
                                               u"\\D:\\Erased\\Half.jpg", u"\\D:\\Erased\\Zeroed.jpg"};
    std::vector<Answer> alone;
    for (const auto& f : files) {
        alone.push_back(ValueW(f, kCondition));
        alone.push_back(ValueW(f, kTakenBy));
    }
    // Written only by the background thread and read only after join, so it needs no lock.
    std::vector<Answer> together;
    std::thread background([&] {
        for (int round = 0; round < 10; ++round) {
            for (const auto& f : files) {
                together.push_back(ValueW(f, kCondition));
                together.push_back(ValueW(f, kTakenBy));
            }
        }
    });
    size_t listed = 0;
    for (int round = 0; round < 30; ++round) {
        std::u16string folder = u"\\D:\\Erased";
        wfx::FindDataW fd;
        wfx::Handle h = FsFindFirstW(&folder[0], &fd);
        // A listing that fails is skipped rather than reported; the count checked after the join
        // shows that at least one worked.
        if (h == wfx::InvalidHandle()) continue;
        do {
            // FsFindFirstW has already delivered the first entry, so it is counted before
            // FsFindNextW is asked for another.
            ++listed;
        } while (FsFindNextW(h, &fd));
        FsFindClose(h);
    }
    // Comes before the assertions: a fatal one returns from the test, and destroying a thread that
    // is still joinable ends the program.
    background.join();
    EXPECT_GT(listed, 0u);
    ASSERT_EQ(together.size(), alone.size() * 10);
    // Four files with two values each make 8 answers a round and 80 in all. Index 13, for example,
    // is compared with answer 5, the taker of Half.jpg.
    for (size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i % alone.size()]) << i;
}
