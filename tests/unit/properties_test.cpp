// The properties sheets without windows: their text forms, the figures every
// page shows, the cluster map's arithmetic, and the sheets of a real FAT
// volume run through a recording page system.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "exfat/exfat_file.h"
#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "plugin/operation.h"
#include "json_lite.h"
#include "model/bits_map.h"
#include "model/file_system.h"
#include "model/fs_object.h"
#include "ntfs/ntfs_file.h"
#include "ntfs/ntfs_fs.h"
#include "platform/posix/volume_table.h"
#include "settings/settings.h"
#include "image_fixture.h"
#include "test_support.h"
#include "ui/cluster_map.h"
#include "ui/fs_gui.h"
#include "ui/page_figures.h"
#include "ui/page_system.h"
#include "ui/page_text.h"
#include "plugin/drive.h"

using namespace testing_support;

namespace {

// The dialog templates as the build generated them from the resource source.
struct TemplateControl {
    // Not necessarily unique in a template: Expect goes on searching after a control with the
    // right id but the wrong kind.
    int id;
    // The role that RecordingPage checks, such as "value", "check" or "icon". It may carry a
    // suffix after "+", which Expect can ignore.
    const char* kind;
    const char16_t* windowClass;
    // In the same units as the template's own width and height, so the last test can add them up
    // and compare.
    int x, y, width, height;
    bool visible;
    const char16_t* text;
};
// One page as the resource table describes it. The aggregate has no constructor, so the order of
// the fields must match the order of the values in the included table.
struct DialogTemplate {
    const char16_t* name;
    const char16_t* caption;
    const char* kind;
    int width, height;
    std::vector<TemplateControl> controls;
};
// Builds the table once, on the first call. The include supplies the initialisers between the
// braces, and the vector is never changed afterwards, so pointers into it stay valid for the whole
// run.
const std::vector<DialogTemplate>& Templates() {
    static const std::vector<DialogTemplate> templates = {
#include "resources/dialogs_table.inc"
    };
    return templates;
}
// Returns null for an unknown name. RecordingPage accepts that and reports "no template" for each
// control it is then asked to touch.
const DialogTemplate* FindTemplate(const WString& name) {
    for (const DialogTemplate& t : Templates()) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

// Expected values are written as narrow literals, so wide texts are converted before they are
// compared or printed.
std::string U8(const WString& s) { return text::ToUtf8(s); }

// --- text forms ---------------------------------------------------------------

TEST(PageText, GroupedNumbers) {
    // The digits are grouped in threes from the right, so 1234567 splits into 1, 234 and 567. The
    // values on both sides of 1000 show where the first gap appears, and the last one is the
    // largest 64-bit number.
    const struct {
        uint64_t value;
        const char* shown;
    } cases[] = {
        {0, "0"},
        {100, "100"},
        {999, "999"},
        {1000, "1 000"},
        {6133, "6 133"},
        {100000, "100 000"},
        {1234567, "1 234 567"},
        {1099511627776ull, "1 099 511 627 776"},
        {18446744073709551615ull, "18 446 744 073 709 551 615"},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(pages::GroupedNumber(c.value)), c.shown) << c.value;
}

TEST(PageText, SizesAndPercentages) {
    EXPECT_EQ(U8(pages::SizeText(1234567, u"bytes")), "1 234 567 bytes");
    EXPECT_EQ(U8(pages::SizeText(0, u"bytes")), "0 bytes");
    // Anything over 100 gives an empty text. The clusters page relies on this kind of value: a
    // damage of 101 there means that the damage is not known.
    const struct {
        uint32_t percent;
        const char* shown;
    } cases[] = {{0, "0 %"}, {37, "37 %"}, {100, "100 %"}, {101, ""}, {255, ""}};
    for (const auto& c : cases) EXPECT_EQ(U8(pages::PercentText(c.percent)), c.shown) << c.percent;
}

TEST(PageText, CalendarOfFileTimes) {
    // File times count steps of 100 nanoseconds from the start of 1601, so 10,000,000 is one
    // second. The 1700 case is 3,129,235,200 seconds or 36,218 days: 99 years with 24 leap days
    // make 36,159, and 31 + 28 more end February, which gives 1 March. Zero and values with the
    // top bit set are refused.
    const struct {
        uint64_t fileTime;
        bool ok;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, false, 0, 0, 0, 0, 0, 0},
        {10000000ull, true, 1601, 1, 1, 0, 0, 1},
        {31292352000000000ull, true, 1700, 3, 1, 0, 0, 0},            // 1700 is no leap year
        {125963423990000000ull, true, 2000, 2, 29, 23, 59, 59},        // 2000 is one
        {126226981230000000ull, true, 2000, 12, 31, 1, 2, 3},          // the 366th day
        {132369852940000000ull, true, 2020, 6, 18, 20, 21, 34},
        {157784112000000000ull, true, 2100, 12, 31, 12, 0, 0},
        {2650467743990000000ull, true, 9999, 12, 31, 23, 59, 59},
        {0x7FFFFFFFFFFFFFFFull, true, 30828, 9, 14, 2, 48, 5},
        {0x8000000000000000ull, false, 0, 0, 0, 0, 0, 0},
        {0xFFFFFFFFFFFFFFFEull, false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        pages::CalendarTime t;
        // Stops the test on a wrong answer, since the fields of a refused time must not be
        // compared.
        ASSERT_EQ(pages::ToCalendar(c.fileTime, t), c.ok) << c.fileTime;
        if (!c.ok) continue;
        // Comparing the six fields as one vector makes a failure print the whole date and time.
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << c.fileTime;
    }
}

TEST(PageText, DateTexts) {
    // The date part is passed in as a function, because its form depends on the system. This one
    // writes day, month and year without leading zeros; DateText itself adds the time.
    auto date = [](const pages::CalendarTime& t) {
        return text::Decimal(t.day) + u"." + text::Decimal(t.month) + u"." + text::Decimal(t.year);
    };
    // Stands for a system that returns no date. The whole text must then be empty, not a lone time
    // behind a comma.
    auto failing = [](const pages::CalendarTime&) { return WString(); };
    // The second and third cases differ by 732,940,000,000 steps, which is 73,294 seconds or
    // 20:21:34. A time of exactly midnight is left off, and a single second brings it back.
    const struct {
        uint64_t fileTime;
        const char* shown;
    } cases[] = {
        {0, ""},
        {132369120000000000ull, "18.6.2020"},                // midnight: the date alone
        {132369852940000000ull, "18.6.2020, 20:21:34"},
        {132369120010000000ull, "18.6.2020, 00:00:01"},      // one second past midnight
        {0x8000000000000000ull, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(U8(pages::DateText(c.fileTime, date)), c.shown) << c.fileTime;
    EXPECT_EQ(U8(pages::DateText(132369852940000000ull, failing)), "") << "the system could not write the date";
}

TEST(PageText, DiskTypeTexts) {
    // Types 0 to 22 map to 701 plus the type, so 11 gives 712. From 23 upwards the text falls back
    // to 701, the one for type 0.
    const struct {
        uint32_t mediaType, text;
    } cases[] = {{0, 701}, {1, 702}, {11, 712}, {12, 713}, {22, 723}, {23, 701}, {0xFFFFFFFFu, 701}};
    for (const auto& c : cases) EXPECT_EQ(pages::DiskTypeTextId(c.mediaType), c.text) << c.mediaType;
}

// --- the cluster map ------------------------------------------------------------

class RecordingSurface : public IMapSurface {
public:
    // Records what the cluster map asks of its window instead of drawing it. The calls are kept in
    // order, so a test can check both what was done and what was not done.
    explicit RecordingSurface(int width, int height) : client{0, 0, width, height} {}
    MapRect ClientRect() override { return client; }
    void SetScrollRange(int maximum, int page) override {
        calls.push_back("range " + std::to_string(maximum) + " page " + std::to_string(page));
    }
    // The map reports a new position before it moves the contents; the Scrolling test depends on
    // the two being logged in that order.
    void SetScrollPosition(int position) override { calls.push_back("position " + std::to_string(position)); }
    void ScrollContents(int dy) override { calls.push_back("scroll " + std::to_string(dy)); }
    void FillWhite(const MapRect& r) override {
        calls.push_back("white " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                        std::to_string(r.right) + "," + std::to_string(r.bottom));
    }
    // Only the size of the rectangle is noted, which is enough to tell the whole client area from
    // the smaller update area.
    void DrawCentredText(const WString& text, const MapRect& r) override {
        calls.push_back("text " + U8(text) + " in " + std::to_string(r.Width()) + "x" + std::to_string(r.Height()));
    }
    // Images go into a list of their own as "image@x,y", so the positions can be compared apart
    // from the other calls.
    void DrawImage(int image, int x, int y) override {
        images.push_back(std::to_string(image) + "@" + std::to_string(x) + "," + std::to_string(y));
    }

    MapRect client;
    std::vector<std::string> calls;
    std::vector<std::string> images;
};

// Makes a map of `count` bits with the listed ones set. It is shared, because a record and the
// cluster map can both hold on to it.
std::shared_ptr<CBitsMap> Bits(uint32_t count, std::initializer_list<uint32_t> set) {
    auto bits = std::make_shared<CBitsMap>(count);
    for (uint32_t i : set) bits->SetBit(i);
    return bits;
}

TEST(ClusterMap, ScrollRange) {
    // An 84-pixel client holds 7 rows of 12 pixels; 288 to 299 pixels hold 24
    // columns.
    const struct {
        // The expected range is (count / columns + 1) * 12 + 1 with whole-number division, where
        // columns is the client width / 12. For 168 squares in 24 columns that is 8 * 12 + 1 = 97,
        // so a last row that is exactly full still counts one more. For 140,000 in 26 columns it
        // is 5385 * 12 + 1 = 64621.
        int32_t count;
        int clientWidth, clientHeight;
        const char* told;  // what the scroll bar is told; "" for nothing
        // The furthest scroll position: range - page + 2, so 97 - 84 + 2 = 15. It goes below zero
        // when the grid is shorter than the window, as with one square: 13 - 84 + 2 = -69.
        int32_t limit;
    } cases[] = {
        {0, 288, 84, "", 0},
        {1, 288, 84, "range 13 page 84", 13 - 84 + 2},
        {168, 288, 84, "range 97 page 84", 15},   // 7 rows of 24
        {169, 288, 84, "range 97 page 84", 15},   // 169 / 24 = 7 rows
        {169, 276, 84, "range 97 page 84", 15},   // 23 columns: 169 / 23 = 7 rows
        {24 * 1000, 299, 84, "range 12013 page 84", 12013 - 84 + 2},
        // 26 columns (as Wine's fonts make the page): the range ends at the
        // grid's last row, not 23 columns further down.
        {140000, 313, 141, "range 64621 page 141", 64621 - 141 + 2},
        // Narrower than one square: measured on 24 or 23 columns.
        {168, 11, 84, "range 97 page 84", 15},
        {169, 11, 84, "range 97 page 84", 15},
        {200000, 288, 178, "range 100009 page 178", 100009 - 178 + 2},  // taller than 65,535 pixels
    };
    for (const auto& c : cases) {
        CClusterMapControl map;
        RecordingSurface surface(c.clientWidth, c.clientHeight);
        map.SetClusters(c.count, Bits(static_cast<uint32_t>(c.count), {}));
        // The control has no window of its own, so the surface has to be passed in whenever its
        // size matters.
        map.UpdateScrollRange(surface);
        // An empty `told` expects no call at all, which is different from a call with a range of
        // zero.
        EXPECT_EQ(surface.calls, c.told[0] ? std::vector<std::string>{c.told} : std::vector<std::string>{})
            << c.count << " in " << c.clientWidth;
        EXPECT_EQ(map.ScrollLimit(), c.limit) << c.count << " in " << c.clientWidth;
        // Measuring alone must not move the map.
        EXPECT_EQ(map.ScrollPosition(), 0);
    }
}

TEST(ClusterMap, PaintPlacesTheImagesOnATwelvePixelPitch) {
    const struct {
        const char* name;
        int32_t count;
        std::shared_ptr<CBitsMap> bits;
        // The columns come from this width: 40 / 12 = 3. Square i is drawn at x = 2 + 12 * (i mod
        // 3) and y = 2 + 12 * (i / 3), so square 4 lands at 14,14.
        int width, height;
        // Both edges of this area are divided by 12 to find the rows. From 14 to 26 they are rows
        // 1 and 2, which is why the last case draws squares 3 to 8 and leaves out the first row.
        MapRect update;
        std::vector<std::string> images;
        // The background is cleared in the update area only, but the "N/A" text is centred in the
        // whole client area. The "no bitmap" case shows the difference: 10 to 20 is cleared, while
        // the text is placed in 198x84.
        std::vector<std::string> calls;
    } cases[] = {
        {"one free cluster", 1, Bits(1, {}), 198, 84, {0, 0, 198, 84}, {"0@2,2"}, {"white 0,0 198,84"}},
        {"one used cluster", 1, Bits(1, {0}), 198, 84, {0, 0, 198, 84}, {"1@2,2"}, {"white 0,0 198,84"}},
        {"a row wraps at the painted width", 5, Bits(5, {1, 4}), 40, 84, {0, 0, 40, 84},
         {"0@2,2", "1@14,2", "0@26,2", "0@2,14", "1@14,14"}, {"white 0,0 40,84"}},
        {"a bitmap shorter than the count shows image 0 past its end", 4, Bits(2, {0, 1}), 198, 84,
         {0, 0, 198, 84}, {"1@2,2", "1@14,2", "0@26,2", "0@38,2"}, {"white 0,0 198,84"}},
        {"a client narrower than 12 pixels draws nothing", 3, Bits(3, {0}), 11, 84, {0, 0, 11, 84}, {},
         {"white 0,0 11,84"}},
        {"no clusters", 0, Bits(0, {}), 198, 84, {0, 0, 198, 84}, {},
         {"white 0,0 198,84", "text N/A in 198x84"}},
        {"no bitmap", 3, nullptr, 198, 84, {0, 10, 198, 20}, {}, {"white 0,10 198,20", "text N/A in 198x84"}},
        {"only the rows of the update area", 9, Bits(9, {8}), 40, 84, {0, 14, 40, 26},
         {"0@2,14", "0@14,14", "0@26,14", "0@2,26", "0@14,26", "1@26,26"}, {"white 0,14 40,26"}},
    };
    for (const auto& c : cases) {
        CClusterMapControl map;
        RecordingSurface surface(c.width, c.height);
        // There is no UpdateScrollRange here: painting works from the surface's size and a scroll
        // position of 0.
        map.SetClusters(c.count, c.bits);
        map.PaintMap(surface, c.update);
        EXPECT_EQ(surface.images, c.images) << c.name;
        EXPECT_EQ(surface.calls, c.calls) << c.name;
    }
}

TEST(ClusterMap, PaintFollowsTheScrollPosition) {
    CClusterMapControl map;
    RecordingSurface surface(40, 84);  // 3 columns, 7 rows
    // 24 / 3 + 1 = 9, so the range is 9 * 12 + 1 = 109 and the limit 109 - 84 + 2 = 27.
    map.SetClusters(24, Bits(24, {}));  // 8 rows: range 109, limit 27
    map.UpdateScrollRange(surface);
    // A page step is 30 pixels, so a single one runs into the limit of 27.
    map.ScrollMap(surface, kScrollPageDown);  // to the limit, 27
    ASSERT_EQ(map.ScrollPosition(), 27);
    // Drops anything drawn so far, so that front() is the first square of the paint below.
    surface.images.clear();
    // At position 27 these 12 pixels cover the grid from 27 to 39. Row 3 is therefore touched as
    // well: it starts at 36 - 27 + 2 = 11.
    map.PaintMap(surface, MapRect{0, 0, 40, 12});
    // Row 2 (27 / 12) starts one pixel above the top: 24 - 27 + 2 = -1.
    EXPECT_EQ(surface.images.front(), "0@2,-1");
    EXPECT_EQ(surface.images.size(), 6u) << "rows 1 and 2 reach into the update area";
}

TEST(ClusterMap, Scrolling) {
    const struct {
        const char* name;
        int32_t count;
        int clientHeight;
        // The low 16 bits of a request are the command and the high 16 bits a thumb position. The
        // second number is the full thumb position, or -1 when there is none. 70,000 does not fit
        // into 16 bits and would be cut to 4,464, so the full number has to win.
        std::vector<std::pair<uint32_t, int64_t>> requests;  // request, 32-bit thumb position
        // A line step is 12 pixels and a page step 30, cut off at 0 and at the limit. With 200,000
        // squares in a window of 178 the limit is 100009 - 178 + 2 = 99833.
        int32_t position;
        // The contents move by the old position minus the new one, so scrolling down gives a
        // negative number. A request that leaves the position as it was makes no calls: the second
        // page down at limit 15 adds nothing.
        std::vector<std::string> calls;  // after the range was set
    } cases[] = {
        {"page down twice with limit 15", 168, 84, {{kScrollPageDown, -1}, {kScrollPageDown, -1}}, 15,
         {"position 15", "scroll -15"}},
        {"line up at the top", 168, 84, {{kScrollLineUp, -1}}, 0, {}},
        {"line down, line up", 24 * 100, 84, {{kScrollLineDown, -1}, {kScrollLineUp, -1}}, 0,
         {"position 12", "scroll -12", "position 0", "scroll 12"}},
        {"page up from 60", 24 * 100, 84,
         {{kScrollPageDown, -1}, {kScrollPageDown, -1}, {kScrollPageUp, -1}}, 30,
         {"position 30", "scroll -30", "position 60", "scroll -30", "position 30", "scroll 30"}},
        {"the thumb in 16 bits", 24 * 100, 84, {{kScrollThumbTrack | (500u << 16), -1}}, 500,
         {"position 500", "scroll -500"}},
        {"the thumb beyond 65,535 takes the 32-bit position", 200000, 178,
         {{kScrollThumbPosition | ((70000u & 0xFFFF) << 16), 70000}}, 70000, {"position 70000", "scroll -70000"}},
        {"the thumb past the limit stops at it", 200000, 178, {{kScrollThumbTrack, 200000}}, 99833,
         {"position 99833", "scroll -99833"}},
        {"top, bottom and end change nothing", 24 * 100, 84,
         {{kScrollTop, -1}, {kScrollBottom, -1}, {kScrollEnd, -1}}, 0, {}},
        {"a grid shorter than the window does not move", 10, 84, {{kScrollPageDown, -1}, {kScrollLineDown, -1}}, 0,
         {}},
    };
    for (const auto& c : cases) {
        CClusterMapControl map;
        RecordingSurface surface(288, c.clientHeight);  // 24 columns
        map.SetClusters(c.count, Bits(static_cast<uint32_t>(c.count), {}));
        map.UpdateScrollRange(surface);
        // Removes the range call, so that only the answers to the requests are compared.
        surface.calls.clear();
        for (const auto& r : c.requests) map.ScrollMap(surface, r.first, r.second);
        EXPECT_EQ(map.ScrollPosition(), c.position) << c.name;
        EXPECT_EQ(surface.calls, c.calls) << c.name;
    }
}

TEST(ClusterMap, SquareUnderAPoint) {
    // 8 squares in 3 columns of 40 pixels: squares at 2..11, 14..23 and
    // 26..35 across and down; the last row holds squares 6 and 7.
    const struct {
        const char* name;
        int x, y;
        // Only the scrolled case uses a lower window. The range is (8 / 3 + 1) * 12 + 1 = 37: at
        // 40 pixels the limit is 37 - 40 + 2 = -1 and nothing can scroll, at 24 pixels it is 15
        // and position 12 can be reached.
        int height;      // of the client area
        int32_t scroll;  // scroll position first
        // The index of the square, or -1 where there is none. With the map scrolled by 12, the
        // point 2,2 lies at 2,14 in the grid, which is row 1, column 0 and so square 3.
        int64_t square;
    } cases[] = {
        {"the first square's corner", 2, 2, 40, 0, 0},
        {"the first square's far corner", 11, 11, 40, 0, 0},
        {"the margin before it", 1, 5, 40, 0, -1},
        {"the gap after it", 12, 5, 40, 0, -1},
        {"the gap below it", 5, 13, 40, 0, -1},
        {"the second square", 14, 2, 40, 0, 1},
        {"the second row's last", 26, 14, 40, 0, 5},
        {"right of the last column", 38, 2, 40, 0, -1},
        {"the last square", 14, 26, 40, 0, 7},
        {"past the last square", 26, 26, 40, 0, -1},
        {"below the client area", 5, 45, 40, 0, -1},
        {"left of it", -5, 5, 40, 0, -1},
        {"scrolled by 12: the top row is row 1", 2, 2, 24, 12, 3},
    };
    for (const auto& c : cases) {
        CClusterMapControl map;
        RecordingSurface surface(40, c.height);
        map.SetClusters(8, Bits(8, {}));
        map.UpdateScrollRange(surface);
        // The thumb request carries the position in its last argument; the high half of the
        // command is zero here.
        if (c.scroll != 0) map.ScrollMap(surface, kScrollThumbPosition, c.scroll);
        // If the map had stopped short of the wanted position, the square found below would mean
        // nothing.
        ASSERT_EQ(map.ScrollPosition(), c.scroll) << c.name;
        EXPECT_EQ(map.SquareAt(surface, c.x, c.y), c.square) << c.name;
    }
}

TEST(ClusterMap, TipsNameTheHolderOfARedSquare) {
    // An owner is the list of names on its path below the root, and the tip joins them with
    // backslashes. An empty list marks a cluster that no live file holds.
    const std::vector<WString> later{u"Docs", u"Later.txt"}, other{u"Other.bin"}, none;
    // The first %s takes the first holder's path and the second the number of the others.
    const WString more = u"%s and %s more";
    const struct {
        const char* name;
        int32_t squares;
        std::shared_ptr<CBitsMap> bits;
        // One entry per cluster, not per square. Four entries for two squares give two clusters to
        // a square: clusters 0 and 1 have two holders and read "\Other.bin and 1 more", while
        // clusters 2 and 3 have one holder and an empty entry.
        std::vector<std::vector<WString>> perCluster;
        std::vector<std::string> tips;  // per square
    } cases[] = {
        {"a red square names its holder, a free one nothing", 3, Bits(3, {1}), {none, later, none},
         {"", "\\Docs\\Later.txt", ""}},
        {"a red square that no live file holds has no tip", 2, Bits(2, {0, 1}), {later, none},
         {"\\Docs\\Later.txt", ""}},
        {"owners without red squares show nothing", 2, Bits(2, {}), {later, other}, {"", ""}},
        {"no owners known", 2, Bits(2, {0, 1}), {}, {"", ""}},
        {"a square of several clusters: the first holder and the count of the others", 2, Bits(2, {0, 1}),
         {other, later, other, none}, {"\\Other.bin and 1 more", "\\Other.bin"}},
        {"a square of three clusters, three holders", 1, Bits(1, {0}), {later, other, std::vector<WString>{u"c"}},
         {"\\Docs\\Later.txt and 2 more"}},
    };
    for (const auto& c : cases) {
        CClusterMapControl map;
        map.SetClusters(c.squares, c.bits);
        // The owners go in after the squares, whose number decides how many clusters fall to one
        // square.
        map.SetOwners(c.perCluster, more);
        std::vector<std::string> tips;
        for (int64_t i = 0; i < c.squares; ++i) tips.push_back(U8(map.SquareTip(i)));
        EXPECT_EQ(tips, c.tips) << c.name;
        // An index before the first square or after the last gives an empty text, so the -1 of a
        // point between squares can be passed on as it is.
        EXPECT_EQ(U8(map.SquareTip(-1)), "") << c.name;
        EXPECT_EQ(U8(map.SquareTip(c.squares)), "") << c.name;
    }
    // The tip at a point is the tip of the square there.
    CClusterMapControl map;
    RecordingSurface surface(40, 84);
    map.SetClusters(3, Bits(3, {1}));
    map.SetOwners({none, later, none}, more);
    // The middle square spans 14 to 23 across, so 20 hits it, and 12 falls into the gap before it.
    EXPECT_EQ(U8(map.TipAt(surface, 20, 5)), "\\Docs\\Later.txt");
    EXPECT_EQ(U8(map.TipAt(surface, 12, 5)), "") << "between squares";
    EXPECT_EQ(U8(map.TipAt(surface, 5, 5)), "") << "a free square";
}

// --- pages ------------------------------------------------------------------------

// A page that records what it is told, checked against its template: every
// control the page logic touches must exist there, with the right kind.
class RecordingPage : public platform::IDialogPage {
public:
    // The template may be null. The page is still usable then, but each touched control adds a
    // problem.
    explicit RecordingPage(const DialogTemplate* t) : template_(t) {}

    // The value is kept even if the control does not fit. The mistake goes into `problems`, so a
    // test has to check that list as well as the texts.
    void SetText(int id, const std::u16string& text) override {
        Expect(id, {"value"});
        texts[id] = U8(text);
    }
    void SetCheck(int id, bool checked) override {
        Expect(id, {"check"});
        checks[id] = checked;
    }
    void SetIcon(int id, platform::IconHandle icon) override {
        Expect(id, {"icon"});
        icons[id] = icon;
    }
    // Labels may be hidden as well as values: the NTFS page hides the label of the compressed
    // size.
    void Hide(int id) override {
        Expect(id, {"label", "value"});
        hidden.insert(id);
    }
    // Returns the page's own surface, so the page must live as long as the map draws on it. The
    // map arrives as its interface and is cast back, because its count and tips are read later.
    IMapSurface* BindClusterMap(int id, IMapControl& map) override {
        Expect(id, {"class:CLUSTERMAP"});
        boundMap = dynamic_cast<CClusterMapControl*>(&map);
        if (boundMap == nullptr) problems.push_back("the bound map is not the cluster map");
        return &surface;
    }

    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    std::map<int, platform::IconHandle> icons;
    std::set<int> hidden;
    // Valid only while the sheet is being run. FakePageSystem copies what it needs and sets this
    // back to null.
    CClusterMapControl* boundMap = nullptr;
    int32_t mapCount = -1;  // the bound map's count once the page was made
    std::vector<std::string> mapTips;  // and the tip of each of its squares
    // 330 pixels make 27 columns, so a map of a few clusters fits into one row.
    RecordingSurface surface{330, 148};
    std::vector<std::string> problems;

private:
    // Passes if a control with this id has one of the accepted kinds, either in full or in the
    // part before a "+". Without a "+", find returns npos and substr keeps the whole string. A
    // mismatch is only noted, so one run can collect several of them.
    void Expect(int id, std::set<std::string> kinds) {
        if (template_ == nullptr) {
            problems.push_back("no template");
            return;
        }
        for (const TemplateControl& c : template_->controls) {
            if (c.id != id) continue;
            std::string kind = c.kind;
            if (kinds.count(kind) || kinds.count(kind.substr(0, kind.find('+')))) return;
        }
        problems.push_back("control " + std::to_string(id) + " is not a fitting control of " + U8(template_->name));
    }
    const DialogTemplate* template_;
};

class FakePageSystem : public IPageSystem {
public:
    // Runs a whole sheet at once: a page for each template, filled by its init function, with no
    // window and no waiting. The pages stay readable after the call until the next sheet replaces
    // them. Captions and template names add up over several sheets, so tests that show more than
    // one clear them in between.
    bool RunPropertySheet(wfx::WindowHandle, const WString& caption,
                          const std::vector<platform::SheetPage>& sheetPages) override {
        captions.push_back(U8(caption));
        pages.clear();
        for (const platform::SheetPage& p : sheetPages) {
            templateNames.push_back(U8(p.templateName));
            // Pages are held by pointer, so a growing vector does not move a page whose surface a
            // map is using.
            pages.emplace_back(new RecordingPage(FindTemplate(p.templateName)));
            p.init(*pages.back());
            // The map object lives only while the sheet does.
            if (CClusterMapControl* map = pages.back()->boundMap) {
                // Count and tips are copied now, because a test looks at the page only after the
                // map is gone.
                pages.back()->mapCount = map->Count();
                for (int32_t i = 0; i < map->Count(); ++i) pages.back()->mapTips.push_back(U8(map->SquareTip(i)));
            }
            pages.back()->boundMap = nullptr;
        }
        // With `showSheets` off the pages are still made and filled, and only the result says that
        // no sheet was shown.
        return showSheets;
    }
    bool DriveGeometry(char16_t letter, uint64_t& cylinders, uint32_t& mediaType) override {
        // Noted before the refusal, so a test can see which drive was asked about in either case.
        geometryLetters += static_cast<char>(letter);
        // Leaves both outputs untouched, so the caller has to go by the result.
        if (!hasGeometry) return false;
        cylinders = 0x100000000ull + 1023;  // the low 32 bits are shown
        // DiskTypeTextId turns type 12 into text 713, which the pages show as "Fixed hard disk".
        mediaType = 12;
        return true;
    }
    platform::IconHandle DriveIcon(char16_t) override { return &driveIcon; }
    bool FileType(const WString& path, uint32_t attributes, WString& typeName, platform::IconHandle& icon) override {
        // The attributes are logged with the path, so the tests also see which of them are passed
        // on to the shell.
        shellPaths.push_back(U8(path) + " " + std::to_string(attributes));
        if (!knowsTypes) return false;
        typeName = u"Binary file";
        icon = &fileIcon;
        return true;
    }
    // A fixed form of the date, so the expected texts do not depend on the machine's regional
    // settings.
    WString ShortDate(int year, int month, int day) override {
        return text::Decimal(year) + u"-" + pages::TwoDigits(month) + u"-" + pages::TwoDigits(day);
    }
    platform::IconHandle LegendIcon(int image) override { return image == 0 ? &freeIcon : &usedIcon; }

    bool showSheets = true;
    bool hasGeometry = true;
    bool knowsTypes = true;
    // Only the addresses of these matter. They serve as icon handles that differ from each other
    // and can be compared by identity.
    int driveIcon = 0, fileIcon = 0, freeIcon = 0, usedIcon = 0;
    std::vector<std::string> captions, templateNames, shellPaths;
    std::string geometryLetters;
    std::vector<std::unique_ptr<RecordingPage>> pages;
};

// A front object of one file system over no volume: the page logic alone.
template <class Gui>
class PageLogic : public ::testing::Test {
protected:
    // The page logic needs neither a volume nor an operation, so both are null. The page system
    // has to be set before a page is filled.
    PageLogic() : gui(nullptr, nullptr) { gui.SetPageSystem(system); }

    RecordingPage Page(const char16_t* name) { return RecordingPage(FindTemplate(name)); }

    // A file record of `clusters` clusters of 4096 bytes with `damage`; the
    // clusters `used` are in use in its map.
    template <class Record>
    static Record Clusters(uint32_t clusters, uint8_t damage, std::initializer_list<uint32_t> used = {}) {
        // Fills only what the three file systems' records have in common; the File helpers of the
        // derived classes add their own start or record number.
        Record f;
        f.clusterSize = 4096;
        f.clusters = clusters;
        f.damage = damage;
        f.clusterMap = Bits(clusters, used);
        return f;
    }

    // The clusters page `name` filled for `object`: its texts, and the two
    // icons of the legend that every clusters page shows.
    template <class Object, class Record>
    RecordingPage ClustersPage(const char16_t* name, Object* object, const Record& record,
                               const std::map<int, std::string>& texts, const char* what) {
        RecordingPage page = Page(name);
        // Fills the page directly, without a sheet, so a record can hold any values the test
        // wants.
        gui.FillClustersPage(page, object, record);
        EXPECT_EQ(page.problems, std::vector<std::string>{}) << what;
        // Compares the whole map, so a figure that should have been left out fails the test as
        // much as a wrong one.
        EXPECT_EQ(page.texts, texts) << what;
        EXPECT_EQ(page.icons, (std::map<int, platform::IconHandle>{{2110, &system.freeIcon}, {2111, &system.usedIcon}}))
            << what;
        // The page goes back to the caller, which lets the exFAT test check the one box the others
        // do not have.
        return page;
    }

    // Declared before `gui`, so it exists when the constructor passes it on and is destroyed after
    // it.
    FakePageSystem system;
    Gui gui;
};

class PageLogicTest : public PageLogic<CFsFatGUI> {
protected:

    // A volume record made up so that a mix-up shows: its label differs from the drive's, and two
    // of its numbers need more than 32 bits.
    static FatProperties Volume() {
        FatProperties v;
        v.bytesPerSector = 512;
        v.sectorsPerCluster = 8;
        v.serial = u"4B45-0016";
        v.label = u"RECORDED";
        v.fatCopies = 2;
        v.heads = 255;
        v.sectorsPerTrack = 63;
        v.fatBytes = 12288;
        v.clusters = 1000;
        v.typeName = u"FAT16";
        v.capacity = 1ull << 40;
        v.rootDirectoryStart = 0x100000038ull;  // the low 32 bits are shown
        return v;
    }

    // The damage is a percentage, and 101 means not known. A start of 0xFFFFFFFF means that there
    // is no start cluster.
    static FatFileProperties File(uint32_t clusters, uint8_t damage, uint32_t start) {
        auto f = Clusters<FatFileProperties>(clusters, damage, {0});
        f.startCluster = start;
        return f;
    }
};

TEST_F(PageLogicTest, FatDiskPage) {
    RecordingPage page = Page(u"FATDISK");
    // The label and the letter come from the caller; the other figures come from the record or,
    // for disk type and cylinders, from the page system.
    gui.FillDiskPage(page, Volume(), u"FROM DRIVE", u'F');
    EXPECT_EQ(page.problems, std::vector<std::string>{});
    // The root directory shows as 56, the low half 0x38 of 0x100000038, and the cylinders as 1023
    // for the same reason. Large counts and sizes are grouped, while other figures, such as these
    // two, are plain digits.
    EXPECT_EQ(page.texts, (std::map<int, std::string>{
                              {501, "FROM DRIVE"},  // the drive's label, not the record's
                              {502, "4B45-0016"},
                              {503, "Fixed hard disk"},
                              {504, "FAT16"},
                              {505, "2"},
                              {506, "12 288"},
                              {507, "1 000"},
                              {508, "8"},
                              {509, "512"},
                              {510, "63"},
                              {511, "255"},
                              {512, "1023"},
                              {513, "1 099 511 627 776"},
                              {514, "56"},
                          }));
    EXPECT_EQ(page.icons.at(1000), &system.driveIcon);
    // The geometry was asked for exactly once, with the letter passed in.
    EXPECT_EQ(system.geometryLetters, "F");
}

TEST_F(PageLogicTest, DiskPageWithoutGeometry) {
    system.hasGeometry = false;
    RecordingPage page = Page(u"FATDISK");
    gui.FillDiskPage(page, Volume(), u"", u'F');
    // These controls are never written, while an empty label is written as an empty text. The two
    // are told apart by whether the entry exists.
    EXPECT_EQ(page.texts.count(503), 0u) << "disk type stays empty";
    EXPECT_EQ(page.texts.count(512), 0u) << "cylinders stay empty";
    EXPECT_EQ(page.texts.at(501), "");
    EXPECT_EQ(page.texts.at(509), "512");
}

TEST_F(PageLogicTest, GeneralPage) {
    // The page finds the folder by following the links to the parents, so the three objects have
    // to be linked even though no volume is involved.
    CFsFile root, folder, file;
    root.SetName(u"F:");
    folder.SetName(u"Docs");
    folder.SetAttributes(0x10);
    root.LinkChild(&folder);
    file.SetName(u"Report & notes.bin");
    folder.LinkChild(&file);
    const struct {
        const char* name;
        // In the second case 0x127 reaches the shell as 39, or 0x27, so the 0x100 bit is dropped
        // on the way.
        uint16_t attributes;
        bool erased;
        uint64_t size;
        uint64_t created, written, accessed;
        bool knowsTypes;
        // A time of 0 is written as an empty text, but a type the shell does not know is not
        // written at all. A folder gets no size entry even though its record has a size.
        std::map<int, std::string> texts;
        std::map<int, bool> checks;
        std::string shellPath;
    } cases[] = {
        {"an erased file", 0x20, true, 12000, 132369852940000000ull, 132369120000000000ull, 0, true,
         {{1001, "Report & notes.bin"},
          {1010, "F:\\Docs\\"},
          {1008, "Binary file"},
          {1006, "Erased"},
          {1002, "2020-06-18, 20:21:34"},
          {1003, "2020-06-18"},
          {1004, ""},
          {1005, "12 000 bytes"}},
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}},
         "F:\\Docs\\Report & notes.bin 32"},
        {"an existing read-only, hidden, system file; the shell knows no type", 0x27 | 0x100, false, 0, 0, 0, 0,
         false,
         {{1001, "Report & notes.bin"},
          {1010, "F:\\Docs\\"},
          {1006, "Exists"},
          {1002, ""},
          {1003, ""},
          {1004, ""},
          {1005, "0 bytes"}},
         {{2029, true}, {2030, true}, {2031, true}, {2032, true}},
         "F:\\Docs\\Report & notes.bin 39"},
        {"a folder has no size", 0x10, true, 4096, 0, 0, 0, true,
         {{1001, "Report & notes.bin"},
          {1010, "F:\\Docs\\"},
          {1008, "Binary file"},
          {1006, "Erased"},
          {1002, ""},
          {1003, ""},
          {1004, ""}},
         {{2029, false}, {2030, false}, {2031, false}, {2032, false}},
         "F:\\Docs\\Report & notes.bin 16"},
    };
    for (const auto& c : cases) {
        file.SetAttributes(c.attributes);
        file.SetErased(c.erased);
        file.SetSize(c.size);
        file.SetTimes(c.created, c.written, c.accessed);
        system.knowsTypes = c.knowsTypes;
        system.shellPaths.clear();
        // A fresh page for each case, so nothing from the one before can hide a missing text.
        RecordingPage page = Page(u"FATPROPDLGA");
        gui.FillGeneralPage(page, &file, File(1, 0, 2));
        EXPECT_EQ(page.problems, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(page.texts, c.texts) << c.name;
        EXPECT_EQ(page.checks, c.checks) << c.name;
        EXPECT_EQ(system.shellPaths, std::vector<std::string>{c.shellPath}) << c.name;
        // The icon comes from the same shell answer as the type name, so either both are there or
        // neither.
        EXPECT_EQ(page.icons.count(1000), c.knowsTypes ? 1u : 0u) << c.name;
    }
}

TEST_F(PageLogicTest, ClustersPage) {
    CFsFile file, folder;
    folder.SetAttributes(0x10);
    const struct {
        const char* name;
        CFsFile* object;
        FatFileProperties record;
        // An unknown figure leaves its entry out: 2004 is missing for a damage of 101 and for a
        // folder, and 2002 without a start cluster. The number of clusters is grouped, the start
        // cluster is not.
        std::map<int, std::string> texts;
    } cases[] = {
        {"a partly overwritten file", &file, File(3, 33, 797),
         {{2005, "4096 bytes"}, {2003, "3"}, {2004, "33 %"}, {2002, "797"}}},
        {"no damage", &file, File(1000, 0, 2), {{2005, "4096 bytes"}, {2003, "1 000"}, {2004, "0 %"}, {2002, "2"}}},
        {"damage not known", &file, File(100, 101, 5), {{2005, "4096 bytes"}, {2003, "100"}, {2002, "5"}}},
        {"no start cluster", &file, File(0, 100, 0xFFFFFFFFu), {{2005, "4096 bytes"}, {2003, "0"}, {2004, "100 %"}}},
        {"a folder shows no damage", &folder, File(2, 0, 9), {{2005, "4096 bytes"}, {2003, "2"}, {2002, "9"}}},
    };
    for (const auto& c : cases) ClustersPage(u"FATPROPDLGB", c.object, c.record, c.texts, c.name);
}

// --- NTFS pages --------------------------------------------------------------------

class NtfsPageLogicTest : public PageLogic<CFsNtfsGUI> {
protected:
    // The total of 131,071 sectors is not a multiple of 8, so the cluster count has to be rounded
    // down.
    static NtfsProperties Volume(uint8_t major, uint8_t minor, uint32_t sectorsPerCluster) {
        NtfsProperties v;
        v.bytesPerSector = 512;
        v.sectorsPerCluster = sectorsPerCluster;
        v.serial = u"4B45535452000000";
        v.majorVersion = major;
        v.minorVersion = minor;
        v.bytesPerMftRecord = 1024;
        v.bytesPerIndexRecord = 4096;
        v.heads = 16;
        v.sectorsPerTrack = 63;
        v.totalSectors = 131071;
        v.mftMirrorCluster = 0x100001FFFull;  // the low 32 bits are shown
        return v;
    }

    // No cluster is marked as used. `record` is the number that the clusters page shows in 2002,
    // and `compressed` matters only to the general page.
    static NtfsFileProperties File(uint32_t clusters, uint8_t damage, uint32_t record, uint64_t compressed) {
        auto f = Clusters<NtfsFileProperties>(clusters, damage);
        f.mftRecord = record;
        f.compressedSize = compressed;
        return f;
    }
};

TEST_F(NtfsPageLogicTest, DiskPage) {
    // Shared by all the cases: the capacity is 131,071 * 512 = 67,108,352 bytes, and the mirror's
    // cluster 0x100001FFF shows as its low half, 8191.
    const std::map<int, std::string> common = {
        {501, "FROM DRIVE"}, {502, "4B45535452000000"}, {503, "Fixed hard disk"}, {505, "1024"},
        {506, "4096"},       {509, "512"},              {510, "63"},             {511, "16"},
        {512, "1023"},       {513, "67 108 352"},       {514, "8191"}};
    const struct {
        const char* name;
        NtfsProperties volume;
        // Clusters are sectors / sectors per cluster: 131,071 / 8 gives 16,383 and a remainder
        // that is dropped. With 0 sectors per cluster there is nothing to divide by, so 507 is
        // left out while the 0 itself is still shown.
        std::map<int, std::string> texts;  // besides the common ones
    } cases[] = {
        {"version 3.1", Volume(3, 1, 8), {{504, "NTFS 3.1"}, {507, "16 383"}, {508, "8"}}},
        {"version 1.2", Volume(1, 2, 8), {{504, "NTFS 1.2"}, {507, "16 383"}, {508, "8"}}},
        {"one sector per cluster", Volume(3, 1, 1), {{504, "NTFS 3.1"}, {507, "131 071"}, {508, "1"}}},
        {"clusters without sectors: no cluster count", Volume(3, 1, 0), {{504, "NTFS 3.1"}, {508, "0"}}},
    };
    for (const auto& c : cases) {
        RecordingPage page = Page(u"NTFSDISK");
        gui.FillDiskPage(page, c.volume, u"FROM DRIVE", u'N');
        std::map<int, std::string> expected = common;
        // Insert keeps entries that already exist, so a case may only add ids that are not in the
        // common map.
        expected.insert(c.texts.begin(), c.texts.end());
        EXPECT_EQ(page.problems, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(page.texts, expected) << c.name;
        EXPECT_EQ(page.icons.at(1000), &system.driveIcon) << c.name;
    }
}

TEST_F(NtfsPageLogicTest, GeneralPage) {
    CNtfsFsFile root, file;
    root.SetName(u"N:");
    file.SetName(u"Text.txt");
    root.LinkChild(&file);
    file.SetErased(true);
    file.SetSize(150000);
    const struct {
        const char* name;
        uint16_t attributes;
        uint64_t compressedSize;
        // The size shows only for a file that is marked compressed and has a compressed size. A
        // compressed folder does not qualify, nor does a plain file whose record holds such a
        // size.
        const char* compressedText;  // nullptr: the label is hidden and the value left alone
        // Box 2033 follows the 0x800 bit and 2034 the 0x4000 bit, on top of the four boxes that
        // the FAT page has.
        std::map<int, bool> checks;
    } cases[] = {
        {"a compressed file", 0x820, 28672, "28 672 bytes",
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, true}, {2034, false}}},
        {"compressed, but no compressed size", 0x820, 0, nullptr,
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, true}, {2034, false}}},
        {"not compressed", 0x20, 28672, nullptr,
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, false}, {2034, false}}},
        {"a compressed folder", 0x810, 4096, nullptr,
         {{2029, false}, {2030, false}, {2031, false}, {2032, false}, {2033, true}, {2034, false}}},
        {"encrypted, read-only, hidden, system", 0x4027, 0, nullptr,
         {{2029, true}, {2030, true}, {2031, true}, {2032, true}, {2033, false}, {2034, true}}},
    };
    for (const auto& c : cases) {
        file.SetAttributes(c.attributes);
        RecordingPage page = Page(u"NTFSPROPDLGA");
        // A new record for each case carries the compressed size; the attributes come from the
        // object, which is reused.
        gui.FillGeneralPage(page, &file, File(37, 0, 90, c.compressedSize));
        EXPECT_EQ(page.problems, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(page.checks, c.checks) << c.name;
        EXPECT_EQ(page.texts.at(1001), "Text.txt") << c.name;
        EXPECT_EQ(page.texts.at(1006), "Erased") << c.name;
        if (c.compressedText != nullptr) {
            EXPECT_EQ(page.texts.at(1009), c.compressedText) << c.name;
            EXPECT_EQ(page.hidden, std::set<int>{}) << c.name;
        } else {
            EXPECT_EQ(page.texts.count(1009), 0u) << c.name;
            // Hiding the value alone would leave a label with nothing next to it.
            EXPECT_EQ(page.hidden, std::set<int>{5}) << c.name << ": the \"Compressed Size:\" label";
        }
        // As on the FAT page, a folder has no size entry at all.
        EXPECT_EQ(page.texts.count(1005), (c.attributes & 0x10) ? 0u : 1u) << c.name;
    }
}

