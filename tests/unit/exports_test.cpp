// The exported entry points, as the command-line host and the file manager
// call them: null arguments, limits and verbs.
#include <gtest/gtest.h>

#include <cstring>

#include "base/wfx.h"
#include "platform/system.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().Clear();
        FsInitW(3, ProgressW, nullptr, RequestW);
        wfx::DefaultParams params{};
        params.size = sizeof(params);
        std::strcpy(params.DefaultIniName, "C:\\wincmd.ini");
        FsSetDefaultParams(&params);
    }
};

std::u16string Buffer(const std::u16string& s) {
    std::u16string b = s;
    b.resize(300, 0);
    return b;
}

}  // namespace

TEST_F(ExportsTest, RootNameFitsTheHostBuffer) {
    char buffer[8];
    std::memset(buffer, 'X', sizeof(buffer));
    FsGetDefRootName(buffer, 5);
    EXPECT_STREQ(buffer, "Eras");
    EXPECT_EQ(buffer[5], 'X');
    FsGetDefRootName(nullptr, 5);
    FsGetDefRootName(buffer, 0);
}

TEST_F(ExportsTest, NullArgumentsDoNotCrash) {
    EXPECT_EQ(FsFindFirstW(nullptr, nullptr), wfx::InvalidHandle());
    wfx::FindDataW fd;
    EXPECT_EQ(FsFindFirstW(nullptr, &fd), wfx::InvalidHandle());
    EXPECT_EQ(platform::LastErrorCode(), 30u);
    EXPECT_EQ(FsFindNextW(nullptr, &fd), 0);
    EXPECT_EQ(FsFindNextW(wfx::InvalidHandle(), nullptr), 0);
    EXPECT_EQ(FsFindClose(nullptr), 0);
    EXPECT_EQ(FsExtractCustomIconW(nullptr, 0, nullptr), wfx::FS_ICON_USEDEFAULT);
    EXPECT_EQ(FsExecuteFileW(nullptr, nullptr, nullptr), wfx::FS_EXEC_ERROR);
    EXPECT_EQ(FsGetFileW(nullptr, nullptr, 0, nullptr), wfx::FS_FILE_NOTFOUND);
    FsStatusInfoW(nullptr, 0, 1);
    FsStatusInfoW(nullptr, 1, 1);
    EXPECT_EQ(FsFindFirst(nullptr, nullptr), wfx::InvalidHandle());
    EXPECT_EQ(FsGetFile(nullptr, nullptr, 0, nullptr), wfx::FS_FILE_NOTFOUND);
    EXPECT_EQ(FsExecuteFile(nullptr, nullptr, nullptr), wfx::FS_EXEC_ERROR);
}

TEST_F(ExportsTest, VerbsIgnoreCaseButMustMatchWhole) {
    std::u16string name = Buffer(u"\\D:\\file.txt");
    EXPECT_EQ(FsExecuteFileW(nullptr, &name[0], const_cast<char16_t*>(u"OPEN")), wfx::FS_EXEC_YOURSELF);
    EXPECT_EQ(FsExecuteFileW(nullptr, &name[0], const_cast<char16_t*>(u"openx")), wfx::FS_EXEC_ERROR);
    EXPECT_EQ(FsExecuteFileW(nullptr, &name[0], const_cast<char16_t*>(u"quick view")), wfx::FS_EXEC_ERROR);
    char ansi[300] = "\\D:\\:: Rescan this disk ::";
    char verb[] = "Open";
    EXPECT_EQ(FsExecuteFile(nullptr, ansi, verb), wfx::FS_EXEC_SYMLINK);
    EXPECT_STREQ(ansi, "\\D:\\");
}

TEST_F(ExportsTest, EmptyListingReportsNoMoreFiles) {
    // The root lists the drives of the volume table; with none, the listing is
    // empty and the host learns it from error 18.
    wfx::FindDataW fd;
    EXPECT_EQ(FsFindFirstW(const_cast<char16_t*>(u"\\"), &fd), wfx::InvalidHandle());
    EXPECT_EQ(platform::LastErrorCode(), 18u);
    wfx::FindDataA fa;
    char root[] = "\\";
    EXPECT_EQ(FsFindFirst(root, &fa), wfx::InvalidHandle());
    EXPECT_EQ(platform::LastErrorCode(), 18u);
}

TEST_F(ExportsTest, AllCallbacksGoToTheUnicodeFunctionsAfterInitW) {
    FsInit(3, ProgressA, nullptr, RequestA);
    FsInitW(3, ProgressW, nullptr, RequestW);
    FsStatusInfoW(const_cast<char16_t*>(u"\\"), wfx::FS_STATUS_START, wfx::FS_STATUS_OP_SEARCH_TEXT);
    FsStatusInfoW(const_cast<char16_t*>(u"\\"), wfx::FS_STATUS_END, wfx::FS_STATUS_OP_SEARCH_TEXT);
    ASSERT_EQ(Log().requests.size(), 1u);
    EXPECT_EQ(Log().requests[0].substr(0, 2), "8|");
    FsInit(3, ProgressA, nullptr, RequestA);
    char dir[] = "\\";
    FsStatusInfo(dir, wfx::FS_STATUS_START, wfx::FS_STATUS_OP_SEARCH_TEXT);
    FsStatusInfo(dir, wfx::FS_STATUS_END, wfx::FS_STATUS_OP_SEARCH_TEXT);
    ASSERT_EQ(Log().requests.size(), 2u);
    EXPECT_EQ(Log().requests[1].substr(0, 3), "A8|");
    FsInitW(3, ProgressW, nullptr, RequestW);
}
