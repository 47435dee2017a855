#include "filetype/checker.h"

#include <atomic>
#include <cstring>
#include <new>

#include "base/paths.h"
#include "filetype/builtin_database.h"
#include "filetype/image_layout.h"
#include "filetype/rules.h"
#include "platform/text.h"

namespace {

// Set while the library's checker exists; written only while the library
// loads and unloads, before and after any entry point runs.
std::atomic<const CFTChecker*> gModuleChecker{nullptr};
std::atomic<bool> gDatabaseLoaded{false};

}  // namespace

CFTChecker::CFTChecker(Role role) : module_(role == Role::Module) {
    if (!module_) return;
    gDatabaseLoaded = LoadDatabase();
    gModuleChecker = this;
}

CFTChecker::~CFTChecker() {
    if (!module_) return;
    const CFTChecker* self = this;
    if (gModuleChecker.compare_exchange_strong(self, nullptr)) gDatabaseLoaded = false;
}

bool CFTChecker::LoadDatabase() { return LoadDatabase(filetype::kBuiltInDatabase, filetype::kBuiltInDatabaseSize); }

bool CFTChecker::LoadDatabase(const uint8_t* image, size_t size) {
    using namespace ftimage;
    image_ = nullptr;
    recordCount_ = 0;
    bodies_.clear();
    if (image == nullptr || size < kFirstRecordOffset || std::memcmp(image, kMagic, kMagicSize) != 0) return false;

    const uint32_t count = Get32(image, size, kRecordCountOffset);
    // Each record holds at least its length field, which caps the count an
    // image of this size can honestly claim.
    if (count > (size - kFirstRecordOffset) / kRecordLengthSize) return false;
    std::vector<const uint8_t*> bodies;
    try {
        bodies.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t pos = kFirstRecordOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - pos < kRecordLengthSize) return false;
        const uint32_t length = Get16(image, size, pos);
        if (length < kRecordLengthSize || size - pos < length) return false;
        bodies.push_back(image + pos + kRecordLengthSize);
        pos += length;
    }
    image_ = image;
    recordCount_ = count;
    bodies_ = std::move(bodies);
    return true;
}

CFTChecker::Span CFTChecker::RecordBody(uint32_t index) const {
    // Loading checked that the length field before each body, and the bytes
    // it counts, lie inside the image.
    const uint8_t* body = bodies_[index];
    const size_t length = ftimage::Get16(body - ftimage::kRecordLengthSize, ftimage::kRecordLengthSize, 0);
    return Span{body, length - ftimage::kRecordLengthSize};
}

WString CFTChecker::ExtensionForMatch(const WString& fileName) {
    const size_t dot = paths::FindExtension(fileName);
    return dot < fileName.size() ? platform::ToLower(fileName.substr(dot + 1)) : WString();
}

bool CFTChecker::Match(const WString& extension, const uint8_t* bytes, size_t count) const {
    if (count == 0 || extension.empty() || bytes == nullptr) return false;
    return MatchAnsi(platform::FromWide(platform::CodePage::Ansi, extension.data(), extension.size()), bytes, count);
}

bool CFTChecker::MatchAnsi(const std::string& extension, const uint8_t* bytes, size_t count) const {
    if (count == 0 || extension.empty() || bytes == nullptr || !Loaded()) return false;
    for (uint32_t i = 0; i < recordCount_; ++i) {
        const Span body = RecordBody(i);
        size_t ruleStart = 0;
        if (!ftrules::ListsExtension(body.data, body.size, extension, &ruleStart)) continue;
        // A record whose rule fails does not end the search: a later record
        // for the same extension may describe another form of the format.
        if (ftrules::RulePasses(body.data + ruleStart, body.size - ruleStart, bytes, count)) return true;
    }
    return false;
}

std::vector<uint32_t> CFTChecker::RecordsListing(const WString& extension) const {
    std::vector<uint32_t> records;
    if (extension.empty() || !Loaded()) return records;
    const std::string ansi = platform::FromWide(platform::CodePage::Ansi, extension.data(), extension.size());
    for (uint32_t i = 0; i < recordCount_; ++i) {
        const Span body = RecordBody(i);
        size_t ruleStart = 0;
        if (ftrules::ListsExtension(body.data, body.size, ansi, &ruleStart)) records.push_back(i);
    }
    return records;
}

bool CFTChecker::MatchRecords(const std::vector<uint32_t>& records, const uint8_t* bytes, size_t count) const {
    if (count == 0 || bytes == nullptr || !Loaded()) return false;
    for (uint32_t i : records) {
        if (i >= recordCount_) continue;
        const Span body = RecordBody(i);
        // The rule starts after the extension list and its NUL.
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body.data, 0, body.size));
        if (end == nullptr) continue;
        const size_t ruleStart = static_cast<size_t>(end - body.data) + 1;
        if (ftrules::RulePasses(body.data + ruleStart, body.size - ruleStart, bytes, count)) return true;
    }
    return false;
}

const CFTChecker& FileTypeChecker() {
    if (const CFTChecker* checker = gModuleChecker.load()) return *checker;
    static const CFTChecker empty;
    return empty;
}

bool FileTypeDatabaseLoaded() { return gDatabaseLoaded.load(); }
