/*
 * Turns a set of disk images into drives of the plug-in and compares what the plug-in lists with
 * the listing stored beside each image. MapAll enters the images in the volume table and starts
 * the plug-in, so it has to run before a listing is taken. ListedRows then walks the folders
 * through the exported find functions, while ExpectedListing reads the stored JSON lines; both go
 * through ListingRow and are sorted, so plain vector equality decides. The remaining helpers
 * rebuild file contents straight from the image and convert times, independently of the plug-in.
 */
#include "image_fixture.h"

#include "model/found_folder.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

#include "model/found_folder.h"
#include "plugin/plugin.h"
#include "base/text.h"
#include "plugin/module.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "platform/system.h"
#include "test_support.h"
#include "plugin/drive.h"

namespace testing_support {

// The cache is keyed by the path as written and lives until the program ends, so a later change of
// the file on disk is not seen. The caller gets a copy and may alter it without touching the
// cached bytes.
std::vector<uint8_t> ImageBytes(const std::string& path) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        const std::string bytes = ReadFile(path);
        it = cache.emplace(path, std::vector<uint8_t>(bytes.begin(), bytes.end())).first;
    }
    return it->second;
}

FixtureImages::FixtureImages(std::string folder, std::vector<std::string> images, char16_t firstLetter)
    : folder_(std::move(folder)), images_(std::move(images)), firstLetter_(firstLetter) {}

std::string FixtureImages::File(const std::string& image, const std::string& suffix) const {
    return folder_ + "/" + image + suffix;
}

// The letter follows from the image's position: with a first letter P, the third image gets R.
// Reordering the set therefore moves images to other letters.
char16_t FixtureImages::LetterOf(const std::string& image) const {
    auto it = std::find(images_.begin(), images_.end(), image);
    EXPECT_NE(it, images_.end()) << image << " is not in the set";
    return static_cast<char16_t>(firstLetter_ + (it - images_.begin()));
}

std::u16string FixtureImages::RootOf(const std::string& image) const {
    return std::u16string(u"\\") + LetterOf(image) + u":";
}

json::Value FixtureImages::Manifest(const std::string& image) const {
    return json::Parse(ReadFile(File(image, ".manifest.json")));
}

