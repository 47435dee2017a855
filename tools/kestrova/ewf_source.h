// The disk of an EWF image, read through libewf: every read that reaches a
// chunk (32 KiB by default) inflates all of it and checks its checksum, so
// small reads go through the cache of decoded chunks with its second
// thread (chunk_cache.h).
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
