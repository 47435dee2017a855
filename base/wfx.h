// The file manager's file-system plug-in interface, as this plug-in speaks it:
// the exported entry points, the records they exchange, the host callbacks and
// the published constants. Written for this project; the layouts are the
// published 64-bit ones and are checked against the system headers in the
// Windows build (plugin/wfx_layout_check.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace wfx {

using WChar = char16_t;
using Handle = void*;
using WindowHandle = void*;
using IconHandle = void*;

// The "no handle" value of the host (INVALID_HANDLE_VALUE).
inline Handle InvalidHandle() { return reinterpret_cast<Handle>(static_cast<intptr_t>(-1)); }

struct FileTime {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// 592 bytes: the Unicode find-data record.
struct FindDataW {
    uint32_t dwFileAttributes;
    FileTime ftCreationTime;
    FileTime ftLastAccessTime;
    FileTime ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    uint32_t dwReserved0;
    uint32_t dwReserved1;
    WChar cFileName[260];
    WChar cAlternateFileName[14];
};

// 320 bytes: the ANSI find-data record.
struct FindDataA {
    uint32_t dwFileAttributes;
    FileTime ftCreationTime;
    FileTime ftLastAccessTime;
    FileTime ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    uint32_t dwReserved0;
    uint32_t dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};

static_assert(sizeof(FindDataW) == 592, "Unicode find-data record must be 592 bytes");
static_assert(sizeof(FindDataA) == 320, "ANSI find-data record must be 320 bytes");
static_assert(offsetof(FindDataW, cFileName) == 44, "file name follows the fixed fields");
static_assert(offsetof(FindDataA, cFileName) == 44, "file name follows the fixed fields");

struct DefaultParams {
    int32_t size;
    uint32_t PluginInterfaceVersionLow;
    uint32_t PluginInterfaceVersionHi;
    char DefaultIniName[260];
};

// The host's description of the remote file of a copy; the plug-in ignores it.
struct RemoteInfo {
    uint32_t SizeLow;
    uint32_t SizeHigh;
    FileTime LastWriteTime;
    int32_t Attr;
};

// Host callbacks. On x64 Windows there is a single calling convention, so the
// same declarations serve both builds.
using ProgressProcA = int (*)(int pluginNr, char* sourceName, char* targetName, int percentDone);
using ProgressProcW = int (*)(int pluginNr, WChar* sourceName, WChar* targetName, int percentDone);
using LogProcA = void (*)(int pluginNr, int msgType, char* logString);
using LogProcW = void (*)(int pluginNr, int msgType, WChar* logString);
using RequestProcA = int (*)(int pluginNr, int requestType, char* customTitle, char* customText,
                             char* returnedText, int maxLen);
using RequestProcW = int (*)(int pluginNr, int requestType, WChar* customTitle, WChar* customText,
                             WChar* returnedText, int maxLen);

// File transfer results.
constexpr int FS_FILE_OK = 0;
constexpr int FS_FILE_EXISTS = 1;
constexpr int FS_FILE_NOTFOUND = 2;
constexpr int FS_FILE_READERROR = 3;
constexpr int FS_FILE_WRITEERROR = 4;
constexpr int FS_FILE_USERABORT = 5;
constexpr int FS_FILE_NOTSUPPORTED = 6;
constexpr int FS_FILE_EXISTSRESUMEALLOWED = 7;

// Execute results.
constexpr int FS_EXEC_OK = 0;
constexpr int FS_EXEC_ERROR = 1;
constexpr int FS_EXEC_YOURSELF = -1;
constexpr int FS_EXEC_SYMLINK = -2;

// Copy flags.
constexpr int FS_COPYFLAGS_OVERWRITE = 1;
constexpr int FS_COPYFLAGS_RESUME = 2;
constexpr int FS_COPYFLAGS_MOVE = 4;
constexpr int FS_COPYFLAGS_EXISTS_SAMECASE = 8;
constexpr int FS_COPYFLAGS_EXISTS_DIFFERENTCASE = 16;

// Request types.
constexpr int RT_Other = 0;
constexpr int RT_MsgOK = 8;
constexpr int RT_MsgYesNo = 9;
constexpr int RT_MsgOKCancel = 10;

// Status information.
constexpr int FS_STATUS_START = 0;
constexpr int FS_STATUS_END = 1;

constexpr int FS_STATUS_OP_LIST = 1;
constexpr int FS_STATUS_OP_GET_SINGLE = 2;
constexpr int FS_STATUS_OP_GET_MULTI = 3;
constexpr int FS_STATUS_OP_PUT_SINGLE = 4;
constexpr int FS_STATUS_OP_PUT_MULTI = 5;
constexpr int FS_STATUS_OP_RENMOV_SINGLE = 6;
constexpr int FS_STATUS_OP_RENMOV_MULTI = 7;
constexpr int FS_STATUS_OP_DELETE = 8;
constexpr int FS_STATUS_OP_ATTRIB = 9;
constexpr int FS_STATUS_OP_MKDIR = 10;
constexpr int FS_STATUS_OP_EXEC = 11;
constexpr int FS_STATUS_OP_CALCSIZE = 12;
constexpr int FS_STATUS_OP_SEARCH = 13;
constexpr int FS_STATUS_OP_SEARCH_TEXT = 14;

// Custom icons.
constexpr int FS_ICONFLAG_SMALL = 1;
constexpr int FS_ICONFLAG_BACKGROUND = 2;
constexpr int FS_ICON_USEDEFAULT = 0;
constexpr int FS_ICON_EXTRACTED = 1;
constexpr int FS_ICON_EXTRACTED_DESTROY = 2;

// Last-error values the plug-in hands to the host.
constexpr uint32_t ERROR_NO_MORE_FILES_CODE = 18;
constexpr uint32_t ERROR_READ_FAULT_CODE = 30;

constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY_BIT = 0x10;

// Content fields: the columns the host shows for the plug-in's files. Field
// types, as the supported-field query returns them (0: no field by that
// index).
constexpr int ft_nomorefields = 0;
constexpr int ft_numeric_32 = 1;
constexpr int ft_numeric_64 = 2;
constexpr int ft_string = 8;
// A UTF-16 text: only ever a value's type, for a field declared ft_string.
constexpr int ft_stringw = 11;

// What a value query returns besides a field type.
constexpr int ft_delayed = 0;  // slow: ask again on the background thread
constexpr int ft_nosuchfield = -1;
constexpr int ft_fileerror = -2;
constexpr int ft_fieldempty = -3;
constexpr int ft_ondemand = -4;

// Flags of a value query: answer a slow field with ft_delayed.
constexpr int CONTENT_DELAYIFSLOW = 1;

// Sort order of a field: ascending or descending first.
constexpr int SORT_ASCENDING = 1;
constexpr int SORT_DESCENDING = -1;

}  // namespace wfx

