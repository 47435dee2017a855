// The committed fixture images of one file system, mapped to drive letters
// and listed through the exported entry points as the file manager calls
// them, in the one row form that their expected listings are compared in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wfx.h"
#include "json_lite.h"

class CDriveInfo;

namespace testing_support {

// The bytes of an image file, read once per test program; empty when it
// cannot be read.
std::vector<uint8_t> ImageBytes(const std::string& path);

class FixtureImages {
public:
    // Images in `folder`, each with its own drive letter from `firstLetter`
    // on: drive objects live as long as the plug-in does, so no two suites
    // of one test program may share a letter.
    FixtureImages(std::string folder, std::vector<std::string> images, char16_t firstLetter);

    // "folder/image" followed by `suffix` (".img", ".orig/", ...).
    std::string File(const std::string& image, const std::string& suffix) const;
    char16_t LetterOf(const std::string& image) const;
    // "\X:", the image's drive in the plug-in's namespace.
    std::u16string RootOf(const std::string& image) const;
    json::Value Manifest(const std::string& image) const;
    // The image's bytes (a copy of those read once per test program).
    std::vector<uint8_t> Bytes(const std::string& image) const { return ImageBytes(File(image, ".img")); }
    // The image's expected listing, as sorted rows.
    std::vector<std::string> ExpectedListing(const std::string& image) const;

    // Maps every image to its letter and starts the plug-in. Raw reads must
    // be whole sectors of `sectorSize(image)` bytes (512 when not given).
    void MapAll(const std::function<uint32_t(const std::string&)>& sectorSize = nullptr) const;
    void UnmapAll() const;

private:
    std::string folder_;
    std::vector<std::string> images_;
    char16_t firstLetter_;
};

// A listing row: "path | dir | size | attributes | created | modified |
// accessed", each time as "YYYY-MM-DDThh:mm:ss" (UTC) or null, as the
// expected listings and the tool's JSON write them.
std::string ListingRow(const std::string& path, bool dir, uint64_t size, uint32_t attributes,
                       const std::string& created, const std::string& modified, const std::string& accessed);
// A find-data time in that form: null for no time (the listing's value for
// none, or 0).
// The row of the folder of files found by content, which every scanned volume
// lists at its root.
std::string FoundFolderRow();

std::string ListingTime(const wfx::FileTime& time);
// Every entry below `root` (a drive or a folder in it), through
// FsFindFirstW and FsFindNextW, without the rescan entry: sorted rows, paths
// relative to `root`.
std::vector<std::string> ListedRows(const std::u16string& root);

// The bytes a read along `runs` ([first, last] cluster pairs) of the image
// file gives, with cluster 2 at byte `heapOffset` and clusters below 2 or
// above `lastCluster` as zeros: cut or padded with zeros to `size`.
std::string ClustersAlong(const std::string& imageFile, uint64_t heapOffset, uint64_t clusterBytes,
                          uint64_t lastCluster, const json::Value& runs, uint64_t size);
// Seconds since 1970 of a "YYYY-MM-DDThh:mm:ss" time in UTC.
int64_t UtcOf(const std::string& iso);

// A test over each image of a set (the test's parameter names the image).
// The suite maps the set in its SetUpTestSuite.
class ImageFixtureTest : public ::testing::TestWithParam<std::string> {
protected:
    explicit ImageFixtureTest(const FixtureImages& images) : images_(images) {}

    void SetUp() override;
    // "\X:" of the image under test, and its whole listing as rows.
    std::u16string Root() const { return images_.RootOf(GetParam()); }
    std::vector<std::string> Listing() const { return ListedRows(Root()); }
    // The whole listing equals the image's expected listing (which lists
    // something), with no message to the user and every raw read whole,
    // aligned sectors, as Windows demands.
    void ExpectTheExpectedListing();
    // The plug-in's drive object of the image; null before it was listed.
    CDriveInfo* Drive() const;
    // Raw reads that were not whole, aligned sectors since this test began
    // (other tests of the same program make some on purpose): Windows
    // refuses them.
    uint64_t MisalignedReads() const;

private:
    const FixtureImages& images_;
    uint64_t misalignedBefore_ = 0;
};

}  // namespace testing_support