TEST_F(NtfsPageLogicTest, ClustersPage) {
    CNtfsFsFile file, folder;
    folder.SetAttributes(0x10);
    const struct {
        const char* name;
        CNtfsFsFile* object;
        NtfsFileProperties record;
        // 2002 holds the record number here, in plain digits: 123456. It is left out for
        // kNoRecord, and the damage is left out for a folder or when it is not known.
        std::map<int, std::string> texts;
    } cases[] = {
        {"half overwritten", &file, File(16, 50, 68, 0),
         {{2002, "68"}, {2003, "16"}, {2004, "50 %"}, {2005, "4096 bytes"}}},
        {"resident: no clusters", &file, File(0, 0, 71, 0),
         {{2002, "71"}, {2003, "0"}, {2004, "0 %"}, {2005, "4096 bytes"}}},
        {"damage not known", &file, File(1000, 101, 123456, 0),
         {{2002, "123456"}, {2003, "1 000"}, {2005, "4096 bytes"}}},
        {"a folder shows no damage", &folder, File(0, 0, 69, 0), {{2002, "69"}, {2003, "0"}, {2005, "4096 bytes"}}},
        {"no record of its own: no number", &folder, File(0, 0, CNtfsFsFile::kNoRecord, 0),
         {{2003, "0"}, {2005, "4096 bytes"}}},
    };
    for (const auto& c : cases) ClustersPage(u"NTFSPROPDLGB", c.object, c.record, c.texts, c.name);
}

