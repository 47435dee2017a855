#include "ntfs/ntfs_file_reader.h"

#include "model/tree.h"
#include "ntfs/ntfs_attributes.h"
#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_layout.h"

using namespace ntfslayout;

bool CFileAttributeReader::OnAttribute(const NtfsAttribute& attribute) {
    switch (attribute.type) {
        case kTypeStandardInformation:
            OnStandardInformation(attribute);
            break;
        case kTypeAttributeList:
            // An erased file whose attributes spread over several records
            // cannot be judged from its base record: nothing of it is trusted.
            if (file_->IsErased() && !file_->IsDirectory()) file_->SetDamage(100);
            break;
        case kTypeFileName:
            OnFileName(attribute);
            break;
        case kTypeData:
            if (attribute.IsUnnamed()) OnData(attribute);
            break;
        default:
            break;
    }
    return true;
}

void CFileAttributeReader::OnStandardInformation(const NtfsAttribute& attribute) {
    const uint8_t* v = nullptr;
    uint32_t size = 0;
    if (!attribute.ResidentValue(v, size)) return;
    file_->SetTimes(Get64(v, size, kSiCreationTime), Get64(v, size, kSiModificationTime),
                    Get64(v, size, kSiAccessTime));
    const uint32_t fileAttributes = Get32(v, size, kSiFileAttributes);
    uint32_t attributes = file_->GetAttributes() | (fileAttributes & 0xFF) |
                          (fileAttributes & (kFileAttrCompressed | kFileAttrEncrypted));
    file_->SetAttributes(static_cast<uint16_t>(attributes));
}

void CFileAttributeReader::OnFileName(const NtfsAttribute& attribute) {
    const uint8_t* v = nullptr;
    uint32_t size = 0;
    if (!attribute.ResidentValue(v, size)) return;
    if (Get8(v, size, kFnNamespace) == kNamespaceDos) return;
    WString name = ntfsattr::FileName(v, size);
    // A further name that says nothing (empty, or too short for its stated
    // length) would be an entry without a name: it is left out.
    if (name.empty() && !file_->Name().empty()) return;
    CNtfsFsFile* target = file_;
    // A further name of the record: a hard link, listed as an entry of its
    // own in the folder its name names.
    if (!file_->Name().empty()) target = fs_->NewExtraName(*file_);
    // "." is kept as it stands for the linking step, which recognises a
    // former root folder by it; every other name is made safe here.
    if (name == u".") {
        target->SetName(std::move(name));
    } else {
        target->SetName(tree::SafeName(std::move(name)));
    }
    target->SetParentReference(ntfsattr::ParentRecord(v, size), ntfsattr::ParentSequence(v, size));
}

void CFileAttributeReader::OnData(const NtfsAttribute& attribute) {
    if (attribute.nonResident) {
        if (file_->GetSize() == 0) file_->SetSize(attribute.DataSize());
        if (file_->IsErased() && file_->Damage() != 100) {
            scratch_.clear();
            if (attribute.DecodeRuns(scratch_)) file_->SetDamage(fs_->DamageOfRuns(scratch_));
        }
    } else {
        file_->SetSize(attribute.ResidentLength());
        file_->SetDamage(0);
    }
}
