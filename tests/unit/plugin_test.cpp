// The plug-in object over fake drive objects: the path namespace, the rescan
// entry, the copy checks, icons and status tracking.
#include <gtest/gtest.h>

#include <memory>

#include "plugin/iterators.h"
#include "plugin/plugin.h"
#include "plugin/adapter.h"
#include "platform/posix/volume_table.h"
#include "recovery/recovery.h"
#include "settings/settings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The tests drive one plug-in object against a fake drive factory and a host whose requests land
// in a log. Members are constructed in declaration order, so the plug-in comes last and is
// destroyed first, while the settings, factory and recovery objects it was given pointers to still
// exist. The adapter is built from callbacks before the constructor body fills them in.
class PluginTest : public ::testing::Test {
protected:
    PluginTest() : adapter(callbacks), plugin(&settings, &factory, &recovery) {
        callbacks.unicode = true;
        callbacks.requestW = RequestW;
        callbacks.progressW = ProgressW;
        // The default tree has a live folder with one erased file of 10 bytes in it. CustomIcons
        // puts its own tree here before its first call into the plug-in.
        factory.populate = [](FakeDrive& d) {
            d.Add("", "dir", kAttrDirectory, false);
            d.Add("dir", "gone.txt", kAttrArchive, true, 10);
        };
        // The message log is not a member, so it is emptied before any test counts its requests.
        Log().Clear();
        plugin.SetAdapter(&adapter);
    }

    // Lists a path the way a host would: open an iterator, then call Next until it returns false.
    // A refused path and an empty folder both give an empty list, so only the error code tells
    // them apart.
    std::vector<std::string> List(const std::string& path, uint32_t* error = nullptr) {
        uint32_t code = 0;
        // FindFirst hands over a raw pointer that the caller must delete; it is null when the
        // listing is refused.
        std::unique_ptr<IFsObjectIterator> it(plugin.FindFirst(text::FromUtf8(path), code));
        if (error != nullptr) *error = code;
        std::vector<std::string> names;
        if (!it) return names;
        wfx::FindDataW fd{};
        while (it->Next(fd)) names.push_back(text::ToUtf8(fd.cFileName));
        return names;
    }

    HostCallbacks callbacks;
    CFsPluginAdapter adapter;
    CPluginSettings settings;
    FakeDriveFactory factory;
    CRecovery recovery;
    CFsKVRPlugin plugin;
};

}  // namespace

TEST_F(PluginTest, RescanEntryNameAndRootName) {
    EXPECT_EQ(plugin.RescanEntryName(), u":: Rescan this disk ::");
    EXPECT_EQ(plugin.GetDefRootName(), u"Erased files");
}

TEST_F(PluginTest, DrivePartsAreParsedFromTheFirstThreeCharacters) {
    uint32_t error = 0;
    // A digit as the letter, no colon, no leading backslash, nothing at all, no letter, and one
    // backslash too many.
    for (const char* bad : {"\\1:", "\\D", "D:", "", "\\:", "\\\\D:"}) {
        EXPECT_TRUE(List(bad, &error).empty()) << bad;
        EXPECT_EQ(error, 30u) << bad;
    }
    // A malformed path must be refused before a drive object is made for it.
    EXPECT_EQ(factory.created, 0);
    List("\\D:");
    List("\\d:");
    // The letter's case is folded: the second listing finds the drive made by the first, which is
    // stored under the capital letter.
    EXPECT_EQ(factory.created, 1);
    EXPECT_EQ(factory.made.count(u'D'), 1u);
}

TEST_F(PluginTest, OnlyADriveRootGetsTheRescanEntry) {
    // The trailing backslash decides: "\D:" gets the entry, while "\D:\" lists the same folder
    // without it.
    EXPECT_EQ(List("\\D:"), (std::vector<std::string>{":: Rescan this disk ::", "dir"}));
    EXPECT_EQ(List("\\D:\\"), (std::vector<std::string>{"dir"}));
    EXPECT_EQ(List("\\D:\\dir"), (std::vector<std::string>{"gone.txt"}));
}

TEST_F(PluginTest, MissingFolderFailsWithReadFault) {
    uint32_t error = 0;
    EXPECT_TRUE(List("\\D:\\nothing", &error).empty());
    // The same code as for a malformed drive path.
    EXPECT_EQ(error, 30u);
    // No status was recorded, so no message is shown.
    EXPECT_TRUE(Log().requests.empty());
}

