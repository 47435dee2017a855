/*
 * Picks out of single MFT record attributes what the callers keep: names, the volume label and
 * version, run lists, sizes and resident bytes. Each reader is handed one attribute per
 * OnAttribute call, takes the types it knows, ignores the others and returns true either way.
 * Results gather in the reader's own fields or in the caller's NtfsDataInfo, so they are complete
 * only once the record's last attribute has been handed over.
 */
#include "ntfs/ntfs_attributes.h"

#include "ntfs/ntfs_layout.h"

using namespace ntfslayout;

namespace ntfsattr {

WString FileName(const uint8_t* value, uint32_t size) {
    if (Get8(value, size, kFnNamespace) == kNamespaceDos) return WString();
    const uint32_t length = Get8(value, size, kFnNameLength);
    // The size test must come first, as the unsigned subtraction would wrap on a shorter value.
    // The length counts 16-bit units: 9 bytes after the fixed part hold 4, so a stated length of 5
    // gives an empty name.
    if (size < kFnName || (size - kFnName) / 2 < length) return WString();
    WString name(length, u'\0');
    for (uint32_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(Get16(value, size, kFnName + 2 * i));
    return name;
}

uint32_t ParentRecord(const uint8_t* value, uint32_t size) { return Get32(value, size, kFnParentReference); }

uint16_t ParentSequence(const uint8_t* value, uint32_t size) {
    return static_cast<uint16_t>(Get16(value, size, kFnParentSequence));
}

}  // namespace ntfsattr

bool CVolumeAttributeReader::OnAttribute(const NtfsAttribute& attribute) {
    const uint8_t* value = nullptr;
    uint32_t size = 0;
    if (!attribute.ResidentValue(value, size)) return true;
    switch (attribute.type) {
        case kTypeFileName:
            fileName = ntfsattr::FileName(value, size);
            break;
        case kTypeVolumeName: {
            // Two bytes make one character and an odd last byte is dropped: 7 bytes give 3
            // characters.
            label.assign(size / 2, u'\0');
            for (uint32_t i = 0; i < size / 2; ++i) label[i] = static_cast<char16_t>(Get16(value, size, 2 * i));
            break;
        }
        case kTypeVolumeInformation:
            majorVersion = static_cast<uint8_t>(Get8(value, size, kViMajorVersion));
            minorVersion = static_cast<uint8_t>(Get8(value, size, kViMinorVersion));
            break;
        default:
            break;
    }
    return true;
}

bool CBitmapAttributeReader::OnAttribute(const NtfsAttribute& attribute) {
    if (attribute.type == kTypeFileName) {
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        if (attribute.ResidentValue(value, size)) fileName = ntfsattr::FileName(value, size);
    } else if (ntfsattr::IsUnnamedData(attribute)) {
        if (attribute.nonResident) {
            dataSize = attribute.DataSize();
            attribute.DecodeRuns(runs);
        } else {
            // Resident data lies in the record itself and has no clusters, so runs is left
            // untouched.
            dataSize = attribute.ResidentLength();
        }
    }
    return true;
}

bool CReadDataAttributeReader::OnAttribute(const NtfsAttribute& attribute) {
    if (!ntfsattr::IsUnnamedData(attribute)) return true;
    info_.resident = !attribute.nonResident;
    if (info_.resident) {
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        if (attribute.ResidentValue(value, size)) {
            info_.residentBytes.assign(value, value + size);
        } else {
            info_.residentBytes.clear();
        }
    } else {
        info_.compressionUnit = attribute.CompressionUnit();
        info_.compressed = (attribute.flags & kAttrFlagCompressed) != 0;
        // The attribute header has a compressed size field only when the unit is not 0. Sparse
        // data may have a unit too, hence the separate flag above.
        if (info_.compressionUnit != 0) info_.compressedSize = attribute.CompressedSize();
        attribute.DecodeRuns(info_.runs);
    }
    info_.found = true;
    return true;
}
