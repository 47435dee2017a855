// The operation object, the ANSI bridging and the host adapter.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/adapter.h"
#include "plugin/bridge.h"
#include "plugin/operation.h"
#include "test_support.h"

using namespace testing_support;

TEST(Operation, ProgressTruncatesPercentAndReportsAbort) {
    // The operation is given a pointer to the adapter, so the adapter is declared first and
    // outlives it.
    HostCallbacks callbacks;
    callbacks.unicode = true;
    callbacks.progressW = ProgressW;
    CFsPluginAdapter adapter(callbacks);
    CFsOperation op;
    op.SetAdapter(&adapter);
    Log().Clear();
    // 0.999 is 99.9 percent and is cut to 99; rounding would report 100 before the work is done.
    EXPECT_TRUE(op.Progress(0.999));
    EXPECT_TRUE(op.Progress(1.0));
    EXPECT_EQ(Log().progress, (std::vector<int>{99, 100}));
    Log().abortAtPercent = 50;
    EXPECT_FALSE(op.Progress(0.5));
    // Progress alone does not remember the abort.
    EXPECT_FALSE(op.IsAborted());
}

// How many records a scan could not read goes with every later progress
// report of the request: in the first line of the host's progress window,
// beside the name shown there; the next request starts without it.
TEST(Operation, ANoteGoesWithTheProgressUntilTheNextRequest) {
    HostCallbacks callbacks;
    callbacks.unicode = true;
    callbacks.progressW = ProgressW;
    CFsPluginAdapter adapter(callbacks);
    CFsOperation op;
    op.SetAdapter(&adapter);
    Log().Clear();
    op.SetNames(u"", u"");
    op.Progress(0.1);
    // The format is checked inside the argument: if the built-in text differs, "wrong text" is
    // logged and the comparison at the end fails.
    op.SetNote(op.GetSpecialName(kSpecialUnreadableRecords) == u"%s MFT records could not be read"
                   ? u"12 MFT records could not be read"
                   : u"wrong text");
    op.Progress(0.2);
    // New names start the next request and drop the note, so the third report shows the names
    // alone.
    op.SetNames(u"\\D:\\a.txt", u"/tmp/a.txt");
    op.Progress(0.3);
    // With a source name present the note goes behind it in parentheses; with an empty name, as in
    // the second report, it stands alone.
    op.SetNote(u"3 MFT records could not be read");
    op.Progress(0.4);
    EXPECT_EQ(Log().progressNames,
              (std::vector<std::string>{"|", "12 MFT records could not be read|", "\\D:\\a.txt|/tmp/a.txt",
                                        "\\D:\\a.txt (3 MFT records could not be read)|/tmp/a.txt"}));
}

TEST(Operation, StatusCodesAndAbortFlag) {
    CFsOperation op;
    op.SetStatus(10);
    EXPECT_TRUE(op.IsAborted());
    // A later status does not take back an abort; SetNames clears both the flag and the status.
    op.SetStatus(5);
    EXPECT_TRUE(op.IsAborted());
    op.SetNames(u"a", u"b");
    EXPECT_FALSE(op.IsAborted());
    EXPECT_FALSE(op.HasStatus());

    const struct {
        int status;
        int result;
    } kCases[] = {{1, wfx::FS_FILE_READERROR},  {2, wfx::FS_FILE_READERROR},  {3, wfx::FS_FILE_READERROR},
                  {4, wfx::FS_FILE_READERROR},  {5, wfx::FS_FILE_WRITEERROR}, {6, wfx::FS_FILE_WRITEERROR},
                  {7, wfx::FS_FILE_WRITEERROR}, {8, wfx::FS_FILE_READERROR},  {9, wfx::FS_FILE_NOTFOUND},
                  {10, wfx::FS_FILE_USERABORT}, {11, wfx::FS_FILE_NOTFOUND}};
    // One object serves the whole table, so each status must replace the one before it. Status 11
    // follows 10 and still gives not found: the result goes by the last status, not by the earlier
    // abort.
    for (const auto& c : kCases) {
        op.SetStatus(c.status);
        EXPECT_EQ(op.StatusToFileResult(), c.result) << "status " << c.status;
    }
}

TEST(Operation, ShowStatusMessageOnlyForOpenFailures) {
    HostCallbacks callbacks;
    callbacks.unicode = true;
    callbacks.requestW = RequestW;
    CFsPluginAdapter adapter(callbacks);
    CFsOperation op;
    op.SetAdapter(&adapter);
    Log().Clear();
    op.SetStatus(5);
    EXPECT_FALSE(op.ShowStatusMessage());
    EXPECT_TRUE(Log().requests.empty());
    const char* kTexts[] = {"Failed to open disk.", "Disk access denied. Make sure you have Administrator privileges.",
                            "Failed to open disk because is is being used by another program.", "Disk is not ready."};
    for (int status = 1; status <= 4; ++status) {
        // The log is emptied on each round, so the count of one belongs to this status alone.
        Log().Clear();
        op.SetStatus(status);
        EXPECT_TRUE(op.ShowStatusMessage());
        ASSERT_EQ(Log().requests.size(), 1u);
        EXPECT_EQ(Log().requests[0], std::string("8|Kestrova for TC 2.8|") + kTexts[status - 1]);
    }
}

