// Without WinINet there is no update request: the check always reads an
// empty answer and reports that it failed.
#include "platform/http.h"

namespace platform {

bool HttpGet(const HttpGetRequest&, const std::function<bool(const char*, uint32_t)>&) { return false; }

}  // namespace platform
