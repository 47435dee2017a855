#include "ui/fs_gui.h"

#include "platform/resource_text.h"
#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "model/file_system.h"
#include "model/found_folder.h"
#include "model/fs_object.h"
#include "model/recoverability.h"
#include "resources/string_ids.h"
#include "ntfs/ntfs_fs.h"
#include "settings/settings.h"
#include "ui/cluster_map.h"
#include "ui/page_figures.h"
#include "ui/page_system.h"
#include "ui/page_text.h"

namespace {

// Attribute bits the shell is shown of a file: read-only, hidden, system,
// folder and archive.
constexpr uint32_t kShellAttributes = 0x37;

struct CheckBox {
    int id;
    uint16_t mask;
};
constexpr CheckBox kAttributeBoxes[] = {
    {page_ids::kReadOnly, 0x1},
    {page_ids::kArchive, 0x20},
    {page_ids::kHidden, 0x2},
    {page_ids::kSystem, 0x4},
};

}  // namespace

CFsGUI::CFsGUI(std::shared_ptr<IFileSystem> scanner, const WString& name)
    : scanner_(std::move(scanner)), name_(name), system_(&SystemPages()) {}

bool CFsGUI::IsValid() { return scanner_ && scanner_->IsValid(); }
bool CFsGUI::Scan() { return scanner_ && scanner_->Scan(); }

bool CFsGUI::ShowDiskProperties(wfx::WindowHandle parent, const WString& label, char16_t letter) {
    if (!IsValid()) return false;
    std::shared_ptr<FSProperties> volume = scanner_->GetProperties();
    if (volume == nullptr) return false;
    platform::SheetPage page;
    page.templateName = name_ + u"DISK";
    page.init = [this, volume, label, letter](platform::IDialogPage& p) { FillDiskPage(p, *volume, label, letter); };
    // Nothing on the sheet is written back, whichever button closes it.
    return system_->RunPropertySheet(parent, LoadText(ids::kDiskPropertiesCaption), {page});
}

bool CFsGUI::ShowFileProperties(wfx::WindowHandle parent, IFsObject* object) {
    if (!IsValid() || object == nullptr) return false;
    std::shared_ptr<FileProperties> file = scanner_->GetFileProperties(object);
    if (file == nullptr) return false;
    platform::SheetPage general;
    general.templateName = name_ + u"PROPDLGA";
    general.init = [this, object, file](platform::IDialogPage& p) { FillGeneralPage(p, object, *file); };
    // The live files that now hold clusters of an erased file, named below
    // the map; the volume is read for them before the sheet opens. The map
    // object lives as long as the sheet's pages do; its squares' tips name
    // the holder of each cluster.
    auto map = std::make_shared<CClusterMapControl>();
    WString takenBy;
    if (recoverability_ != nullptr && object->IsErased() && !object->IsDirectory()) {
        std::vector<ItemPath> owners;
        if (recoverability_->TakenBy(object, owners)) {
            takenBy = owners.empty() ? LoadText(ids::kTakenByNone)
                                     : pages::TakenByText(owners, LoadText(ids::kTakenByMore));
        }
        std::vector<ItemPath> perCluster;
        if (!owners.empty() && recoverability_->ClusterOwners(object, perCluster)) {
            map->SetOwners(perCluster, LoadText(ids::kTakenByMore));
        }
    }
    platform::SheetPage clusters;
    // A file found by content has a page of its own: where it starts and
    // what it was found as, in place of the file system's entry figures.
    auto* find = dynamic_cast<const found::FoundFileProperties*>(file.get());
    clusters.templateName = find != nullptr ? WString(u"FOUNDPROPDLGB") : name_ + u"PROPDLGB";
    clusters.init = [this, object, file, map, takenBy](platform::IDialogPage& p) {
        IMapSurface* surface = p.BindClusterMap(page_ids::kClusterMap, *map);
        map->SetClusters(static_cast<int32_t>(file->clusters > 0x7FFFFFFFu ? 0x7FFFFFFFu : file->clusters),
                         file->clusterMap);
        if (surface != nullptr) map->UpdateScrollRange(*surface);
        if (auto* found = dynamic_cast<const found::FoundFileProperties*>(file.get())) {
            CFsGUI::FillClustersPage(p, object, *file);
            ShowFigures(p, FoundClusterFigures(*found));
        } else {
            FillClustersPage(p, object, *file);
        }
        if (!takenBy.empty()) p.SetText(page_ids::kTakenBy, takenBy);
    };
    return system_->RunPropertySheet(parent, LoadText(ids::kFilePropertiesCaption), {general, clusters});
}

void CFsGUI::ApplyFatOptions(const CPluginSettings& settings) {
    uint8_t* options = scanner_->GetOptions();
    if (options == nullptr) return;
    options[kOptionSmartRead] = settings.fatSmartRead;
    options[kOptionFileMatch] = settings.fatFileMatch;
    options[kOptionFolderMatch] = settings.fatFolderMatch;
}

void CFsGUI::ShowFigures(platform::IDialogPage& page, const std::vector<PageFigure>& figures) {
    const WString bytes = LoadText(ids::kBytes);
    for (const PageFigure& f : figures) page.SetText(f.id, f.Shown(bytes));
}