TEST(Operation, SpecialNames) {
    CFsOperation op;
    EXPECT_EQ(op.GetSpecialName(0), u"_variant_");
    EXPECT_EQ(op.GetSpecialName(1), u"## Broken Links");
    // No text 355 in the built-in table: the fragment format stands in.
    EXPECT_EQ(op.GetSpecialName(2), u"#%s - Fragment");
    EXPECT_EQ(op.GetSpecialName(3), u"#%s - Orphan");
    EXPECT_EQ(op.GetSpecialName(4), u"#%s - Nameless");
    EXPECT_EQ(op.GetSpecialName(7), u"");
    WString name = u"x";
    // The answer is 0, and the name passed in stays as it was.
    EXPECT_EQ(op.ResolveExistingTarget(u"t", name), 0);
    EXPECT_EQ(name, u"x");
}

TEST(Bridge, AnsiTextIsCutAtTheLimit) {
    std::string longPath(1500, 'a');
    EXPECT_EQ(bridge::FromAnsi(longPath.c_str(), bridge::kPathLimit).size(), 1023u);
    EXPECT_EQ(bridge::FromAnsi(nullptr, bridge::kPathLimit), u"");
    // Windows-1252: 0xE9 is e acute, 0x80 the euro sign.
    EXPECT_EQ(bridge::FromAnsi("caf\xE9 \x80", 10), u"caf\u00E9 \u20AC");
    // The limit of 5 does not count the ending zero, so the buffer has 6 bytes. U+00E9 becomes one
    // byte, U+4E2D has no Windows-1252 code and becomes a question mark, and the sixth character,
    // the exclamation mark, is cut.
    char out[6];
    bridge::ToAnsi(u"caf\u00E9\u4E2D!", out, 5);
    EXPECT_STREQ(out, "caf\xE9?");
}

TEST(Bridge, FindDataConversionCutsNamesAndKeepsFields) {
    wfx::FindDataW wide;
    std::memset(&wide, 0, sizeof(wide));
    // 259 characters leave just the last slot of the name for the zero that memset put there. In
    // Windows-1252 each of them takes one byte, so nothing may be cut.
    for (int i = 0; i < 259; ++i) wide.cFileName[i] = u'\u00E9';
    for (int i = 0; i < 13; ++i) wide.cAlternateFileName[i] = u'B';
    wide.dwFileAttributes = 0x21;
    wide.nFileSizeHigh = 1;
    wide.nFileSizeLow = 0x40000000;
    wide.ftLastWriteTime = {0xFFFFFFFE, 0xFFFFFFFF};
    wide.dwReserved0 = 7;
    wfx::FindDataA ansi;
    // The target starts full of X, so a missing ending zero or a field that was not copied shows
    // up in the checks.
    std::memset(&ansi, 'X', sizeof(ansi));
    bridge::FindDataToAnsi(wide, ansi);
    EXPECT_EQ(std::strlen(ansi.cFileName), 259u);
    EXPECT_EQ(static_cast<unsigned char>(ansi.cFileName[0]), 0xE9);
    EXPECT_EQ(std::string(ansi.cAlternateFileName), std::string(13, 'B'));
    EXPECT_EQ(ansi.dwFileAttributes, 0x21u);
    EXPECT_EQ(ansi.nFileSizeHigh, 1u);
    EXPECT_EQ(ansi.nFileSizeLow, 0x40000000u);
    EXPECT_EQ(ansi.ftLastWriteTime.dwHighDateTime, 0xFFFFFFFFu);
    EXPECT_EQ(ansi.dwReserved0, 7u);

    wfx::FindDataW back;
    std::memset(&back, 0, sizeof(back));
    // The way back must restore the last character at index 258 and end the name at 259.
    bridge::FindDataToWide(ansi, back);
    EXPECT_EQ(back.cFileName[258], u'\u00E9');
    EXPECT_EQ(back.cFileName[259], 0);
    EXPECT_EQ(back.nFileSizeLow, 0x40000000u);
}

TEST(Adapter, AnsiCallbacksGetConvertedAndCutTexts) {
    HostCallbacks callbacks;
    callbacks.unicode = false;
    callbacks.requestA = RequestA;
    callbacks.progressA = ProgressA;
    CFsPluginAdapter adapter(callbacks);
    Log().Clear();
    // The 400 characters are cut to 259, while the short title comes through whole. The log writes
    // the converted title as UTF-8 and marks ANSI calls with an A.
    adapter.ShowMessage(u"T\u00E9", WString(400, u'x'));
    ASSERT_EQ(Log().requests.size(), 1u);
    EXPECT_EQ(Log().requests[0], "A8|T\xC3\xA9|" + std::string(259, 'x'));
    Log().answerOkCancel = 0;
    EXPECT_FALSE(adapter.AskOkCancel(u"t", u"q"));
    Log().answerOkCancel = 1;
    EXPECT_TRUE(adapter.AskOkCancel(u"t", u"q"));
    EXPECT_EQ(Log().requests.back(), "A10|t|q");
}

TEST(Adapter, DefaultParamsIniNameIsLimited) {
    HostCallbacks callbacks;
    CFsPluginAdapter adapter(callbacks);
    wfx::DefaultParams params;
    std::memset(&params, 'a', sizeof(params));  // a name without a terminating zero
    // The version fields are set after the fill, which would otherwise overwrite them.
    params.PluginInterfaceVersionLow = 30;
    params.PluginInterfaceVersionHi = 2;
    adapter.SetDefaultParams(&params);
    EXPECT_EQ(text::Length(adapter.GetIniFileName()), 259u);
    EXPECT_EQ(adapter.GetInterfaceVersionLow(), 30u);
    EXPECT_EQ(adapter.GetInterfaceVersionHigh(), 2u);
    // A null pointer is accepted and leaves the ini name empty, not at its former value.
    adapter.SetDefaultParams(nullptr);
    EXPECT_EQ(text::Length(adapter.GetIniFileName()), 0u);
}
