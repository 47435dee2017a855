// What the properties pages ask of the system besides their own controls:
// the sheet itself, the drive's geometry, shell icons and type names, the
// user's date form and the legend icons. The front objects use the system's
// own answers; tests give their own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "platform/dialogs.h"

class IPageSystem {
public:
    virtual ~IPageSystem() = default;
    virtual bool RunPropertySheet(wfx::WindowHandle parent, const WString& caption,
                                  const std::vector<platform::SheetPage>& pages) = 0;
    virtual bool DriveGeometry(char16_t letter, uint64_t& cylinders, uint32_t& mediaType) = 0;
    // Null when the shell has none; the caller owns it.
    virtual platform::IconHandle DriveIcon(char16_t letter) = 0;
    virtual bool FileType(const WString& path, uint32_t attributes, WString& typeName, platform::IconHandle& icon) = 0;
    virtual WString ShortDate(int year, int month, int day) = 0;
    virtual platform::IconHandle LegendIcon(int image) = 0;
};

// The system's answers.
IPageSystem& SystemPages();