// The figures can be made from a record without any page, as pairs of a control id and a value
// that Shown turns into text.
TEST(PageFigures, TheToolAndTheSheetShareThem) {
    FatProperties v;
    v.typeName = u"FAT32";
    v.capacity = 5000;
    v.rootDirectoryStart = 0x1FFFFFFFFull;
    PageFigures figures = FatDiskFigures(v);
    std::map<int, std::string> shown;
    // The unit is offered to all the figures, but only some use it: the capacity stays "5 000"
    // without "bytes".
    for (const PageFigure& f : figures) shown[f.id] = U8(f.Shown(u"bytes"));
    EXPECT_EQ(shown.at(504), "FAT32");
    EXPECT_EQ(shown.at(513), "5 000");
    EXPECT_EQ(shown.at(514), "4294967295");
}

// --- sheets of a real FAT volume --------------------------------------------------

class FatSheetsTest : public ::testing::Test {
protected:
    // A front-object factory whose FAT objects show their sheets through the
    // recording system.
    class Factory : public IFsGuiFactory {
    public:
        explicit Factory(IPageSystem& system) : system_(system) {}
        // The media and the operation are passed straight on to the front object. Other file
        // systems get null, so a volume read as something else would show no sheet.
        IFsGUI* CreateGui(uint32_t type, IFsMediaAccess* media, IFsOperation* operation) override {
            if (type != kFsFat) return nullptr;
            auto* gui = new CFsFatGUI(media, operation);
            gui->SetPageSystem(system_);
            return gui;
        }
        bool ShowAbout(wfx::WindowHandle, CPluginSettings&, ILanguageManager&, IFsPluginAdapter*) override {
            return false;
        }

