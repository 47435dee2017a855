// Fuzzes the FAT scanner over a volume image in memory: the boot sector, the
// allocation table and every folder come from the input. A scan, a walk of the
// whole tree with its unique names, the properties of every object and a read
// of every file's content must end without a fault, whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fat/fat_fs.h"
#include "fuzz_support.h"
#include "plugin/operation.h"

namespace {

void Visit(CFsFAT& fs) {
    fuzzing::VisitTree(fs, fs.GetRoot(), 0, [&](IFsObject* file) { fuzzing::ReadSmallFile(fs, file); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (4u << 20)) return 0;
    fuzzing::InputMedia media(data, size, u"F:");
    CFsOperation operation;
    CFsFAT fs(&media, &operation);
    if (!fs.IsValid() || !fs.Scan()) return 0;
    Visit(fs);
    fs.FindByPath(u"F:\\a\\b\\c");
    return 0;
}
