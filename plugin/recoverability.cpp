// The recoverability of whichever scanner a drive has.
#include "model/recoverability.h"

#include "exfat/exfat_fs.h"
#include "exfat/exfat_live.h"
#include "fat/fat_fs.h"
#include "fat/fat_live.h"
#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_live.h"

namespace {

std::unique_ptr<IRecoverability> ScannerRecoverability(IFileSystem* fs, IFsOperation* operation) {
    if (auto* fat = dynamic_cast<CFsFAT*>(fs)) return MakeFatRecoverability(fat, operation);
    if (auto* exfat = dynamic_cast<CFsExFAT*>(fs)) return MakeExfatRecoverability(exfat, operation);
    if (auto* ntfs = dynamic_cast<CFsNtfs*>(fs)) return MakeNtfsRecoverability(ntfs, operation);
    return nullptr;
}

}  // namespace

std::unique_ptr<IRecoverability> MakeRecoverability(IFileSystem* fs, IFsOperation* operation) {
    return WithFoundFiles(ScannerRecoverability(fs, operation), fs);
}
