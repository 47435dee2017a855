// The exported entry points. Each Unicode entry forwards to one operation of
// the plug-in object; each ANSI entry converts its texts, calls its Unicode
// twin and converts text results back. No exception leaves an entry point.
#include <cstring>
#include <mutex>
#include <string>

#include "plugin/iterators.h"
#include "platform/text.h"
#include "plugin/plugin.h"
#include "plugin/bridge.h"
#include "plugin/content_fields.h"
#include "plugin/module.h"
#include "base/wfx.h"
#include "platform/resources.h"
#include "platform/system.h"

namespace {

// A null text from the host becomes an empty string, since building a string from a null pointer
// is undefined.
WString FromWide(const wfx::WChar* text) { return text == nullptr ? WString() : WString(text); }

// FsFindFirstW returns InvalidHandle() on failure, so both that value and null must be kept away
// from the casts to IFsObjectIterator.
bool IsSearchHandle(wfx::Handle handle) { return handle != nullptr && handle != wfx::InvalidHandle(); }

bool VerbIs(const WString& verb, const char16_t* expected) { return platform::EqualsNoCase(verb, expected); }

using RequestGuard = std::lock_guard<std::recursive_mutex>;

// Copies `text` with its zero into a buffer of `size` units; false (and an
// empty buffer) when it does not fit.
template <class Char>
bool CopyWhole(const std::basic_string<Char>& text, Char* out, int size) {
    // With no room even for the terminating zero, nothing is written.
    if (out == nullptr || size <= 0) return false;
    // size() does not count the zero, so a text of 10 units needs a buffer of at least 11; an
    // equal size is already too small.
    if (text.size() >= static_cast<size_t>(size)) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(Char));
    return true;
}

// The four texts of a view, each into its buffer of `size` units: all of
// them (1) or, when one does not fit, none (0, every buffer emptied).
template <class Char>
int CopyView(const std::basic_string<Char>& contents, const std::basic_string<Char>& headers,
             const std::basic_string<Char>& widths, const std::basic_string<Char>& options, Char* contentsOut,
             Char* headersOut, Char* widthsOut, Char* optionsOut, int size) {
    const std::basic_string<Char>* texts[] = {&contents, &headers, &widths, &options};
    Char* outs[] = {contentsOut, headersOut, widthsOut, optionsOut};
    bool whole = true;
    // All four texts are measured before the first one is copied; a check made during copying
    // could leave the host with contents but no matching headers. The null and size tests come
    // first, so a negative size never reaches the unsigned cast.
    for (int i = 0; i < 4; ++i) {
        whole = whole && outs[i] != nullptr && size > 0 && texts[i]->size() < static_cast<size_t>(size);
    }
    for (int i = 0; i < 4; ++i) {
        if (whole) {
            CopyWhole(*texts[i], outs[i], size);
        } else if (outs[i] != nullptr && size > 0) {
            outs[i][0] = 0;
        }
    }
    return whole ? 1 : 0;
}

// ASCII texts (the view) to the ANSI character set unchanged.
std::string Narrow(const WString& text) { return std::string(text.begin(), text.end()); }

}  // namespace

