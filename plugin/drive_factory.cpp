/*
 * Makes a fresh CDriveInfo on each call and keeps no pointer to it, leaving its release to the
 * caller.
 */
#include "plugin/drive_factory.h"

#include "plugin/drive.h"

IDriveInfo* CDriveInfoFactory::CreateDriveInfo(char16_t letter, IFsGuiFactory* guiFactory, IFsOperation* operation,
                                               CPluginSettings* settings) {
    return new CDriveInfo(letter, guiFactory, operation, settings);
}