    private:
        IPageSystem& system_;
    };

    // Maps drive F to the FAT image before the drive object is made. The mapping lives in a table
    // outside this object, so TearDown has to remove it even after a failed test.
    void SetUp() override {
        platform::posix::VolumeEntry entry;
        entry.imagePath = std::string(KESTROVA_FIXTURE_DIR) + "/fat16.img";
        entry.driveType = 3;
        platform::posix::MapVolume(u'F', entry);
    }
    void TearDown() override { platform::posix::UnmapVolume(u'F'); }

    // Must come before the factory, which keeps a reference to it.
    FakePageSystem system;
    Factory factory{system};
    CFsOperation op;
    CPluginSettings settings;
};

TEST_F(FatSheetsTest, DiskSheet) {
    CDriveInfo drive(u'F', &factory, &op, &settings);
    // The whole path is run here: the drive object reads the image, gets its front object from the
    // factory, and that one fills the page in the recording system.
    EXPECT_TRUE(drive.ShowDiskProperties(nullptr));
    EXPECT_EQ(system.captions, std::vector<std::string>{"Disk properties"});
    EXPECT_EQ(system.templateNames, std::vector<std::string>{"FATDISK"});
    // An assertion, because the next line indexes the vector.
    ASSERT_EQ(system.pages.size(), 1u);
    const RecordingPage& page = *system.pages[0];
    EXPECT_EQ(page.problems, std::vector<std::string>{});
    EXPECT_EQ(page.texts.at(504), "FAT16");
    EXPECT_EQ(page.texts.at(507), "6 133");
    EXPECT_EQ(page.texts.at(505), "2");
    EXPECT_EQ(page.texts.at(502), "4B450016");
}

