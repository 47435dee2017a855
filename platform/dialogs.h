// The plug-in's own windows: modal property sheets whose pages come from
// dialog templates of the current resource source, and the few shell and
// device queries that their pages show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/wfx.h"
#include "platform/resources.h"

class IMapControl;
class IMapSurface;

namespace platform {

// What the code that fills a page can do with the page's controls, by id.
class IDialogPage {
public:
    virtual ~IDialogPage() = default;
    virtual void SetText(int id, const std::u16string& text) = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    // Puts the icon into an icon static; the page destroys it when it closes.
    virtual void SetIcon(int id, IconHandle icon) = 0;
    virtual void Hide(int id) = 0;
    // Binds control `id` (of the "CLUSTERMAP" class) to `map` until the
    // control is destroyed, and returns the control's surface; null when the
    // page has no such control.
    virtual IMapSurface* BindClusterMap(int id, IMapControl& map) = 0;
};

struct SheetPage {
    // Name of the page's dialog template; its caption is the tab text.
    std::u16string templateName;
    // Fills the page when its window is made.
    std::function<void(IDialogPage&)> init;
};

// Shows a modal property sheet with OK and Cancel over `parent`. A page whose
// template the resource source lacks is left out. False when nothing was
// shown (no page could be made, or the system refused the sheet).
bool RunPropertySheet(wfx::WindowHandle parent, const std::u16string& caption, const std::vector<SheetPage>& pages);

// The drive's geometry as the disk driver reports it (the raw volume opened
// read-only): its cylinder count and media type. False when the volume cannot
// be opened or the request fails.
bool DriveGeometry(char16_t letter, uint64_t& cylinders, uint32_t& mediaType);

// The shell's type name and icon for a path, judged by its name and the
// attribute bits alone (the disk is not touched). The caller owns the icon.
bool ShellFileType(const std::u16string& path, uint32_t attributes, std::u16string& typeName, IconHandle& icon);

// A calendar date in the user's short date form; empty on failure.
std::u16string ShortDateText(int year, int month, int day);

// Icon of image 0 or 1 of the module's "CLUSTERS" bitmap (the legend of the
// cluster map). The caller owns it; null on failure.
IconHandle ClusterLegendIcon(int image);

}  // namespace platform
