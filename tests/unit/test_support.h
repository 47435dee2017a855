// Helpers shared by the unit tests: temporary folders, host callbacks that
// record what the plug-in sends, and fakes of the drive-object boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wfx.h"
#include "model/fs_object.h"
#include "model/drive_info.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    WString WFile(const std::string& name) const { return text::FromUtf8(File(name)); }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// What the host callbacks received, in order.
struct HostLog {
    std::vector<std::string> requests;   // "type|title|text"
    std::vector<int> progress;           // percent values
    std::vector<std::string> progressNames;  // "source|target" of each report
    int abortAtPercent = -1;             // progress answers abort from here on
    int answerOkCancel = 1;
    void Clear() { *this = HostLog(); }
};
HostLog& Log();
int ProgressW(int, wfx::WChar*, wfx::WChar*, int percent);
int RequestW(int, int type, wfx::WChar* title, wfx::WChar* text, wfx::WChar*, int);
int ProgressA(int, char*, char*, int percent);
int RequestA(int, int type, char* title, char* text, char*, int);

// A drive object over a hand-built tree.
class FakeDrive : public IDriveInfo {
public:
    bool HasFileSystem() override { return true; }
    void ApplySettings(const CPluginSettings&) override {
        ++applied;
        if (applyLog != nullptr) applyLog->push_back(text::ToUtf8(root.GetName()));
    }
    IFsObject* FindObject(const WString& path, bool prepareFolder) override;
    IFsObject* GetFirstChild(const WString& path) override;
    bool ShowDiskProperties(wfx::WindowHandle) override { return diskPropertiesResult; }
    bool ShowFileProperties(wfx::WindowHandle, const WString&) override;
    int Recover(const WString& source, const WString& target) override {
        recovered.push_back(text::ToUtf8(source) + ">" + text::ToUtf8(target));
        return recoverResult;
    }
    void RequestRescan() override { ++rescans; }

    // Adds an object below `parent` ("" for the root) and returns it.
    CFsFile* Add(const std::string& parentPath, const std::string& name, uint16_t attributes, bool erased,
                 uint64_t size = 0);

    CFsFile root;
    std::vector<std::unique_ptr<CFsFile>> objects;
    std::map<std::string, CFsFile*> byPath;
    int lookups = 0;
    int rescans = 0;
    int applied = 0;
    // When set, every ApplySettings adds the drive's root name here.
    std::vector<std::string>* applyLog = nullptr;
    bool diskPropertiesResult = true;
    bool filePropertiesResult = true;
    int recoverResult = wfx::FS_FILE_OK;
    // Recorded on the operation when the file properties fail.
    int filePropertiesStatus = 0;
    IFsOperation* operation = nullptr;
    std::vector<std::string> recovered;
};

class FakeDriveFactory : public IDriveInfoFactory {
public:
    IDriveInfo* CreateDriveInfo(char16_t letter, IFsGuiFactory*, IFsOperation*, CPluginSettings*) override;
    // Drives handed out so far (owned by the plug-in object).
    std::map<char16_t, FakeDrive*> made;
    std::function<void(FakeDrive&)> populate;
    int created = 0;
};

}  // namespace testing_support

#include <set>

#include "base/data_writer.h"
#include "media/media_access.h"

namespace testing_support {

// Keeps every byte a content reader writes.
class StringWriter : public IDataWriter {
public:
    uint32_t Write(const void* data, uint32_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return size;
    }
    std::string bytes;
};

// A volume in memory. Reads beyond the end, or touching a sector listed as
// bad, fail as a device would.
class MemoryMedia : public IFsMediaAccess {
public:
    explicit MemoryMedia(std::vector<uint8_t> bytes, WString name = u"D:") : data(std::move(bytes)), name_(std::move(name)) {}
    bool IsOpen() override { return open; }
    bool Open() override {
        if (failOpen) return false;
        if (!open) ++opens;
        open = true;
        return true;
    }
    void Close() override {
        if (open) ++closes;
        open = false;
    }
    bool Read(uint64_t offset, uint32_t size, void* buffer) override;
    WString GetName() override { return name_; }
    void WillRead(const ByteRanges& ranges) override {
        if (!logging) return;
        ++announcements;
        for (const ByteRange& r : ranges) log.push_back({announcements, r.offset, r.length});
    }
    // True when a read of these bytes fails: beyond the end, or touching a
    // bad sector.
    bool Fails(uint64_t offset, uint32_t size) const;

    std::vector<uint8_t> data;
    std::set<uint64_t> badSectors;  // 512-byte sector numbers
    // Bad areas: 512-byte sectors [first, end).
    std::vector<std::pair<uint64_t, uint64_t>> badAreas;
    bool open = false;
    bool failOpen = false;
    int opens = 0;
    int closes = 0;
    int reads = 0;
    // With `logging`: every read and every announced range, in turn.
    struct Event {
        int announcement;  // the range's announcement (from 1); 0 for a read
        uint64_t offset;
        uint32_t size;
    };
    bool logging = false;
    std::vector<Event> log;
    int announcements = 0;

private:
    WString name_;
};

// The first of `object` and its following siblings that is an item of the
// volume itself: the folder of files found by content, which every scanned
// tree holds at its root, is passed over.
inline IFsObject* VolumeItem(IFsObject* object) {
    while (object != nullptr && object->IsFoundByContent()) object = object->GetNextSibling();
    return object;
}
inline const IFsObject* VolumeItem(const IFsObject* object) { return VolumeItem(const_cast<IFsObject*>(object)); }

// Little-endian stores into a byte buffer.
void Put16(std::vector<uint8_t>& b, size_t off, uint32_t v);
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v);

}  // namespace testing_support