TEST_F(FatSheetsTest, FileSheetOfAPartlyOverwrittenFile) {
    CDriveInfo drive(u'F', &factory, &op, &settings);
    // Paths have the plug-in's form: a backslash, the drive, and then the path on it.
    EXPECT_TRUE(drive.ShowFileProperties(nullptr, u"\\F:\\Overwritten.bin"));
    EXPECT_EQ(system.captions, std::vector<std::string>{"File properties"});
    EXPECT_EQ(system.templateNames, (std::vector<std::string>{"FATPROPDLGA", "FATPROPDLGB"}));
    ASSERT_EQ(system.pages.size(), 2u);
    const RecordingPage& general = *system.pages[0];
    const RecordingPage& clusters = *system.pages[1];
    EXPECT_EQ(general.problems, std::vector<std::string>{});
    EXPECT_EQ(clusters.problems, std::vector<std::string>{});
    EXPECT_EQ(general.texts.at(1001), "Overwritten.bin");
    EXPECT_EQ(general.texts.at(1006), "Erased");
    // 12,000 bytes take three clusters of 4096, and one of the three being in use again gives the
    // 33 % below.
    EXPECT_EQ(general.texts.at(1005), "12 000 bytes");
    EXPECT_EQ(clusters.texts.at(2003), "3");
    EXPECT_EQ(clusters.texts.at(2004), "33 %");
    // The map was bound, given the file's clusters and measured.
    EXPECT_EQ(clusters.mapCount, 3);
    // Three squares fit into one row of the 330-pixel surface, so the range is (3 / 27 + 1) * 12 +
    // 1 = 13.
    EXPECT_EQ(clusters.surface.calls, std::vector<std::string>{"range 13 page 148"});
}

