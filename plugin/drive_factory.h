// Makes the drive objects of the plug-in.
#pragma once

#include "model/drive_info.h"

class CDriveInfoFactory : public IDriveInfoFactory {
public:
    IDriveInfo* CreateDriveInfo(char16_t letter, IFsGuiFactory* guiFactory, IFsOperation* operation,
                                CPluginSettings* settings) override;
};
