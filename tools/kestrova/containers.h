// Disk images held in containers: EWF (E01, segmented), VHD and VHDX, VMDK,
// QCOW and images split into numbered pieces. Each is recognised by what it
// holds (split pieces by their names, the only thing that marks them), opened
// with the container's own library and attached under the name the user gave,
// so that the partition tables and volumes below read it as a plain image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/image_file.h"

namespace cli {

// What `info` shows of a container above the volume.
struct ContainerFacts {
    struct Field {
        std::string key;    // JSON key
        std::string label;  // text label
        std::string value;
    };
    std::string format;  // "EWF", "VHD", "VHDX", "VMDK", "QCOW2", "split raw"
    std::string detail;  // "EnCase 6, 2 segment files", "dynamic", ...
    uint64_t mediaSize = 0;
    // The files that make up the container, the named one first.
    std::vector<std::string> files;
    // Further facts in the order shown: EWF's acquisition record.
    std::vector<Field> fields;
};

enum class ContainerProbe {
    Plain,      // no container: a raw image or a device
    Opened,     // a container, opened
    Failed,     // a container that cannot be read; `error` says why
};

// Looks at the regular file `path`; when it is a container, opens it,
// fills `facts` and hands back the source that reads its disk.
ContainerProbe OpenContainer(const std::string& path, std::shared_ptr<platform::posix::ImageSource>& source,
                             ContainerFacts& facts, std::string& error);

// The pieces of a split image whose first piece is `path` ("disk.001" ->
// "disk.002", ...; "disk.aa" -> "disk.ab", ...). The name of the piece that
// would follow `name`; empty when `name` is not a piece's name.
std::string NextPieceName(const std::string& name);
// For a piece other than the first ("disk.002", "disk.ab"): the first
// piece's name; empty otherwise.
std::string FirstPieceName(const std::string& name);

}  // namespace cli