TEST_F(FatSheetsTest, NothingToShowIsNoSuccess) {
    CDriveInfo drive(u'F', &factory, &op, &settings);
    EXPECT_FALSE(drive.ShowFileProperties(nullptr, u"\\F:\\No such file")) << "no object";
    // From here on the page system reports failure after filling the pages, and the drive has to
    // pass that on.
    system.showSheets = false;
    EXPECT_FALSE(drive.ShowDiskProperties(nullptr)) << "the system made no sheet";
    EXPECT_FALSE(drive.ShowFileProperties(nullptr, u"\\F:\\Overwritten.bin")) << "the system made no sheet";

    // An object of another tree has no record here: no sheet.
    CFsFile stranger;
    stranger.SetName(u"stranger");
    system.showSheets = true;
    // Forgets the sheets above, so the last check shows that neither of the next two calls got as
    // far as running one.
    system.captions.clear();
    CFsFatGUI gui(nullptr, &op);
    gui.SetPageSystem(system);
    EXPECT_FALSE(gui.ShowDiskProperties(nullptr, u"", u'F')) << "the volume was never opened";
    EXPECT_FALSE(gui.ShowFileProperties(nullptr, &stranger));
    EXPECT_EQ(system.captions, std::vector<std::string>{});
}

// --- sheets of a real NTFS volume ---------------------------------------------------

class NtfsSheetsTest : public ::testing::Test {
protected:
    // Like the FAT factory above, but able to serve either file system: the one chosen depends on
    // the type the drive object finds.
    class Factory : public IFsGuiFactory {
    public:
        explicit Factory(IPageSystem& system) : system_(system) {}
        IFsGUI* CreateGui(uint32_t type, IFsMediaAccess* media, IFsOperation* operation) override {
            // Held by its base type, so that the page system can be set in one place for both.
            CFsGUI* gui = nullptr;
            if (type == kFsNtfs) gui = new CFsNtfsGUI(media, operation);
            if (type == kFsFat) gui = new CFsFatGUI(media, operation);
            if (gui != nullptr) gui->SetPageSystem(system_);
            return gui;
        }
        bool ShowAbout(wfx::WindowHandle, CPluginSettings&, ILanguageManager&, IFsPluginAdapter*) override {
            return false;
        }

    private:
        IPageSystem& system_;
    };

    // May be called several times in a test with different letters; TearDown removes whatever was
    // mapped.
    void Map(char16_t letter, const char* image, uint32_t sectorSize = 512) {
        platform::posix::VolumeEntry entry;
        entry.imagePath = std::string(KESTROVA_NTFS_FIXTURE_DIR) + "/" + image + ".img";
        entry.driveType = 3;
        // Reads must be whole sectors of the volume's own size.
        entry.sectorSize = sectorSize;
        platform::posix::MapVolume(letter, entry);
        // Remembered for TearDown, since the mappings outlive the test.
        letters_.push_back(letter);
    }
    void TearDown() override {
        for (char16_t letter : letters_) platform::posix::UnmapVolume(letter);
    }

    FakePageSystem system;
    Factory factory{system};
    CFsOperation op;
    CPluginSettings settings;
    std::vector<char16_t> letters_;
};

TEST_F(NtfsSheetsTest, DiskSheets) {
    // The figures of the fixtures' manifests, as the page shows them.
    const struct {
        const char* image;
        uint32_t sectorSize;
        // Here the figures have to come from the image. In the second volume 33,550,336 / 4096 =
        // 8,191 sectors, which is also the cluster count at one sector per cluster.
        std::map<int, std::string> texts;
    } cases[] = {
        {"ntfs_basic", 512,
         {{501, "KESTROVA"}, {502, "4B45535452000000"}, {504, "NTFS 3.1"}, {505, "1024"}, {506, "4096"},
          {507, "16 383"}, {508, "8"}, {509, "512"}, {510, "63"}, {511, "16"}, {512, "1023"}, {503, "Fixed hard disk"},
          {513, "67 108 352"}, {514, "8191"}}},
        {"ntfs_4k", 4096,
         {{501, "KESTROVA"}, {502, "C1234"}, {504, "NTFS 3.1"}, {505, "4096"}, {506, "4096"}, {507, "8 191"},
          {508, "1"}, {509, "4096"}, {510, "63"}, {511, "16"}, {512, "1023"}, {503, "Fixed hard disk"},
          {513, "33 550 336"}, {514, "4095"}}},
    };
    // Each image gets a letter of its own, N and then O, because the earlier mapping stays until
    // TearDown.
    char16_t letter = u'N';
    for (const auto& c : cases) {
        Map(letter, c.image, c.sectorSize);
        // Captions and template names pile up from sheet to sheet, whereas the pages are replaced
        // by the recording system itself.
        system.captions.clear();
        system.templateNames.clear();
        CDriveInfo drive(letter, &factory, &op, &settings);
        EXPECT_TRUE(drive.ShowDiskProperties(nullptr)) << c.image;
        EXPECT_EQ(system.captions, std::vector<std::string>{"Disk properties"}) << c.image;
        EXPECT_EQ(system.templateNames, std::vector<std::string>{"NTFSDISK"}) << c.image;
        ASSERT_EQ(system.pages.size(), 1u) << c.image;
        EXPECT_EQ(system.pages[0]->problems, std::vector<std::string>{}) << c.image;
        EXPECT_EQ(system.pages[0]->texts, c.texts) << c.image;
        ++letter;
    }
}

