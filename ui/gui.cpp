#include "ui/gui.h"

#include "ui/fs_gui.h"

IFsGUI* CFsGuiFactory::CreateGui(uint32_t type, IFsMediaAccess* media, IFsOperation* operation) {
    switch (type) {
        case kFsFat: return new CFsFatGUI(media, operation);
        case kFsNtfs: return new CFsNtfsGUI(media, operation);
        default: return nullptr;
    }
}
