// Fuzzes the exFAT scanner over a volume image in memory: the boot region and
// its backup, the FAT, the allocation bitmap, the up-case table and every
// folder come from the input. A scan, a walk of the whole tree with its
// unique names, the properties of every object and a read of every file's
// content in both recovery modes must end without a fault, whatever the
// bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "fuzz_support.h"
#include "plugin/operation.h"

namespace {

// Every file is read in both recovery modes.
void Visit(CFsExFAT& fs) {
    fuzzing::VisitTree(fs, fs.GetRoot(), 0, [&](IFsObject* file) {
        for (uint8_t smart : {0, 1}) {
            fs.GetOptions()[kOptionSmartRead] = smart;
            fuzzing::ReadSmallFile(fs, file);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (4u << 20)) return 0;
    fuzzing::InputMedia media(data, size, u"E:");
    CFsOperation operation;
    CFsExFAT fs(&media, &operation);
    if (!fs.IsValid()) return 0;
    fs.GetProperties();
    if (!fs.Scan()) return 0;
    Visit(fs);
    fs.FindByPath(u"E:\\a\\b\\c");
    return 0;
}