TEST_F(NtfsSheetsTest, FileSheets) {
    Map(u'N', "ntfs_basic");
    CDriveInfo drive(u'N', &factory, &op, &settings);
    const struct {
        const char* path;
        // Only the listed entries are compared. The clusters page below is compared as a whole.
        std::map<int, std::string> general;  // the values that matter here
        // 5 is the label of the compressed size, which stays visible only for the packed file.
        std::set<int> hidden;
        std::map<int, bool> checks;
        // 2121 names the live files that hold clusters of an erased one, or says "no live file".
        // Folders have no such entry. The packed file's 28,672 bytes are 7 clusters of 4096, which
        // is its 2003.
        std::map<int, std::string> clusters;
        int32_t mapCount;
        // One digit per cluster, the first cluster first. Eight ones out of sixteen are the 50 %
        // in 2004.
        std::string map;  // the cluster map's bits
        std::string tip;  // of each square of a used cluster
    } cases[] = {
        {"Overwritten.bin",
         {{1001, "Overwritten.bin"}, {1005, "65 536 bytes"}, {1006, "Erased"}, {1002, "2018-11-21, 00:59:59"}},
         {5},
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, false}, {2034, false}},
         {{2002, "68"}, {2003, "16"}, {2004, "50 %"}, {2005, "4096 bytes"}, {2121, "\\Later.bin"}},
         16,
         "1111111100000000",
         "\\Later.bin"},
        {"Packed\\Text.txt",
         {{1001, "Text.txt"}, {1010, "N:\\Packed\\"}, {1005, "150 000 bytes"}, {1009, "28 672 bytes"}},
         {},
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, true}, {2034, false}},
         {{2002, "90"}, {2003, "7"}, {2004, "0 %"}, {2005, "4096 bytes"}, {2121, "no live file"}},
         7,
         "0000000",
         ""},
        {"Docs\\Tiny.txt",
         {{1001, "Tiny.txt"}, {1005, "300 bytes"}, {1006, "Erased"}},
         {5},
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, false}, {2034, false}},
         {{2002, "71"}, {2003, "0"}, {2004, "0 %"}, {2005, "4096 bytes"}, {2121, "no live file"}},
         0,
         "",
         ""},
        {"Docs",
         {{1001, "Docs"}, {1006, "Exists"}},
         {5},
         {{2029, false}, {2030, true}, {2031, false}, {2032, false}, {2033, false}, {2034, false}},
         {{2002, "69"}, {2003, "0"}, {2005, "4096 bytes"}},
         0,
         "",
         ""},
        {"## Broken Links",
         {{1001, "## Broken Links"}},
         {5},
         {},
         {{2003, "0"}, {2005, "4096 bytes"}},
         0,
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        system.captions.clear();
        system.templateNames.clear();
        const WString path = u"\\N:\\" + text::FromUtf8(c.path);
        EXPECT_TRUE(drive.ShowFileProperties(nullptr, path));
        EXPECT_EQ(system.captions, std::vector<std::string>{"File properties"});
        EXPECT_EQ(system.templateNames, (std::vector<std::string>{"NTFSPROPDLGA", "NTFSPROPDLGB"}));
        ASSERT_EQ(system.pages.size(), 2u);
        const RecordingPage& general = *system.pages[0];
        const RecordingPage& clusters = *system.pages[1];
        EXPECT_EQ(general.problems, std::vector<std::string>{});
        EXPECT_EQ(clusters.problems, std::vector<std::string>{});
        for (const auto& text : c.general) {
            // Asserted first, because at() throws for a missing entry and would hide which one it
            // was.
            ASSERT_EQ(general.texts.count(text.first), 1u) << text.first;
            EXPECT_EQ(general.texts.at(text.first), text.second) << text.first;
        }
        if (c.hidden.count(5) != 0) EXPECT_EQ(general.texts.count(1009), 0u);
        EXPECT_EQ(general.hidden, c.hidden);
        for (const auto& check : c.checks) EXPECT_EQ(general.checks.at(check.first), check.second) << check.first;
        EXPECT_EQ(clusters.texts, c.clusters);
        EXPECT_EQ(clusters.mapCount, c.mapCount);

        // The record the map was drawn from.
        IFsObject* object = drive.FindObject(path, false);
        ASSERT_NE(object, nullptr);
        // Asks the file system for the record directly, to compare the bits behind the picture and
        // not just their count.
        auto record = drive.FileSystem()->GetFileProperties(object);
        ASSERT_NE(record, nullptr);
        std::string bits;
        for (uint32_t i = 0; i < record->clusters; ++i) bits += record->clusterMap->GetBit(i) ? '1' : '0';
        EXPECT_EQ(bits, c.map);
        // A red square's tip names the file that holds its cluster.
        ASSERT_EQ(clusters.mapTips.size(), c.map.size());
        for (size_t i = 0; i < c.map.size(); ++i) {
            EXPECT_EQ(clusters.mapTips[i], c.map[i] == '1' ? c.tip : "") << "square " << i;
        }
    }
}

TEST_F(NtfsSheetsTest, NothingToShowIsNoSuccess) {
    Map(u'N', "ntfs_basic");
    // A second volume, which the file system refuses; a drive whose volume is rejected must fail
    // without showing a sheet.
    Map(u'O', "ntfs_hostile_recsize0");
    CDriveInfo drive(u'N', &factory, &op, &settings);
    EXPECT_FALSE(drive.ShowFileProperties(nullptr, u"\\N:\\No such file")) << "no object";
    EXPECT_FALSE(drive.ShowFileProperties(nullptr, u"\\N:\\Docs\\No such file")) << "no object";
    CDriveInfo rejected(u'O', &factory, &op, &settings);
    EXPECT_FALSE(rejected.ShowDiskProperties(nullptr)) << "the volume was rejected";
    EXPECT_FALSE(rejected.ShowFileProperties(nullptr, u"\\O:\\Docs")) << "the volume was rejected";
    // Empty after all four calls: they gave up before running a sheet, not because of its result.
    EXPECT_EQ(system.captions, std::vector<std::string>{});

    // An object of another tree has no record here.
    CNtfsFsFile stranger;
    // Belongs to no volume, and the front object below has no media to find a record with.
    stranger.SetName(u"stranger");
    CFsNtfsGUI gui(nullptr, &op);
    gui.SetPageSystem(system);
    EXPECT_FALSE(gui.ShowDiskProperties(nullptr, u"", u'N')) << "the volume was never opened";
    EXPECT_FALSE(gui.ShowFileProperties(nullptr, &stranger));
    EXPECT_EQ(system.captions, std::vector<std::string>{});
}

// --- exFAT pages through the front object ---------------------------------------------

class ExfatPageLogicTest : public PageLogic<CFsExfatGUI> {
protected:
    // The revision is the only part the tests vary. The FAT's 64 sectors of 512 bytes show as
    // 32,768 bytes, and the 65,536 sectors of the volume as 33,554,432.
    static ExfatProperties Volume(uint16_t revision) {
        ExfatProperties v;
        v.bytesPerSector = 512;
        v.sectorsPerCluster = 8;
        v.serial = u"4B45EF01";
        v.clusterSize = 4096;
        v.clusterCount = 7680;
        v.totalSectors = 65536;
        v.fatOffset = 2048;
        v.fatLength = 64;
        v.numberOfFats = 1;
        v.clusterHeapOffset = 4096;
        v.rootCluster = 5;
        v.bitmapCluster = 2;
        v.revision = revision;
        return v;
    }

    // A first cluster of 0 means none, and a sector of 0 that none can be given; the page then
    // leaves out 2002 or 2006.
    static ExfatFileProperties File(uint32_t clusters, uint8_t damage, uint32_t first, uint64_t sector, bool noChain) {
        auto f = Clusters<ExfatFileProperties>(clusters, damage);
        f.firstCluster = first;
        f.startSector = sector;
        f.noFatChain = noChain;
        return f;
    }
};

TEST_F(ExfatPageLogicTest, DiskPage) {
    const struct {
        // The high byte is the major version and the low byte the minor one, written with at least
        // two digits: 0x010A is 1 and 10, and 0x0205 is 2 and 05.
        uint16_t revision;
        const char* fileSystem;
    } cases[] = {{0x0100, "exFAT 1.00"}, {0x010A, "exFAT 1.10"}, {0x0205, "exFAT 2.05"}, {0xFFFF, "exFAT 255.255"}};
    for (const auto& c : cases) {
        RecordingPage page = Page(u"EXFATDISK");
        gui.FillDiskPage(page, Volume(c.revision), u"FROM DRIVE", u'X');
        EXPECT_EQ(page.problems, std::vector<std::string>{}) << c.fileSystem;
        EXPECT_EQ(page.texts, (std::map<int, std::string>{{501, "FROM DRIVE"},
                                                          {502, "4B45EF01"},
                                                          {503, "Fixed hard disk"},
                                                          {504, c.fileSystem},
                                                          {505, "1"},
                                                          {506, "32 768"},
                                                          {507, "7 680"},
                                                          {508, "8"},
                                                          {509, "512"},
                                                          {512, "1023"},
                                                          {513, "33 554 432"},
                                                          {514, "5"},
                                                          {515, "2048"},
                                                          {516, "4 096"},
                                                          {517, "2"}}))
            << c.fileSystem;
        EXPECT_EQ(page.icons.at(1000), &system.driveIcon) << c.fileSystem;
    }
}