extern "C" {

// Stores the ANSI callbacks and clears the flag that tells which pair the host supplied. FsInitW
// fills the other pair and sets the flag, so whichever of the two runs last decides it. The log
// callback is not kept.
int FsInit(int pluginNr, wfx::ProgressProcA progress, wfx::LogProcA, wfx::RequestProcA request) {
    HostCallbacks& callbacks = ModuleCallbacks();
    callbacks.pluginNumber = pluginNr;
    callbacks.progressA = progress;
    callbacks.requestA = request;
    callbacks.unicode = false;
    return 0;
}

int FsInitW(int pluginNr, wfx::ProgressProcW progress, wfx::LogProcW, wfx::RequestProcW request) {
    HostCallbacks& callbacks = ModuleCallbacks();
    callbacks.pluginNumber = pluginNr;
    callbacks.progressW = progress;
    callbacks.requestW = request;
    callbacks.unicode = true;
    return 0;
}

// The adapter is built on the same HostCallbacks that FsInit or FsInitW fills, so this step
// connects the plug-in object to the host.
void FsSetDefaultParams(wfx::DefaultParams* params) {
    try {
        RequestGuard guard(ModuleRequestLock());
        ModuleAdapter().SetDefaultParams(params);
        ModulePlugin().SetAdapter(&ModuleAdapter());
    } catch (...) {
    }
}

// The handle given to the host is the iterator itself, already advanced past the entry written
// here. The host holds it until FsFindClose deletes it. On failure the result is InvalidHandle()
// and the reason is in the last error code.
wfx::Handle FsFindFirstW(wfx::WChar* path, wfx::FindDataW* findData) {
    try {
        RequestGuard guard(ModuleRequestLock());
        if (findData == nullptr) {
            platform::SetLastErrorCode(wfx::ERROR_READ_FAULT_CODE);
            return wfx::InvalidHandle();
        }
        // Iterators need not fill every field: CFsDriveIterator sets only the attributes, the
        // write time and the name, so the rest must be zero beforehand.
        std::memset(findData, 0, sizeof(*findData));
        uint32_t errorCode = 0;
        IFsObjectIterator* iterator = ModulePlugin().FindFirst(FromWide(path), errorCode);
        if (iterator == nullptr) {
            platform::SetLastErrorCode(errorCode);
            return wfx::InvalidHandle();
        }
        if (iterator->Next(*findData)) return iterator;
        // For an empty listing the host gets no handle to close, so the iterator is freed here and
        // the last error code reports that there are no entries.
        delete iterator;
        platform::SetLastErrorCode(wfx::ERROR_NO_MORE_FILES_CODE);
    } catch (...) {
        platform::SetLastErrorCode(wfx::ERROR_READ_FAULT_CODE);
    }
    return wfx::InvalidHandle();
}

// Zero stands for the end of the listing as well as for a bad handle, a null buffer or an
// exception. The lock is needed because moving on reads the drive's tree.
int FsFindNextW(wfx::Handle handle, wfx::FindDataW* findData) {
    try {
        RequestGuard guard(ModuleRequestLock());
        if (!IsSearchHandle(handle) || findData == nullptr) return 0;
        return static_cast<IFsObjectIterator*>(handle)->Next(*findData) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int FsFindClose(wfx::Handle handle) {
    if (!IsSearchHandle(handle)) return 0;
    RequestGuard guard(ModuleRequestLock());
    // The virtual destructor of IFsObjectIterator lets one delete serve both drive and folder
    // listings, whether the ANSI or the Unicode entry began them.
    delete static_cast<IFsObjectIterator*>(handle);
    return 0;
}

int FsGetFileW(wfx::WChar* remoteName, wfx::WChar* localName, int copyFlags, wfx::RemoteInfo*) {
    try {
        RequestGuard guard(ModuleRequestLock());
        return ModulePlugin().GetFile(FromWide(remoteName), FromWide(localName), copyFlags);
    } catch (...) {
        return wfx::FS_FILE_READERROR;
    }
}

// Verbs are compared without regard to case. Any verb other than these two, and any exception,
// ends in FS_EXEC_ERROR.
int FsExecuteFileW(wfx::WindowHandle mainWindow, wfx::WChar* remoteName, wfx::WChar* verb) {
    try {
        RequestGuard guard(ModuleRequestLock());
        WString verbText = FromWide(verb);
        // The host's own buffer is passed instead of a copy, so that the name can be rewritten in
        // place; FsExecuteFile reads the new name back from it.
        if (VerbIs(verbText, u"open")) return ModulePlugin().ExecuteOpen(mainWindow, remoteName);
        if (VerbIs(verbText, u"properties")) return ModulePlugin().ExecuteProperties(mainWindow, FromWide(remoteName));
    } catch (...) {
    }
    return wfx::FS_EXEC_ERROR;
}

void FsStatusInfoW(wfx::WChar* remoteDir, int startEnd, int operation) {
    try {
        RequestGuard guard(ModuleRequestLock());
        // Every value other than FS_STATUS_START counts as the end of an operation.
        if (startEnd == wfx::FS_STATUS_START) {
            ModulePlugin().StatusStart(FromWide(remoteDir), operation);
        } else {
            ModulePlugin().StatusEnd(FromWide(remoteDir), operation);
        }
    } catch (...) {
    }
}

int FsExtractCustomIconW(wfx::WChar* remoteName, int extractFlags, wfx::IconHandle* icon) {
    try {
        RequestGuard guard(ModuleRequestLock());
        if (remoteName == nullptr) return wfx::FS_ICON_USEDEFAULT;
        wfx::IconHandle found = nullptr;
        int result = ModulePlugin().ExtractCustomIcon(FromWide(remoteName), extractFlags, found);
        if (icon != nullptr) {
            *icon = found;
        } else if (result == wfx::FS_ICON_EXTRACTED_DESTROY) {
            // Without a place to store the icon the host could never destroy it, so it is
            // destroyed here, and the result changes so that the host does not expect one.
            platform::DestroyIcon(found);
            result = wfx::FS_ICON_USEDEFAULT;
        }
        return result;
    } catch (...) {
        return wfx::FS_ICON_USEDEFAULT;
    }
}

void FsGetDefRootName(char* defRootName, int maxLen) {
    try {
        if (defRootName == nullptr || maxLen <= 0) return;
        // One byte of the host's buffer is held back for the terminating zero.
        bridge::ToAnsi(ModulePlugin().GetDefRootName(), defRootName, static_cast<size_t>(maxLen - 1));
    } catch (...) {
    }
}

// Runs the Unicode twin on a local entry and converts that back only on success, so a failed
// search leaves findData as it was. The handle passes through unchanged, and the twin takes the
// lock and sets the error code.
wfx::Handle FsFindFirst(char* path, wfx::FindDataA* findData) {
    try {
        if (findData == nullptr) {
            platform::SetLastErrorCode(wfx::ERROR_READ_FAULT_CODE);
            return wfx::InvalidHandle();
        }
        std::u16string widePath = bridge::FromAnsi(path, bridge::kPathLimit);
        wfx::FindDataW wide;
        std::memset(&wide, 0, sizeof(wide));
        wfx::Handle handle = FsFindFirstW(widePath.data(), &wide);
        if (handle != wfx::InvalidHandle()) bridge::FindDataToAnsi(wide, *findData);
        return handle;
    } catch (...) {
        platform::SetLastErrorCode(wfx::ERROR_READ_FAULT_CODE);
        return wfx::InvalidHandle();
    }
}

int FsFindNext(wfx::Handle handle, wfx::FindDataA* findData) {
    try {
        if (findData == nullptr) return 0;
        wfx::FindDataW wide;
        std::memset(&wide, 0, sizeof(wide));
        // The host's entry is widened first so that fields the iterator does not write keep their
        // values through the conversion back, just as they do when FsFindNextW is called directly.
        bridge::FindDataToWide(*findData, wide);
        if (!FsFindNextW(handle, &wide)) return 0;
        bridge::FindDataToAnsi(wide, *findData);
        return 1;
    } catch (...) {
        return 0;
    }
}

int FsGetFile(char* remoteName, char* localName, int copyFlags, wfx::RemoteInfo* info) {
    try {
        // The converted texts live in local strings because the Unicode twin takes writable
        // pointers; they last until the twin returns.
        std::u16string remote = bridge::FromAnsi(remoteName, bridge::kPathLimit);
        std::u16string local = bridge::FromAnsi(localName, bridge::kPathLimit);
        return FsGetFileW(remote.data(), local.data(), copyFlags, info);
    } catch (...) {
        return wfx::FS_FILE_READERROR;
    }
}

int FsExecuteFile(wfx::WindowHandle mainWindow, char* remoteName, char* verb) {
    try {
        std::u16string wideVerb = bridge::FromAnsi(verb, bridge::kVerbLimit);
        // The Unicode entry may rewrite the name in place, only ever shorter.
        std::u16string wideRemote = bridge::FromAnsi(remoteName, bridge::kPathLimit);
        int result = FsExecuteFileW(mainWindow, wideRemote.data(), wideVerb.data());
        // Only FS_EXEC_SYMLINK means the name was rewritten for the host to follow, so for other
        // results the host's buffer stays untouched.
        if (result == wfx::FS_EXEC_SYMLINK && remoteName != nullptr) {
            // c_str() makes the conversion stop at the zero written by the rewrite; the string
            // object still has its old, longer length.
            bridge::ToAnsi(wideRemote.c_str(), remoteName, 259);
        }
        return result;
    } catch (...) {
        return wfx::FS_EXEC_ERROR;
    }
}

void FsStatusInfo(char* remoteDir, int startEnd, int operation) {
    try {
        std::u16string dir = bridge::FromAnsi(remoteDir, bridge::kPathLimit);
        FsStatusInfoW(dir.data(), startEnd, operation);
    } catch (...) {
    }
}

int FsExtractCustomIcon(char* remoteName, int extractFlags, wfx::IconHandle* icon) {
    try {
        // Null has to be caught before the conversion, because the pointer handed to the twin
        // comes from a string and is never null there.
        if (remoteName == nullptr) return wfx::FS_ICON_USEDEFAULT;
        std::u16string name = bridge::FromAnsi(remoteName, bridge::kPathLimit);
        return FsExtractCustomIconW(name.data(), extractFlags, icon);
    } catch (...) {
        return wfx::FS_ICON_USEDEFAULT;
    }
}

// Takes no request lock: the fields come from a static function, called without any drive or path.
// The host counts fieldIndex upwards until it gets ft_nomorefields.
int FsContentGetSupportedField(int fieldIndex, char* fieldName, char* units, int maxlen) {
    try {
        std::string name;
        int type = CContentFields::SupportedField(fieldIndex, name);
        if (type == wfx::ft_nomorefields) return type;
        // A name that does not fit ends the list instead of reaching the host cut short.
        if (!CopyWhole(name, fieldName, maxlen)) return wfx::ft_nomorefields;
        CopyWhole(std::string(), units, maxlen);
        return type;
    } catch (...) {
        return wfx::ft_nomorefields;
    }
}

// The unit index is ignored. maxlen counts bytes, not characters, also for wide texts;
// FsContentGetValue passes its buffer size accordingly.
int FsContentGetValueW(wfx::WChar* fileName, int fieldIndex, int, void* fieldValue, int maxlen, int flags) {
    try {
        if (fileName == nullptr) return wfx::ft_fileerror;
        // A slow field asked for at once is answered without waiting for the
        // lock that a running slow value holds.
        if (CContentFields::IsSlow(fieldIndex) && (flags & wfx::CONTENT_DELAYIFSLOW) != 0) return wfx::ft_delayed;
        RequestGuard guard(ModuleRequestLock());
        return ModuleContentFields().Value(FromWide(fileName), fieldIndex, fieldValue, maxlen, flags);
    } catch (...) {
        return wfx::ft_fileerror;
    }
}

int FsContentGetValue(char* fileName, int fieldIndex, int unitIndex, void* fieldValue, int maxlen, int flags) {
    try {
        if (fileName == nullptr || fieldValue == nullptr || maxlen <= 0) return wfx::ft_fileerror;
        std::u16string name = bridge::FromAnsi(fileName, bridge::kPathLimit);
        // A wide text takes two bytes per unit, so the buffer is sized in units: a maxlen of 100
        // gives 101 units, passed on as 202 bytes.
        std::u16string text(static_cast<size_t>(maxlen) + 1, u'\0');
        int result = FsContentGetValueW(name.data(), fieldIndex, unitIndex, text.data(),
                                        static_cast<int>(text.size() * sizeof(char16_t)), flags);
        if (result == wfx::ft_numeric_32 || result == wfx::ft_numeric_64) {
            const size_t size = result == wfx::ft_numeric_32 ? 4 : 8;
            // The local buffer is larger than the host's, so a number may fit the one and not the
            // other: a maxlen of 4 gives 10 bytes here, enough for a 64-bit value that would
            // overrun fieldValue.
            if (static_cast<size_t>(maxlen) < size) return wfx::ft_fileerror;
            std::memcpy(fieldValue, text.data(), size);
        } else if (result == wfx::ft_stringw) {
            bridge::ToAnsi(text.c_str(), static_cast<char*>(fieldValue), static_cast<size_t>(maxlen - 1));
            // The type code must match what was written, which is now an ANSI text. Results other
            // than the numeric and wide text ones are returned with fieldValue untouched.
            result = wfx::ft_string;
        }
        return result;
    } catch (...) {
        return wfx::ft_fileerror;
    }
}

// Must not take the request lock: the running value request holds it for its whole length, so
// waiting here would mean waiting for the very request that is to stop.
void FsContentStopGetValueW(wfx::WChar* fileName) {
    try {
        ModuleContentFields().Stop(FromWide(fileName));
    } catch (...) {
    }
}

void FsContentStopGetValue(char* fileName) {
    try {
        ModuleContentFields().Stop(bridge::FromAnsi(fileName, bridge::kPathLimit));
    } catch (...) {
    }
}

int FsContentGetDefaultViewW(wfx::WChar* viewContents, wfx::WChar* viewHeaders, wfx::WChar* viewWidths,
                             wfx::WChar* viewOptions, int maxlen) {
    try {
        const CContentFields::View view = CContentFields::DefaultView();
        return CopyView(view.contents, view.headers, view.widths, view.options, viewContents, viewHeaders,
                        viewWidths, viewOptions, maxlen);
    } catch (...) {
        return 0;
    }
}

int FsContentGetDefaultView(char* viewContents, char* viewHeaders, char* viewWidths, char* viewOptions, int maxlen) {
    try {
        const CContentFields::View view = CContentFields::DefaultView();
        // The headers go through the character set conversion, unlike the other three texts, which
        // are plain ASCII and can be narrowed unit by unit.
        std::string headers(1024, '\0');
        bridge::ToAnsi(view.headers, &headers[0], headers.size() - 1);
        // Cuts the string to its real length. Left at 1024, its padding would count as text, and
        // CopyView would refuse a 500-byte buffer even for a 40-character header.
        headers.resize(std::strlen(headers.c_str()));
        return CopyView(Narrow(view.contents), headers, Narrow(view.widths), Narrow(view.options), viewContents,
                        viewHeaders, viewWidths, viewOptions, maxlen);
    } catch (...) {
        return 0;
    }
}

// Every field starts out ascending, whatever its index.
int FsContentGetDefaultSortOrder(int) { return wfx::SORT_ASCENDING; }

// No field is editable, nor stands in for the size, date or attributes.
int FsContentGetSupportedFieldFlags(int) { return 0; }

}  // extern "C"