void CFsGUI::FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                          char16_t letter) {
    using namespace page_ids;
    PageFigures common = CommonDiskFigures(volume);
    // Bytes per sector and sectors per cluster first, the serial number after
    // the geometry and the label.
    ShowFigures(page, {common[0], common[1]});
    uint64_t cylinders = 0;
    uint32_t mediaType = 0;
    if (system_->DriveGeometry(letter, cylinders, mediaType)) {
        page.SetText(kCylinders, text::Decimal(static_cast<int64_t>(cylinders & 0xFFFFFFFFu)));
        page.SetText(kDiskType, LoadText(pages::DiskTypeTextId(mediaType)));
    }
    page.SetText(kLabel, label);
    ShowFigures(page, {common[2]});
    if (platform::IconHandle icon = system_->DriveIcon(letter)) page.SetIcon(kIcon, icon);
}

void CFsGUI::FillGeneralPage(platform::IDialogPage& page, IFsObject* object, const FileProperties&) {
    using namespace page_ids;
    const WString name = object->GetName();
    const WString folder = object->GetFolderPath();
    page.SetText(kName, name);
    page.SetText(kFolder, folder);
    WString path = folder;
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    path += name;
    WString typeName;
    platform::IconHandle icon = nullptr;
    if (system_->FileType(path, object->GetAttributes() & kShellAttributes, typeName, icon)) {
        page.SetText(kType, typeName);
        if (icon != nullptr) page.SetIcon(kIcon, icon);
    }
    for (const CheckBox& box : kAttributeBoxes) page.SetCheck(box.id, object->HasAttributes(box.mask));
    page.SetText(kStatus, LoadText(object->IsErased() ? ids::kStatusErased : ids::kStatusExists));
    auto date = [this](const pages::CalendarTime& t) { return system_->ShortDate(t.year, t.month, t.day); };
    page.SetText(kCreated, pages::DateText(object->GetCreationTime(), date));
    page.SetText(kModified, pages::DateText(object->GetWriteTime(), date));
    page.SetText(kAccessed, pages::DateText(object->GetAccessTime(), date));
    if (!object->IsDirectory()) page.SetText(kSize, pages::SizeText(object->GetSize(), LoadText(ids::kBytes)));
}

void CFsGUI::FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) {
    using namespace page_ids;
    ShowFigures(page, CommonClusterFigures(*object, file));
    // The legend: the map's two images, from the module's own bitmap.
    if (platform::IconHandle free = system_->LegendIcon(0)) page.SetIcon(kLegendFree, free);
    if (platform::IconHandle used = system_->LegendIcon(1)) page.SetIcon(kLegendUsed, used);
}

CFsFatGUI::CFsFatGUI(IFsMediaAccess* media, IFsOperation* operation)
    : CFsGUI(std::make_shared<CFsFAT>(media, operation), u"FAT") {}

void CFsFatGUI::ApplySettings(const CPluginSettings& settings) { ApplyFatOptions(settings); }

void CFsFatGUI::FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                             char16_t letter) {
    CFsGUI::FillDiskPage(page, volume, label, letter);
    if (auto* fat = dynamic_cast<const FatProperties*>(&volume)) ShowFigures(page, FatDiskFigures(*fat));
}

void CFsFatGUI::FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) {
    CFsGUI::FillClustersPage(page, object, file);
    if (auto* fat = dynamic_cast<const FatFileProperties*>(&file)) ShowFigures(page, FatClusterFigures(*fat));
}

CFsNtfsGUI::CFsNtfsGUI(IFsMediaAccess* media, IFsOperation* operation)
    : CFsGUI(std::make_shared<CFsNtfs>(media, operation), u"NTFS") {}

void CFsNtfsGUI::FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                              char16_t letter) {
    CFsGUI::FillDiskPage(page, volume, label, letter);
    if (auto* ntfs = dynamic_cast<const NtfsProperties*>(&volume)) ShowFigures(page, NtfsDiskFigures(*ntfs));
}

void CFsNtfsGUI::FillGeneralPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) {
    using namespace page_ids;
    CFsGUI::FillGeneralPage(page, object, file);
    page.SetCheck(kCompressed, object->HasAttributes(kAttributeCompressed));
    page.SetCheck(kEncrypted, object->HasAttributes(kAttributeEncrypted));
    WString compressed;
    auto* ntfs = dynamic_cast<const NtfsFileProperties*>(&file);
    if (ntfs != nullptr && NtfsCompressedSize(*object, *ntfs, LoadText(ids::kBytes), compressed)) {
        page.SetText(kCompressedSize, compressed);
    } else {
        page.Hide(kCompressedSizeLabel);
    }
}

void CFsNtfsGUI::FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) {
    CFsGUI::FillClustersPage(page, object, file);
    if (auto* ntfs = dynamic_cast<const NtfsFileProperties*>(&file)) ShowFigures(page, NtfsClusterFigures(*ntfs));
}

CFsExfatGUI::CFsExfatGUI(IFsMediaAccess* media, IFsOperation* operation)
    : CFsGUI(std::make_shared<CFsExFAT>(media, operation), u"EXFAT") {}

void CFsExfatGUI::ApplySettings(const CPluginSettings& settings) { ApplyFatOptions(settings); }

void CFsExfatGUI::FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                               char16_t letter) {
    CFsGUI::FillDiskPage(page, volume, label, letter);
    if (auto* exfat = dynamic_cast<const ExfatProperties*>(&volume)) ShowFigures(page, ExfatDiskFigures(*exfat));
}

void CFsExfatGUI::FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) {
    CFsGUI::FillClustersPage(page, object, file);
    if (auto* exfat = dynamic_cast<const ExfatFileProperties*>(&file)) {
        ShowFigures(page, ExfatClusterFigures(*exfat));
        page.SetCheck(page_ids::kContiguous, exfat->noFatChain);
    }
}
