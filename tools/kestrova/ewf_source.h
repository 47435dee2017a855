// The disk of an EWF image, read through libewf.
//
// The library stores the disk in chunks (32 KiB by default), each one
// compressed and checksummed on its own, so every read that reaches a new
// chunk first inflates all of it. A listing reads a folder and then the
// first sectors of its erased files, a few hundred kilobytes further on, in
// no particular order: on a compressed image that is one inflated chunk per
// small read. To take that work off the reading thread, small reads go
// through a cache of inflated chunks, and once a command has read enough
// of them, a second thread with its own handle on the same files inflates
// the chunks that the scanner announces it reads next, or else those that
// follow the last one read. A read that would wait for the second thread
// inflates the next announced chunk itself meanwhile, so that both cores
// inflate while one is behind. Large reads (a recovery, a folder of many
// clusters) go straight to the library, which reads them in order anyway.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <libewf.h>

#include "platform/posix/image_file.h"

namespace cli {

// Takes over `handle`, opened for reading on the segment files `names`.
std::shared_ptr<platform::posix::ImageSource> MakeEwfSource(libewf_handle_t* handle, std::vector<std::string> names);

}  // namespace cli
