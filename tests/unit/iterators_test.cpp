// The two listing iterators.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/iterators.h"
#include "platform/posix/volume_table.h"
#include "test_support.h"

using namespace testing_support;

TEST(DriveIterator, ListsFixedAndRemovableDrivesInLetterOrder) {
    // The volume table is shared by the whole program, so volumes left by other tests must go
    // first.
    platform::posix::ClearVolumes();
    // The letters are mapped out of order to show that the iterator sorts them. Types 3 (fixed)
    // and 2 (removable) are listed; network, optical and RAM drives are left out.
    const struct {
        char16_t letter;
        uint32_t type;
    } kDrives[] = {{u'Q', 3}, {u'E', 5}, {u'C', 2}, {u'N', 4}, {u'R', 6}};
    for (const auto& d : kDrives) {
        platform::posix::VolumeEntry e;
        e.imagePath = "/dev/null";
        e.driveType = d.type;
        platform::posix::MapVolume(d.letter, e);
    }
    CFsDriveIterator it;
    wfx::FindDataW fd;
    std::memset(&fd, 0, sizeof(fd));
    std::vector<std::string> names;
    while (it.Next(fd)) {
        names.push_back(text::ToUtf8(fd.cFileName));
        EXPECT_EQ(fd.dwFileAttributes, 0x10u);
        // High 0xFFFFFFFF with low 0xFFFFFFFE is the file manager's value for no time.
        EXPECT_EQ(fd.ftLastWriteTime.dwHighDateTime, 0xFFFFFFFFu);
        EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, 0xFFFFFFFEu);
        EXPECT_EQ(fd.ftCreationTime.dwLowDateTime, 0u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C:", "Q:"}));
    EXPECT_FALSE(it.Next(fd));
    platform::posix::ClearVolumes();

    // The table is empty again, so a new iterator ends at its first call.
    CFsDriveIterator none;
    EXPECT_FALSE(none.Next(fd));
}

namespace {

std::vector<std::string> Names(IFsObject* folder, bool root, uint8_t showExisting, uint8_t showErased) {
    // The first flag governs existing folders without erased items, the second erased ones; the
    // array must outlive the iterator that is given it.
    uint8_t flags[2] = {showExisting, showErased};
    CFsFileIterator it(folder, root, u":: Rescan this disk ::", flags);
    wfx::FindDataW fd{};
    std::vector<std::string> names;
    while (it.Next(fd)) names.push_back(text::ToUtf8(fd.cFileName));
    // Asking again after the end must keep giving false.
    EXPECT_FALSE(it.Next(fd));
    return names;
}

}  // namespace

TEST(FileIterator, ShowsErasedFilesAndTheFoldersWorthShowing) {
    FakeDrive d;
    d.root.SetName(u"D:");
    // Children run in reverse order of insertion.
    d.Add("", "existing.txt", kAttrArchive, false);
    d.Add("", "erased.txt", kAttrArchive, true);
    d.Add("", "keptEmpty", kAttrDirectory, false);
    d.Add("", "goneEmpty", kAttrDirectory, true);
    d.Add("", "goneWithOnlyExisting", kAttrDirectory, true);
    d.Add("goneWithOnlyExisting", "x.txt", kAttrArchive, false);
    CFsFile* keptFull = d.Add("", "keptFull", kAttrDirectory, false);
    // The mark is set by hand on a folder without children: it alone sets keptFull apart from
    // keptEmpty, so the iterator goes by the mark and not by the contents.
    keptFull->SetHasErasedItems();
    CFsFile* goneFull = d.Add("", "goneFull", kAttrDirectory, true);
    goneFull->SetHasErasedItems();

    // With both flags off, erased files and marked folders still appear. The existing file is
    // missing here and in the three listings below.
    EXPECT_EQ(Names(&d.root, false, 0, 0), (std::vector<std::string>{"goneFull", "keptFull", "erased.txt"}));
    EXPECT_EQ(Names(&d.root, false, 1, 0),
              (std::vector<std::string>{"goneFull", "keptFull", "keptEmpty", "erased.txt"}));
    // The second flag adds erased folders without the mark, whether empty or holding just an
    // existing file.
    EXPECT_EQ(Names(&d.root, false, 0, 1), (std::vector<std::string>{"goneFull", "keptFull", "goneWithOnlyExisting",
                                                                     "goneEmpty", "erased.txt"}));
    // The rescan entry comes before the children and is there because the folder is listed as a
    // drive root.
    EXPECT_EQ(Names(&d.root, true, 1, 1),
              (std::vector<std::string>{":: Rescan this disk ::", "goneFull", "keptFull", "goneWithOnlyExisting",
                                        "goneEmpty", "keptEmpty", "erased.txt"}));
}

TEST(FileIterator, RecordFields) {
    FakeDrive d;
    // 5 GiB is 0x140000000, which needs both halves of the size: high 1 and low 0x40000000.
    CFsFile* big = d.Add("", "big.bin", kAttrArchive | kAttrReadOnly, true, 5ull << 30);
    // The times are given as created, written and accessed; the checks below rely on that order.
    big->SetTimes(111, 222, 333);
    CFsFile* kept = d.Add("", "kept", kAttrDirectory, false);
    kept->SetTimes(1, 2, 3);
    CFsFile* gone = d.Add("", "gone", kAttrDirectory, true);
    gone->SetTimes(4, 5, 6);
    // A size is set on purpose, to show that the listing leaves it out for a folder.
    gone->SetSize(99);

    uint8_t flags[2] = {1, 1};
    CFsFileIterator it(&d.root, true, u":: Rescan this disk ::", flags);
    wfx::FindDataW fd;
    // The record starts full of 0xAB, so a field that Next does not write fails its check.
    std::memset(&fd, 0xAB, sizeof(fd));
    ASSERT_TRUE(it.Next(fd));
    EXPECT_EQ(fd.dwFileAttributes, 0u);
    EXPECT_EQ(fd.nFileSizeLow, 0u);
    EXPECT_EQ(fd.ftCreationTime.dwLowDateTime, 0xFFFFFFFEu);
    EXPECT_EQ(fd.ftLastAccessTime.dwHighDateTime, 0xFFFFFFFFu);
    EXPECT_EQ(fd.cAlternateFileName[0], 0);

    ASSERT_TRUE(it.Next(fd));  // gone: an erased folder keeps its times, never a size
    EXPECT_EQ(text::ToUtf8(fd.cFileName), "gone");
    EXPECT_EQ(fd.nFileSizeLow, 0u);
    EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, 5u);
    EXPECT_EQ(fd.ftCreationTime.dwLowDateTime, 4u);
    EXPECT_EQ(fd.ftLastAccessTime.dwLowDateTime, 6u);

    ASSERT_TRUE(it.Next(fd));  // kept: an existing folder has no write time
    // The record still held the write time 5 of the folder before, so this also shows that it is
    // overwritten.
    EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, 0xFFFFFFFEu);
    EXPECT_EQ(fd.ftLastWriteTime.dwHighDateTime, 0xFFFFFFFFu);
    EXPECT_EQ(fd.ftCreationTime.dwLowDateTime, 1u);

    ASSERT_TRUE(it.Next(fd));
    EXPECT_EQ(fd.nFileSizeHigh, 1u);
    EXPECT_EQ(fd.nFileSizeLow, 0x40000000u);
    // 0x21 is archive (0x20) plus read-only (0x01): being erased adds no bit of its own.
    EXPECT_EQ(fd.dwFileAttributes, 0x21u);
    EXPECT_EQ(fd.ftLastWriteTime.dwLowDateTime, 222u);
    EXPECT_EQ(fd.dwReserved0, 0u);
    EXPECT_FALSE(it.Next(fd));
}

TEST(FileIterator, EmptyDriveRootListsOnlyTheRescanEntry) {
    FakeDrive d;
    d.Add("", "existing.txt", kAttrArchive, false);
    // A root with nothing to recover still offers the rescan entry; the same folder listed as an
    // ordinary one gives nothing.
    EXPECT_EQ(Names(&d.root, true, 1, 1), (std::vector<std::string>{":: Rescan this disk ::"}));
    EXPECT_TRUE(Names(&d.root, false, 1, 1).empty());
}