std::vector<std::string> FixtureImages::ExpectedListing(const std::string& image) const {
    // A JSON null has to become the word "null", because ListingTime writes that for a missing
    // time.
    auto text = [](const json::Value& v) { return v.IsNull() ? std::string("null") : v.text; };
    std::vector<std::string> rows;
    std::ifstream in(File(image, ".expected.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        json::Value v = json::Parse(line);
        rows.push_back(ListingRow(v["path"].text, v["dir"].boolean, static_cast<uint64_t>(v["size"].number),
                                  static_cast<uint32_t>(v["attributes"].Int()), text(v["created"]),
                                  text(v["modified"]), text(v["accessed"])));
    }
    // Every scanned volume holds the folder of files found by content.
    rows.push_back(FoundFolderRow());
    // Sorting comes after the extra row is added, so that it lands where ListedRows puts it.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string FoundFolderRow() {
    return ListingRow(text::ToUtf8(found::kDefaultFolderName), true, 0, 0x10, "null", "null", "null");
}

void FixtureImages::MapAll(const std::function<uint32_t(const std::string&)>& sectorSize) const {
    for (const std::string& image : images_) {
        platform::posix::VolumeEntry entry;
        entry.imagePath = File(image, ".img");
        entry.driveType = platform::kDriveFixed;
        if (sectorSize) entry.sectorSize = sectorSize(image);
        platform::posix::MapVolume(LetterOf(image), entry);
    }
    // The volumes are mapped before the plug-in starts. The third argument, the log callback, is
    // left null; progress and requests go to the recording callbacks.
    FsInitW(1, ProgressW, nullptr, RequestW);
    wfx::DefaultParams params{};
    FsSetDefaultParams(&params);
}

void FixtureImages::UnmapAll() const {
    for (const std::string& image : images_) platform::posix::UnmapVolume(LetterOf(image));
}

void ImageFixtureTest::SetUp() { misalignedBefore_ = platform::posix::MisalignedReadCount(); }

void ImageFixtureTest::ExpectTheExpectedListing() {
    // Messages recorded by earlier steps would fail the check for requests below, so the log is
    // emptied before Listing runs.
    Log().Clear();
    const std::vector<std::string> expected = images_.ExpectedListing(GetParam());
    ASSERT_FALSE(expected.empty()) << "an expected listing without items checks nothing";
    EXPECT_EQ(Listing(), expected);
    // The streamed text is evaluated just when the check fails, and then the log holds at least
    // one request to show.
    EXPECT_TRUE(Log().requests.empty()) << Log().requests[0];
    EXPECT_EQ(MisalignedReads(), 0u) << "every read whole, aligned sectors";
}

CDriveInfo* ImageFixtureTest::Drive() const {
    return static_cast<CDriveInfo*>(ModulePlugin().LookupDrive(Root()));
}

uint64_t ImageFixtureTest::MisalignedReads() const {
    return platform::posix::MisalignedReadCount() - misalignedBefore_;
}

// Size and attributes are written in decimal: a directory with attributes 0x10 shows 16.
std::string ListingRow(const std::string& path, bool dir, uint64_t size, uint32_t attributes,
                       const std::string& created, const std::string& modified, const std::string& accessed) {
    return path + " | " + (dir ? "dir" : "file") + " | " + std::to_string(size) + " | " + std::to_string(attributes) +
           " | " + created + " | " + modified + " | " + accessed;
}

std::string ListingTime(const wfx::FileTime& t) {
    // The two halves form a count of 100-nanosecond steps since 1601-01-01 UTC; dividing by
    // 10000000 gives whole seconds and drops the fraction.
    const uint64_t v = (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    if (v == 0xFFFFFFFFFFFFFFFEull || v == 0) return "null";
    const int64_t secs = static_cast<int64_t>(v / 10000000);
    const int64_t days = secs / 86400, rem = secs % 86400;
    // The civil date of a day count, counted from 0000-03-01.
    const int64_t z = days + 584754 - 60;
    // An era is 400 years, or 146097 days. For the first day of 1601, days is 0 and z is 584694,
    // so era is 4 and doe is 306; yoe is then 0 and y is 1600.
    const int64_t era = z / 146097, doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    // The year is counted from March, which puts the leap day at its end. Going on with doy 306,
    // mp is 10, d is 1 and m is 1.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so 1600 becomes 1601 in
    // the example.
    if (m <= 2) ++y;
    char buf[32];
    snprintf(buf, sizeof(buf), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", (long long)y, (long long)m, (long long)d,
             (long long)(rem / 3600), (long long)(rem / 60 % 60), (long long)(rem % 60));
    return buf;
}

namespace {

void ListInto(const std::u16string& path, const std::string& relative, std::vector<std::string>& out) {
    // FsFindFirstW takes a writable path, hence the copy.
    std::u16string p = path;
    wfx::FindDataW fd;
    wfx::Handle h = FsFindFirstW(&p[0], &fd);
    if (h == wfx::InvalidHandle()) {
        // An empty folder: no entry at all.
        EXPECT_EQ(platform::LastErrorCode(), 18u) << text::ToUtf8(path);
        return;
    }
    // Subfolders are collected first and entered after FsFindClose, so the walk holds one find
    // handle at a time.
    std::vector<std::pair<std::u16string, std::string>> folders;
    do {
        std::u16string name(fd.cFileName);
        // In a do-while loop, continue jumps to the condition, so the next entry is still fetched.
        if (name == u":: Rescan this disk ::") continue;
        std::string rel = relative.empty() ? text::ToUtf8(name) : relative + "/" + text::ToUtf8(name);
        const bool dir = (fd.dwFileAttributes & 0x10) != 0;
        const uint64_t size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        out.push_back(ListingRow(rel, dir, size, fd.dwFileAttributes, ListingTime(fd.ftCreationTime),
                                 ListingTime(fd.ftLastWriteTime), ListingTime(fd.ftLastAccessTime)));
        // The folder of files found by content is listed, not entered: that
        // would search the free space.
        if (dir && !(relative.empty() && name == found::kDefaultFolderName)) folders.emplace_back(path + u"\\" + name, rel);
    } while (FsFindNextW(h, &fd));
    FsFindClose(h);
    for (auto& f : folders) ListInto(f.first, f.second, out);
}

}  // namespace

std::vector<std::string> ListedRows(const std::u16string& root) {
    std::vector<std::string> rows;
    ListInto(root, "", rows);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string ClustersAlong(const std::string& imageFile, uint64_t heapOffset, uint64_t clusterBytes,
                          uint64_t lastCluster, const json::Value& runs, uint64_t size) {
    std::ifstream in(imageFile, std::ios::binary);
    std::string out;
    std::vector<char> cluster(clusterBytes);
    for (const json::Value& run : runs.items) {
        // Both ends of a run are included: the pair 5 and 7 gives three clusters.
        for (uint64_t c = static_cast<uint64_t>(run[0].number); c <= static_cast<uint64_t>(run[1].number); ++c) {
            // The buffer is reused. Without zeroing it, a cluster out of range or a short read
            // would repeat bytes of the cluster before.
            std::fill(cluster.begin(), cluster.end(), 0);
            if (c >= 2 && c <= lastCluster) {
                // A read past the end of the image leaves error flags set, and they would make
                // later reads fail too.
                in.clear();
                // Cluster numbers start at 2: with a heap at 65536 and clusters of 4096 bytes,
                // cluster 5 lies at 65536 + 3 * 4096 = 77824.
                in.seekg(static_cast<std::streamoff>(heapOffset + (c - 2) * clusterBytes));
                in.read(cluster.data(), static_cast<std::streamsize>(clusterBytes));
            }
            out.append(cluster.data(), clusterBytes);
        }
    }
    // Three clusters of 4096 bytes give 12288: a size of 10000 cuts them, a size of 13000 adds 712
    // zeros.
    out.resize(std::min<uint64_t>(out.size(), size));
    if (out.size() < size) out.append(size - out.size(), '\0');
    return out;
}

int64_t UtcOf(const std::string& iso) {
    struct tm tm {};
    // strptime fills just the fields named in the format, so the structure starts zeroed. timegm
    // then reads it as UTC, whatever the local time zone: "1970-01-02T00:00:00" gives 86400.
    strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    return static_cast<int64_t>(timegm(&tm));
}

}  // namespace testing_support