TEST_F(PluginTest, TextSearchListsOnlyTheRoot) {
    plugin.StatusStart(u"\\", wfx::FS_STATUS_OP_SEARCH_TEXT);
    // The message comes from StatusStart itself, before any folder is listed.
    ASSERT_EQ(Log().requests.size(), 1u);
    EXPECT_EQ(Log().requests[0], "8|Kestrova for TC 2.8|Can't search for text in erased files");
    uint32_t error = 0;
    EXPECT_TRUE(List("\\D:", &error).empty());
    // A drive path is refused with a code of its own, not the 30 of a bad path, and without making
    // the drive.
    EXPECT_EQ(error, 18u);
    EXPECT_EQ(factory.created, 0);
    std::unique_ptr<IFsObjectIterator> root(plugin.FindFirst(u"\\", error));
    EXPECT_TRUE(root != nullptr);
    plugin.StatusEnd(u"\\", wfx::FS_STATUS_OP_SEARCH_TEXT);
    EXPECT_FALSE(plugin.TextSearchRunning());
    // The block ends with the operation: the rescan entry and "dir" are listed again.
    EXPECT_EQ(List("\\D:").size(), 2u);
}

TEST_F(PluginTest, OpenOnTheRescanEntryRescansAndRewritesThePath) {
    struct Case {
        std::u16string name;
        int result;
        std::u16string rewritten;
        // A running total, because the same drive object serves all the cases: the two accepted
        // paths bring it to 2 and the refused ones must leave it there. The entry counts only with
        // its exact capitals and behind a drive.
        int rescans;
    } cases[] = {
        {u"\\D:\\:: Rescan this disk ::", wfx::FS_EXEC_SYMLINK, u"\\D:\\", 1},
        {u"\\D:\\dir\\:: Rescan this disk ::", wfx::FS_EXEC_SYMLINK, u"\\D:\\dir\\", 2},
        {u"\\D:\\:: rescan this disk ::", wfx::FS_EXEC_YOURSELF, u"\\D:\\:: rescan this disk ::", 2},
        {u":: Rescan this disk ::", wfx::FS_EXEC_YOURSELF, u":: Rescan this disk ::", 2},
        {u"\\D:\\dir\\gone.txt", wfx::FS_EXEC_YOURSELF, u"\\D:\\dir\\gone.txt", 2},
    };
    for (auto& c : cases) {
        std::u16string buffer = c.name;
        // ExecuteOpen rewrites the path in place, so it gets a buffer with spare room; the
        // comparison below reads up to the first zero.
        buffer.resize(300, 0);
        EXPECT_EQ(plugin.ExecuteOpen(nullptr, &buffer[0]), c.result);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.rewritten);
        EXPECT_EQ(factory.made[u'D']->rescans, c.rescans);
    }
}

TEST_F(PluginTest, GetFileChecksRunInOrder) {
    TempDir dir;
    WriteFile(dir.File("exists.txt"), "x");
    // Move and resume are refused before anything else is looked at.
    EXPECT_EQ(plugin.GetFile(u"\\D:\\x.txt", u"d:\\out\\x.txt", wfx::FS_COPYFLAGS_MOVE), wfx::FS_FILE_NOTSUPPORTED);
    // Neither refusal may show a message, as the empty log below confirms.
    EXPECT_EQ(plugin.GetFile(u"\\D:\\x.txt", u"d:\\out\\x.txt", wfx::FS_COPYFLAGS_RESUME), wfx::FS_FILE_NOTSUPPORTED);
    EXPECT_TRUE(Log().requests.empty());

    // Same disk: refused with a message; a single copy reports success.
    plugin.StatusStart(u"\\D:", wfx::FS_STATUS_OP_GET_SINGLE);
    // The target letter is small here and a capital in the next copy, so the comparison of the two
    // disks must ignore case.
    EXPECT_EQ(plugin.GetFile(u"\\D:\\x.txt", u"d:\\out\\x.txt", 0), wfx::FS_FILE_OK);
    plugin.StatusEnd(u"\\D:", wfx::FS_STATUS_OP_GET_SINGLE);
    plugin.StatusStart(u"\\D:", wfx::FS_STATUS_OP_GET_MULTI);
    EXPECT_EQ(plugin.GetFile(u"\\D:\\x.txt", u"D:\\out\\x.txt", 0), wfx::FS_FILE_USERABORT);
    plugin.StatusEnd(u"\\D:", wfx::FS_STATUS_OP_GET_MULTI);
    ASSERT_EQ(Log().requests.size(), 2u);
    EXPECT_EQ(Log().requests[0],
              "8|Kestrova for TC 2.8|You are about to recover file(s) to the same disk it was erased from, which is "
              "not allowed.");

    // An existing target wins over a missing source.
    EXPECT_EQ(plugin.GetFile(u"\\D:\\missing", dir.WFile("exists.txt"), 0), wfx::FS_FILE_EXISTS);
    // None of the checks so far needed the drive, so no drive object was made.
    EXPECT_EQ(factory.created, 0);
    // "\D" has no complete drive part, so there is no source to look for.
    EXPECT_EQ(plugin.GetFile(u"\\D", dir.WFile("new.txt"), 0), wfx::FS_FILE_NOTFOUND);

    // Otherwise the drive recovers it, and a failure prefers the recorded status.
    EXPECT_EQ(plugin.GetFile(u"\\D:\\dir\\gone.txt", dir.WFile("exists.txt"), wfx::FS_COPYFLAGS_OVERWRITE),
              wfx::FS_FILE_OK);
    FakeDrive* d = factory.made[u'D'];
    ASSERT_EQ(d->recovered.size(), 1u);
    // The fake drive notes a recovery as source, ">" and target.
    EXPECT_EQ(d->recovered[0], "\\D:\\dir\\gone.txt>" + dir.File("exists.txt"));
    d->recoverResult = wfx::FS_FILE_NOTFOUND;
    EXPECT_EQ(plugin.GetFile(u"\\D:\\dir\\gone.txt", dir.WFile("n.txt"), 0), wfx::FS_FILE_NOTFOUND);
    // Checks the mapping alone: a recorded status of 7 becomes a write error.
    plugin.Operation().SetStatus(7);
    EXPECT_EQ(plugin.Operation().StatusToFileResult(), wfx::FS_FILE_WRITEERROR);
}

