#include "test_support.h"

#include "plugin/operation.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "plugin/bridge.h"

namespace testing_support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    char* made = ::mkdtemp(buffer.data());
    path_ = made != nullptr ? made : pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Make read-only leftovers removable first.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HostLog& Log() {
    static HostLog log;
    return log;
}

int ProgressW(int, wfx::WChar* source, wfx::WChar* target, int percent) {
    Log().progress.push_back(percent);
    Log().progressNames.push_back(text::ToUtf8(source) + "|" + text::ToUtf8(target));
    return Log().abortAtPercent >= 0 && percent >= Log().abortAtPercent ? 1 : 0;
}

int RequestW(int, int type, wfx::WChar* title, wfx::WChar* text, wfx::WChar*, int) {
    Log().requests.push_back(std::to_string(type) + "|" + text::ToUtf8(title) + "|" + text::ToUtf8(text));
    return type == wfx::RT_MsgOKCancel ? Log().answerOkCancel : 1;
}

int ProgressA(int, char*, char*, int percent) {
    Log().progress.push_back(percent);
    return Log().abortAtPercent >= 0 && percent >= Log().abortAtPercent ? 1 : 0;
}

int RequestA(int, int type, char* title, char* text, char*, int) {
    Log().requests.push_back("A" + std::to_string(type) + "|" + text::ToUtf8(bridge::FromAnsi(title, 1023)) + "|" +
                             text::ToUtf8(bridge::FromAnsi(text, 1023)));
    return type == wfx::RT_MsgOKCancel ? Log().answerOkCancel : 1;
}

CFsFile* FakeDrive::Add(const std::string& parentPath, const std::string& name, uint16_t attributes, bool erased,
                        uint64_t size) {
    CFsFile* parent = parentPath.empty() ? &root : byPath.at(parentPath);
    auto object = std::make_unique<CFsFile>();
    object->SetName(text::FromUtf8(name));
    object->SetAttributes(attributes);
    object->SetErased(erased);
    object->SetSize(size);
    parent->LinkChild(object.get());
    CFsFile* raw = object.get();
    objects.push_back(std::move(object));
    byPath[parentPath.empty() ? name : parentPath + "\\" + name] = raw;
    return raw;
}

IFsObject* FakeDrive::FindObject(const WString& path, bool) {
    ++lookups;
    std::string p = text::ToUtf8(path);
    // "\D:" is the root; "\D:\a\b" is found by its path below the root.
    if (p.size() <= 4) return &root;
    std::string rest = p.substr(4);
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    auto it = byPath.find(rest);
    return it != byPath.end() ? it->second : nullptr;
}

IFsObject* FakeDrive::GetFirstChild(const WString& path) {
    IFsObject* o = FindObject(path, true);
    return o != nullptr ? o->GetFirstChild() : nullptr;
}

bool FakeDrive::ShowFileProperties(wfx::WindowHandle, const WString&) {
    if (!filePropertiesResult && filePropertiesStatus != 0 && operation != nullptr) {
        operation->SetStatus(filePropertiesStatus);
    }
    return filePropertiesResult;
}

IDriveInfo* FakeDriveFactory::CreateDriveInfo(char16_t letter, IFsGuiFactory*, IFsOperation* operation,
                                              CPluginSettings*) {
    ++created;
    auto* drive = new FakeDrive();
    drive->operation = operation;
    drive->root.SetName(WString(1, letter) + u":");
    drive->root.SetAttributes(kAttrDirectory);
    if (populate) populate(*drive);
    made[letter] = drive;
    return drive;
}

}  // namespace testing_support

namespace testing_support {

bool MemoryMedia::Fails(uint64_t offset, uint32_t size) const {
    if (!open || offset > data.size() || data.size() - offset < size) return true;
    const uint64_t first = offset / 512;
    const uint64_t end = (offset + size + 511) / 512;
    for (const auto& area : badAreas) {
        if (area.first < end && first < area.second) return true;
    }
    for (auto it = badSectors.lower_bound(first); it != badSectors.end() && *it < end; ++it) return true;
    return false;
}

bool MemoryMedia::Read(uint64_t offset, uint32_t size, void* buffer) {
    ++reads;
    if (logging) log.push_back({0, offset, size});
    if (Fails(offset, size)) return false;
    std::memcpy(buffer, data.data() + offset, size);
    return true;
}

void Put16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    Put16(b, off, v & 0xFFFF);
    Put16(b, off + 2, v >> 16);
}

}  // namespace testing_support
