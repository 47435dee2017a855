// The host reads our find-data and parameter records with the system's own
// layouts: check that ours match them field for field.
#include <windows.h>

#include <cstddef>

#include "base/wfx.h"

#define SAME_OFFSET(ours, theirs, field) \
    static_assert(offsetof(ours, field) == offsetof(theirs, field), #field " of " #ours " is misplaced")

static_assert(sizeof(wfx::FindDataW) == sizeof(WIN32_FIND_DATAW), "Unicode find-data record size");
static_assert(sizeof(wfx::FindDataA) == sizeof(WIN32_FIND_DATAA), "ANSI find-data record size");
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, dwFileAttributes);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, ftCreationTime);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, ftLastAccessTime);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, ftLastWriteTime);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, nFileSizeHigh);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, nFileSizeLow);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, cFileName);
SAME_OFFSET(wfx::FindDataW, WIN32_FIND_DATAW, cAlternateFileName);
SAME_OFFSET(wfx::FindDataA, WIN32_FIND_DATAA, cFileName);
SAME_OFFSET(wfx::FindDataA, WIN32_FIND_DATAA, cAlternateFileName);
static_assert(sizeof(wfx::FileTime) == sizeof(FILETIME), "file time size");
static_assert(sizeof(wchar_t) == sizeof(wfx::WChar), "UTF-16 units");
