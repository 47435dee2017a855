/*
 * Answers the pages' questions to the system by forwarding them to the platform functions. The
 * object has no state of its own, so one instance serves all callers.
 */
#include "ui/page_system.h"

namespace {

class CSystemPages : public IPageSystem {
public:
    bool RunPropertySheet(wfx::WindowHandle parent, const WString& caption,
                          const std::vector<platform::SheetPage>& pages) override {
        return platform::RunPropertySheet(parent, caption, pages);
    }
    bool DriveGeometry(char16_t letter, uint64_t& cylinders, uint32_t& mediaType) override {
        return platform::DriveGeometry(letter, cylinders, mediaType);
    }
    platform::IconHandle DriveIcon(char16_t letter) override {
        platform::IconHandle icon = nullptr;
        // The handle is passed on only when the call succeeds, so a failure reaches the caller as
        // null.
        return platform::DriveShellIcon(letter, false, icon) ? icon : nullptr;
    }
    bool FileType(const WString& path, uint32_t attributes, WString& typeName, platform::IconHandle& icon) override {
        return platform::ShellFileType(path, attributes, typeName, icon);
    }
    WString ShortDate(int year, int month, int day) override { return platform::ShortDateText(year, month, day); }
    platform::IconHandle LegendIcon(int image) override { return platform::ClusterLegendIcon(image); }
};

}  // namespace

IPageSystem& SystemPages() {
    // Built at the first call and kept until the program ends; callers hold a reference and must
    // not delete it.
    static CSystemPages pages;
    return pages;
}