TEST_F(PluginTest, CustomIcons) {
    platform::posix::VolumeEntry entry;
    entry.imagePath = "/dev/null";
    // The volume table is not part of this object, so the entry must be removed again at the end
    // of the test.
    platform::posix::MapVolume(u'D', entry);
    factory.populate = [](FakeDrive& d) {
        d.Add("", "old", kAttrDirectory, true);
        d.Add("", "kept", kAttrDirectory, false);
    };
    wfx::IconHandle icon = nullptr;
    // A drive's icon comes back with a different result code from the folder and rescan icons
    // below.
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\D:\\", wfx::FS_ICONFLAG_SMALL, icon), wfx::FS_ICON_EXTRACTED_DESTROY);
    EXPECT_NE(icon, nullptr);
    wfx::IconHandle small = nullptr, large = nullptr;
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\D:\\old\\", wfx::FS_ICONFLAG_SMALL, small), wfx::FS_ICON_EXTRACTED);
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\D:\\old\\", 0, large), wfx::FS_ICON_EXTRACTED);
    // The small flag picks another icon handle for the same erased folder.
    EXPECT_NE(small, large);
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\D:\\kept\\", 0, icon), wfx::FS_ICON_USEDEFAULT);
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\D:\\:: Rescan this disk ::", 0, icon), wfx::FS_ICON_EXTRACTED);
    // The same erased folder without its trailing backslash gets no icon of its own.
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\D:\\old", 0, icon), wfx::FS_ICON_USEDEFAULT);
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\7:\\x\\", 0, icon), wfx::FS_ICON_USEDEFAULT);
    platform::posix::UnmapVolume(u'D');
}

TEST_F(PluginTest, PropertiesOnADriveOrAFile) {
    // Listing the drive makes its fake object, which the next line fetches to set its answers.
    List("\\D:");
    FakeDrive* d = factory.made[u'D'];
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\D:"), wfx::FS_EXEC_OK);
    d->filePropertiesResult = false;
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\D:\\dir"), wfx::FS_EXEC_ERROR);
    // A status left by an earlier request does not count...
    plugin.Operation().SetStatus(1);
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\D:\\dir"), wfx::FS_EXEC_ERROR);
    EXPECT_TRUE(Log().requests.empty());
    // ...one this request recorded shows its message.
    d->filePropertiesStatus = 1;
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\D:\\dir"), wfx::FS_EXEC_OK);
    EXPECT_EQ(Log().requests.size(), 1u);
    // A path with no valid drive letter is reported as handled.
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\9:"), wfx::FS_EXEC_OK);
    // Without a window system no About dialog can be shown: an error, and
    // nothing saved or applied.
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\"), wfx::FS_EXEC_ERROR);
    EXPECT_EQ(d->applied, 0);
}
