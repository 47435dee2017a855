/*
 * Reads an image as a whole disk and settles which partition a command works on.
 * SplitPartitionSuffix takes a partition number off the operand, ReadDiskLayout reads the table
 * and probes the partitions for volumes, and ChoosePartition picks one from that layout.
 * Partitions and volumes are two lists that share an index, and the choice is handed back as that
 * index, not as the partition's number.
 */
#include "tools/kestrova/disk.h"

#include "base/text.h"
#include "platform/drives.h"
#include "platform/posix/image_file.h"
#include "media/volume_probe.h"

namespace cli {
namespace {

using media::Partition;
using media::TableKind;

// Names listed in one error line at most; a table of a hundred entries
// still gives a line that fits a terminal.
constexpr size_t kMaxNamed = 16;
// Partitions whose volume is identified at most. A real disk has far fewer;
// a hostile GPT may hold thousands of entries that all point at volumes
// whose identification reads a long chain of clusters.
constexpr size_t kMaxIdentified = 256;

// Eighteen items give sixteen names and " and 2 more".
std::string NumberList(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size() && i < kMaxNamed; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > kMaxNamed) out += " and " + std::to_string(items.size() - kMaxNamed) + " more";
    return out;
}

// Gives, for example, 2 (NTFS, "Data"); without a recognised volume the table's type name takes
// the place of the file system.
std::string Described(const Partition& p, const PartitionVolume& v) {
    std::string out = std::to_string(p.number) + " (";
    out += v.recognised ? v.fileSystem : p.typeName;
    if (!v.label.empty()) out += ", \"" + v.label + "\"";
    return out + ")";
}

}  // namespace

bool SplitPartitionSuffix(const std::string& operand, std::string& image, uint32_t& number) {
    size_t at = operand.rfind('@');
    if (at == std::string::npos || at == 0) return false;
    std::string digits = operand.substr(at + 1);
    // At most four digits keeps the number within 9999 and std::stoul from throwing on overflow.
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    number = static_cast<uint32_t>(std::stoul(digits));
    // Numbers start at 1, since 0 tells ChoosePartition that none was asked for.
    if (number == 0) return false;
    image = operand.substr(0, at);
    return true;
}

bool IsScannable(const PartitionVolume& volume) {
    return volume.recognised &&
           (volume.fileSystem == "FAT" || volume.fileSystem == "FAT32" || volume.fileSystem == "exFAT" ||
            volume.fileSystem == "NTFS");
}

bool ReadDiskLayout(const std::string& image, DiskLayout& layout, std::string& error) {
    platform::posix::ImageFile disk;
    uint32_t openError = 0;
    if (!disk.Open(image, openError)) {
        error = image + ": cannot be opened";
        return false;
    }
    uint64_t bytes = 0;
    if (!disk.TotalSize(bytes)) {
        error = image + ": its size cannot be found";
        return false;
    }
    layout.deviceSectorSize = disk.DeviceSectorSize();
    std::string reason;
    if (!media::ReadPartitionTable(disk, bytes, layout.deviceSectorSize, layout.table, reason)) {
        error = image + ": " + reason;
        return false;
    }
    // Sized before the loop so that partitions that are skipped, unreadable or past the limit keep
    // an empty entry and the indexes still match; ChoosePartition relies on this.
    layout.volumes.assign(layout.table.partitions.size(), PartitionVolume());
    for (size_t i = 0; i < layout.table.partitions.size(); ++i) {
        if (i == kMaxIdentified) {
            layout.table.notes.push_back("Only the first " + std::to_string(kMaxIdentified) +
                                         " partitions are identified; the volumes of the others are not looked for.");
            break;
        }
        const Partition& p = layout.table.partitions[i];
        // An extended partition only holds other partitions, and below 512 bytes there is not even
        // one sector to identify.
        if (p.container || p.length < 512) continue;
        platform::posix::ImageFile part;
        // A partition that cannot be opened or identified does not fail the disk; its entry just
        // stays unrecognised.
        if (!part.Open(image, openError)) continue;
        part.SetWindow(p.offset, p.length);
        platform::VolumeInformation info;
        if (!media::ProbeVolume(part, info)) continue;
        PartitionVolume& v = layout.volumes[i];
        v.recognised = true;
        v.fileSystem = text::ToUtf8(info.fileSystem);
        v.label = text::ToUtf8(info.label);
    }
    return true;
}

bool ChoosePartition(const std::string& image, const DiskLayout& layout, uint32_t wanted, size_t& index,
                     std::string& error) {
    const auto& parts = layout.table.partitions;
    if (wanted != 0) {
        for (size_t i = 0; i < parts.size(); ++i) {
            const Partition& p = parts[i];
            if (p.number != wanted) continue;
            if (p.container) {
                std::vector<std::string> logical;
                for (const Partition& q : parts) {
                    // Logical partitions are numbered from 5, since 1 to 4 belong to the four
                    // entries of the MBR.
                    if (q.number >= 5) logical.push_back(std::to_string(q.number));
                }
                error = image + ": partition " + std::to_string(wanted) + " is an extended partition" +
                        (logical.empty() ? std::string(" with no logical partitions")
                                         : "; its logical partitions are " + NumberList(logical));
                return false;
            }
            if (p.length == 0) {
                error = image + ": partition " + std::to_string(wanted) + " begins beyond the end of the disk";
                return false;
            }
            // A partition asked for by number is taken whatever it holds: its volume is not looked
            // at, so one that is unrecognised or past the first 256 can still be chosen.
            index = i;
            return true;
        }
        std::vector<std::string> numbers;
        for (const Partition& p : parts) numbers.push_back(std::to_string(p.number));
        error = image + ": there is no partition " + std::to_string(wanted) +
                (numbers.empty() ? std::string("; the partition table is empty")
                                 : "; the disk has partitions " + NumberList(numbers));
        return false;
    }
    std::vector<size_t> candidates;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Partitions past the identification limit have empty entries and so never become
        // candidates.
        if (IsScannable(layout.volumes[i])) candidates.push_back(i);
    }
    if (candidates.size() == 1) {
        index = candidates[0];
        return true;
    }
    std::vector<std::string> named;
    // With nothing to choose, the message lists the partitions and what was found in them, so that
    // the user sees why.
    if (candidates.empty()) {
        for (size_t i = 0; i < parts.size(); ++i) named.push_back(Described(parts[i], layout.volumes[i]));
        error = image + ": no partition holds a FAT, exFAT or NTFS volume" +
                (named.empty() ? std::string(" (the partition table is empty)") : " (partitions: " + NumberList(named) + ")");
        return false;
    }
    for (size_t i : candidates) named.push_back(Described(parts[i], layout.volumes[i]));
    // With more than 256 partitions the count covers only those looked at, and the text says so:
    // "2 of the first 256 partitions".
    const std::string among =
        parts.size() > kMaxIdentified ? " of the first " + std::to_string(kMaxIdentified) + " partitions" : " partitions";
    error = image + ": " + std::to_string(candidates.size()) + among + " hold FAT, exFAT or NTFS volumes: " +
            NumberList(named) + "; choose one with " + image + "@N or --partition N";
    return false;
}

}  // namespace cli