// The exported entry points. In the Windows build the DLL exports exactly these
// names (plugin/Kestrova.def); in the Linux build they are ordinary functions of
// the core library, called by the command-line host.
extern "C" {
int FsInit(int pluginNr, wfx::ProgressProcA progress, wfx::LogProcA log, wfx::RequestProcA request);
int FsInitW(int pluginNr, wfx::ProgressProcW progress, wfx::LogProcW log, wfx::RequestProcW request);
void FsSetDefaultParams(wfx::DefaultParams* params);
wfx::Handle FsFindFirstW(wfx::WChar* path, wfx::FindDataW* findData);
int FsFindNextW(wfx::Handle handle, wfx::FindDataW* findData);
int FsFindClose(wfx::Handle handle);
int FsGetFileW(wfx::WChar* remoteName, wfx::WChar* localName, int copyFlags, wfx::RemoteInfo* info);
int FsExecuteFileW(wfx::WindowHandle mainWindow, wfx::WChar* remoteName, wfx::WChar* verb);
void FsStatusInfoW(wfx::WChar* remoteDir, int startEnd, int operation);
int FsExtractCustomIconW(wfx::WChar* remoteName, int extractFlags, wfx::IconHandle* icon);
void FsGetDefRootName(char* defRootName, int maxLen);
wfx::Handle FsFindFirst(char* path, wfx::FindDataA* findData);
int FsFindNext(wfx::Handle handle, wfx::FindDataA* findData);
int FsGetFile(char* remoteName, char* localName, int copyFlags, wfx::RemoteInfo* info);
int FsExecuteFile(wfx::WindowHandle mainWindow, char* remoteName, char* verb);
void FsStatusInfo(char* remoteDir, int startEnd, int operation);
int FsExtractCustomIcon(char* remoteName, int extractFlags, wfx::IconHandle* icon);
// Content fields. `maxlen` is the size of the caller's buffer in bytes; a
// value query writes an int32, an int64 or a zero-terminated text.
int FsContentGetSupportedField(int fieldIndex, char* fieldName, char* units, int maxlen);
int FsContentGetValue(char* fileName, int fieldIndex, int unitIndex, void* fieldValue, int maxlen, int flags);
int FsContentGetValueW(wfx::WChar* fileName, int fieldIndex, int unitIndex, void* fieldValue, int maxlen, int flags);
void FsContentStopGetValue(char* fileName);
void FsContentStopGetValueW(wfx::WChar* fileName);
// The column set shown when the user has chosen none: the fields, headers
// and widths separated by the two characters backslash and n; true when
// written.
int FsContentGetDefaultView(char* viewContents, char* viewHeaders, char* viewWidths, char* viewOptions, int maxlen);
int FsContentGetDefaultViewW(wfx::WChar* viewContents, wfx::WChar* viewHeaders, wfx::WChar* viewWidths,
                             wfx::WChar* viewOptions, int maxlen);
int FsContentGetDefaultSortOrder(int fieldIndex);
int FsContentGetSupportedFieldFlags(int fieldIndex);
}
