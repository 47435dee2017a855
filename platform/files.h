// Local files and folders: where recovered files go.
#pragma once

#include <cstdint>
#include <memory>

#include "base/paths.h"
#include "base/text.h"

namespace platform {

// The separator of local paths.
char16_t PathSeparator();
bool IsPathSeparator(char16_t c);

bool PathExists(const WString& path);
// True when `path` is a folder (a symbolic link to one is not).
bool IsFolder(const WString& path);

// What the system takes for names and paths at `path`, counted in `units`:
// the longest name of one file or folder, and the longest whole path of a
// file and of a folder.
struct LocalNameLimits {
    paths::NameUnits units;
    size_t name;
    size_t filePath;
    size_t folderPath;
};
LocalNameLimits NameLimits(const WString& path);

// True when `remotePath` ("D:\dir\name", a path on a scanned drive) and the
// local path lie on the same disk, so that writing there could overwrite what
// is being recovered.
bool IsSameDisk(const WString& remotePath, const WString& localPath);

// Creates one folder. False with `alreadyExists` set when it was there.
bool CreateFolder(const WString& path, bool& alreadyExists);
bool DeleteLocalFile(const WString& path);
// Clears read-only, hidden and system.
bool ClearAttributes(const WString& path);
// Sets creation and last-write time (file times, 100 ns since 1601); the
// last-access time is left unchanged.
bool SetFileTimes(const WString& path, uint64_t creation, uint64_t lastWrite);

// An output file opened for writing, not shared while open.
class IOutputFile {
public:
    virtual ~IOutputFile() = default;
    // Sets the file's length (extending with zeros) and moves back to 0.
    virtual void Presize(uint64_t size) = 0;
    // Bytes written at the current position; 0 on failure.
    virtual uint32_t Write(const void* buffer, uint32_t size) = 0;
    // Moves the position `size` bytes on; what lies there reads as zeros: a
    // hole where the file system keeps holes, zeros written where it does
    // not. The file becomes at least as long as the new position. False on
    // failure.
    virtual bool Skip(uint64_t size) = 0;
    // Whole blocks of this many bytes, at multiples of it in the file, that
    // hold only zeros are left as holes even when they come as data; 0 when
    // only the stretches given to Skip become holes.
    virtual uint32_t HoleBlock() const = 0;
};

// Creates the file, replacing an existing one. Null on failure.
std::unique_ptr<IOutputFile> CreateOutputFile(const WString& path);

}  // namespace platform
