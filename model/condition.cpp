#include "model/condition.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "filetype/checker.h"

namespace {

struct ConditionName {
    FileCondition condition;
    const char* key;
};

constexpr ConditionName kNames[] = {
    {FileCondition::kEmpty, "empty"},   {FileCondition::kOverwritten, "overwritten"},
    {FileCondition::kZeroed, "zeroed"}, {FileCondition::kGood, "good"},
    {FileCondition::kOther, "other"},   {FileCondition::kUnknown, "unknown"},
};

// Signatures that name one type beyond doubt: long magic strings at the
// start of the data. Containers that many types share (ZIP, RIFF, the
// compound document, TIFF, the ISO media box) are not among them, so that
// a document stored in one is never called another type. Each carries the
// start of a real file of its type: a type is foreign to an extension
// whose own signatures refuse that start (a PDF is no stranger to .ai,
// whose records accept a PDF header).
struct ForeignSignature {
    const char* magic;
    size_t magicBytes;
    const char* sample;
    size_t sampleBytes;
};

#define KSIG(magic, sample) {magic, sizeof(magic) - 1, sample, sizeof(sample) - 1}
const ForeignSignature kForeign[] = {
    KSIG("\xFF\xD8\xFF", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x43\x00"),
    KSIG("\x89PNG\r\n\x1A\n", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x10\x00\x00\x00\x10\x08\x06\x00\x00\x00"),
    KSIG("GIF8", "GIF89a\x10\x00\x10\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00\x21\xF9\x04"),
    KSIG("%PDF-", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<\x00\x01\x02"),
    KSIG("7z\xBC\xAF\x27\x1C", "7z\xBC\xAF\x27\x1C\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"),
    KSIG("Rar!\x1A\x07", "Rar!\x1A\x07\x00\xCF\x90\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00"),
    KSIG("\x1F\x8B\x08", "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x01\x02\x03\x04"),
    KSIG("\xFD" "7zXZ\x00", "\xFD" "7zXZ\x00\x00\x04\xE6\xD6\xB4\x46\x02\x00\x21\x01"),
    KSIG("\x7F" "ELF", "\x7F" "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x3E\x00"),
    KSIG("SQLite format 3\x00", "SQLite format 3\x00\x10\x00\x01\x01\x00\x40\x20\x20\x00\x00\x00\x01"),
};
#undef KSIG

bool AllZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace

const char* ConditionKey(FileCondition condition) {
    for (const ConditionName& name : kNames) {
        if (name.condition == condition) return name.key;
    }
    return "";
}

bool ConditionFromKey(const std::string& key, FileCondition& condition) {
    for (const ConditionName& name : kNames) {
        if (key == name.key) {
            condition = name.condition;
            return true;
        }
    }
    return false;
}

std::vector<uint64_t> SampledClusters(uint64_t clusters) {
    std::vector<uint64_t> indexes;
    if (clusters <= kSampledClusters) {
        for (uint64_t i = 0; i < clusters; ++i) indexes.push_back(i);
        return indexes;
    }
    // Evenly spread from the first to the last: step k of kSampledClusters - 1.
    const uint64_t last = clusters - 1;
    for (uint32_t k = 0; k < kSampledClusters; ++k) {
        // (last * k) / (n - 1) without overflow for any 64-bit count.
        const uint64_t steps = kSampledClusters - 1;
        const uint64_t index = last / steps * k + (last % steps) * k / steps;
        if (indexes.empty() || indexes.back() != index) indexes.push_back(index);
    }
    return indexes;
}

namespace {

// The records that list an extension. A folder of erased files holds few
// extensions: each is looked up in the database once, not once a file. The
// database never changes while the library is loaded.
std::shared_ptr<const std::vector<uint32_t>> RecordsOf(const WString& extension) {
    static std::mutex lock;
    static std::map<WString, std::shared_ptr<const std::vector<uint32_t>>> known;
    std::lock_guard<std::mutex> guard(lock);
    auto found = known.find(extension);
    if (found != known.end()) return found->second;
    auto records = std::make_shared<const std::vector<uint32_t>>(FileTypeChecker().RecordsListing(extension));
    if (FileTypeDatabaseLoaded() && known.size() < 4096) known.emplace(extension, records);
    return records;
}

}  // namespace

bool ExtensionHasSignatures(const WString& extension) {
    return !extension.empty() && !RecordsOf(extension)->empty();
}

bool HoldsForeignSignature(const WString& extension, const uint8_t* bytes, size_t count) {
    const CFTChecker& checker = FileTypeChecker();
    for (const ForeignSignature& s : kForeign) {
        if (count < s.magicBytes || std::memcmp(bytes, s.magic, s.magicBytes) != 0) continue;
        if (!checker.Match(extension, reinterpret_cast<const uint8_t*>(s.sample), s.sampleBytes)) return true;
    }
    return false;
}

FileCondition JudgeCondition(const ConditionInput& input) {
    if (input.directory || !input.erased) return FileCondition::kNone;
    if (input.size == 0) return FileCondition::kEmpty;
    if (input.damage == 100) return FileCondition::kOverwritten;
    if (input.clusterBytes == 0 || !input.readCluster) return FileCondition::kNone;

    const uint64_t clusters = (input.size - 1) / input.clusterBytes + 1;
    // One buffer per thread for every file judged: a folder of small files
    // costs no allocation per file.
    thread_local std::vector<uint8_t> first;
    first.assign(input.clusterBytes, 0);
    input.readCluster(0, first.data());
    // Only the bytes the file holds count: the rest of its last cluster is
    // slack that recovery does not write.
    auto bytesIn = [&](uint64_t index) {
        return static_cast<size_t>(index + 1 < clusters ? input.clusterBytes
                                                        : input.size - index * uint64_t(input.clusterBytes));
    };
    bool zeroed = AllZero(first.data(), bytesIn(0));
    if (zeroed) {
        std::vector<uint8_t> buffer(input.clusterBytes);
        for (uint64_t index : SampledClusters(clusters)) {
            if (index == 0) continue;
            std::fill(buffer.begin(), buffer.end(), 0);
            input.readCluster(index, buffer.data());
            if (!AllZero(buffer.data(), bytesIn(index))) {
                zeroed = false;
                break;
            }
        }
    }
    if (zeroed) return FileCondition::kZeroed;

    const WString extension = CFTChecker::ExtensionForMatch(input.name);
    const auto records = extension.empty() ? nullptr : RecordsOf(extension);
    if (records == nullptr || records->empty()) return FileCondition::kUnknown;
    const size_t count = std::min<uint64_t>({input.size, input.clusterBytes, std::max<uint32_t>(input.matchBytes, 1)});
    if (!FileTypeChecker().MatchRecords(*records, first.data(), count)) return FileCondition::kOther;
    if (HoldsForeignSignature(extension, first.data(), count)) return FileCondition::kOther;
    return FileCondition::kGood;
}
