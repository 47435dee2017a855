#include "recovery/recovery.h"

#include "base/wfx.h"
#include "model/drive_info.h"

int CRecovery::Recover(const WString& remoteName, const WString& localName, IDriveInfo* drive) {
    if (remoteName.empty() || localName.empty() || drive == nullptr) return wfx::FS_FILE_NOTFOUND;
    return drive->Recover(remoteName, localName);
}