TEST_F(ExfatPageLogicTest, ClustersPage) {
    CExfatFsFile file, folder;
    folder.SetAttributes(0x10);
    const struct {
        const char* name;
        CExfatFsFile* object;
        ExfatFileProperties record;
        // The first cluster 0x0FFFFFF7 is shown as 268435447 even though it lies outside the heap;
        // only its sector is left out.
        std::map<int, std::string> texts;
        bool contiguous;
    } cases[] = {
        {"contiguous, half overwritten", &file, File(8, 50, 45, 4440, true),
         {{2002, "45"}, {2006, "4440"}, {2003, "8"}, {2004, "50 %"}, {2005, "4096 bytes"}}, true},
        {"in a FAT chain", &file, File(6, 0, 31, 4328, false),
         {{2002, "31"}, {2006, "4328"}, {2003, "6"}, {2004, "0 %"}, {2005, "4096 bytes"}}, false},
        {"no clusters: no start", &file, File(0, 101, 0, 0, false), {{2003, "0"}, {2005, "4096 bytes"}}, false},
        {"a first cluster outside the heap: no sector", &file, File(1, 100, 0x0FFFFFF7u, 0, false),
         {{2002, "268435447"}, {2003, "1"}, {2004, "100 %"}, {2005, "4096 bytes"}}, false},
        {"a folder shows no damage", &folder, File(1, 0, 6, 4128, true),
         {{2002, "6"}, {2006, "4128"}, {2003, "1"}, {2005, "4096 bytes"}}, true},
    };
    for (const auto& c : cases) {
        RecordingPage page = ClustersPage(u"EXFATPROPDLGB", c.object, c.record, c.texts, c.name);
        // Box 2035 is the only one on this page, and it is ticked when the record says that the
        // file does without a FAT chain.
        EXPECT_EQ(page.checks, (std::map<int, bool>{{2035, c.contiguous}})) << c.name;
    }
}

// --- exFAT figures -------------------------------------------------------------------

// The figures written into a page made from `name`, so that every figure
// must have its value control there.
RecordingPage ShownOn(const char16_t* name, const PageFigures& figures) {
    RecordingPage page(FindTemplate(name));
    // Writing goes through SetText, so a figure without a value control in the template ends up in
    // the page's problems.
    for (const PageFigure& f : figures) page.SetText(f.id, f.Shown(u"bytes"));
    return page;
}

TEST(ExfatFigures, NoBitmapPlaceBeforeAScan) {
    ExfatProperties v;
    v.revision = 0x0100;
    v.rootCluster = 5;
    // The record keeps its default bitmap cluster, so there is no figure for it, while the root's
    // cluster is known without a scan.
    RecordingPage page = ShownOn(u"EXFATDISK", ExfatDiskFigures(v));
    EXPECT_EQ(page.texts.count(517), 0u);
    EXPECT_EQ(page.texts.at(514), "5");
}

// The figures of the exFAT fixture volume, as the scanner gives their records.
TEST(ExfatFigures, FixtureVolume) {
    const std::string dir = KESTROVA_EXFAT_FIXTURE_DIR;
    const json::Value manifest = json::Parse(ReadFile(dir + "/exfat_basic.manifest.json"));
    // Declared before the media and the file system, so the bytes outlive both.
    const std::vector<uint8_t> image = ImageBytes(dir + "/exfat_basic.img");
    ASSERT_FALSE(image.empty());
    MemoryMedia media(image);
    CFsOperation op;
    CFsExFAT fs(&media, &op);
    // A volume that was not accepted must not be scanned, so a failure here ends the test.
    ASSERT_TRUE(fs.IsValid());
    ASSERT_TRUE(fs.Scan());

    auto volume = fs.GetProperties();
    ASSERT_NE(volume, nullptr);
    // The page's figures come in two parts, the common ones and those of exFAT, joined here into
    // one list.
    PageFigures figures = CommonDiskFigures(*volume);
    // GetProperties returns the common base type, and the exFAT figures need the derived record.
    auto* exfat = dynamic_cast<const ExfatProperties*>(volume.get());
    ASSERT_NE(exfat, nullptr);
    PageFigures more = ExfatDiskFigures(*exfat);
    figures.insert(figures.end(), more.begin(), more.end());
    RecordingPage disk = ShownOn(u"EXFATDISK", figures);
    EXPECT_EQ(disk.problems, std::vector<std::string>{});
    // Ties the literals below to the manifest, so a changed image shows up here too.
    const json::Value& v = manifest["volume"];
    EXPECT_EQ(v["serial_text"].text, "4B45EF01");
    EXPECT_EQ(v["cluster_count"].Int(), 7680);
    // 501, 503 and 512 are missing because the label, disk type and cylinders come from the drive,
    // not from the volume's record.
    EXPECT_EQ(disk.texts, (std::map<int, std::string>{{502, "4B45EF01"},
                                                      {504, "exFAT 1.00"},
                                                      {505, "1"},
                                                      {506, "32 768"},
                                                      {507, "7 680"},
                                                      {508, "8"},
                                                      {509, "512"},
                                                      {513, "33 554 432"},
                                                      {514, "5"},
                                                      {515, "2048"},
                                                      {516, "4 096"},
                                                      {517, "2"}}));

    // The heap starts at sector 4096 with cluster 2, 8 sectors a cluster.
    const struct {
        const char* path;
        // The start sector is 4096 + (cluster - 2) * 8. For cluster 45 that is 4096 + 344 = 4440,
        // and for cluster 31 it is 4096 + 232 = 4328. The empty file has neither.
        std::map<int, std::string> texts;
        bool noFatChain;
        // Four of eight bits set are the 50 % of the overwritten file. The live folder's own
        // cluster is in use, yet 2004 is left out for it.
        std::string map;
    } cases[] = {
        {"Overwritten.bin", {{2002, "45"}, {2006, "4440"}, {2003, "8"}, {2004, "50 %"}, {2005, "4096 bytes"}}, true,
         "11110000"},
        {"Split.bin", {{2002, "31"}, {2006, "4328"}, {2003, "6"}, {2004, "0 %"}, {2005, "4096 bytes"}}, false,
         "000000"},
        {"Contiguous.bin", {{2002, "20"}, {2006, "4240"}, {2003, "11"}, {2004, "0 %"}, {2005, "4096 bytes"}}, true,
         "00000000000"},
        {"Empty.txt", {{2003, "0"}, {2005, "4096 bytes"}}, false, ""},
        {"Docs", {{2002, "6"}, {2006, "4128"}, {2003, "1"}, {2005, "4096 bytes"}}, true, "1"},
    };
    for (const auto& c : cases) {
        // Here the file system is asked directly, so the path starts at the drive without the
        // leading backslash.
        IFsObject* object = fs.FindByPath(u"D:\\" + text::FromUtf8(c.path));
        ASSERT_NE(object, nullptr) << c.path;
        // A null result means either no record or one of another file system, and both end the
        // test.
        auto record = std::dynamic_pointer_cast<ExfatFileProperties>(fs.GetFileProperties(object));
        ASSERT_NE(record, nullptr) << c.path;
        PageFigures file = CommonClusterFigures(*object, *record);
        PageFigures own = ExfatClusterFigures(*record);
        file.insert(file.end(), own.begin(), own.end());
        RecordingPage page = ShownOn(u"EXFATPROPDLGB", file);
        EXPECT_EQ(page.problems, std::vector<std::string>{}) << c.path;
        EXPECT_EQ(page.texts, c.texts) << c.path;
        EXPECT_EQ(record->noFatChain, c.noFatChain) << c.path;
        std::string bits;
        for (uint32_t i = 0; i < record->clusters; ++i) bits += record->clusterMap->GetBit(i) ? '1' : '0';
        EXPECT_EQ(bits, c.map) << c.path;
    }
}

TEST(DialogTemplates, EverySheetTemplateIsAPageWithItsCaption) {
    const struct {
        const char16_t* name;
        const char* caption;
        // The size of the whole page, which changes with the rows it holds: the NTFS general page
        // is 11 units taller than the FAT one.
        int width, height;
    } cases[] = {
        {u"FATDISK", "General", 216, 206},      {u"NTFSDISK", "General", 216, 206},
        {u"FATPROPDLGA", "General", 216, 179},  {u"NTFSPROPDLGA", "General", 216, 190},
        {u"FATPROPDLGB", "Clusters", 216, 191}, {u"NTFSPROPDLGB", "Clusters", 216, 203},
        {u"EXFATDISK", "General", 216, 219},    {u"EXFATPROPDLGA", "General", 216, 179},
        {u"EXFATPROPDLGB", "Clusters", 216, 217},
    };
    for (const auto& c : cases) {
        const DialogTemplate* t = FindTemplate(c.name);
        // FindTemplate gives null for a name that is not in the generated table, and the lines
        // below would follow that pointer.
        ASSERT_NE(t, nullptr) << U8(c.name);
        EXPECT_EQ(U8(t->caption), c.caption);
        EXPECT_EQ(std::string(t->kind), "page");
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        // A control that reaches past the right or bottom edge would be cut off on the page.
        // Touching the edge exactly is allowed.
        for (const TemplateControl& control : t->controls) {
            EXPECT_LE(control.x + control.width, t->width) << U8(c.name) << " control " << control.id;
            EXPECT_LE(control.y + control.height, t->height) << U8(c.name) << " control " << control.id;
        }
    }
}

}  // namespace
