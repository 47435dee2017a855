// A plain HTTP GET, as the update check makes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct HttpGetRequest {
    std::u16string agent;
    std::u16string server;
    uint16_t port = 80;
    // The object name as sent after the verb (no leading "/" added).
    std::u16string object;
    // Additional header lines, sent with exactly this length.
    std::u16string headers;
    // Always from the server, never from a cache.
    bool reload = true;
    // The body is handed over in pieces of at most this many bytes.
    uint32_t chunkSize = 1024;
};

// Sends the request and hands every piece of the answer's body to `chunk`
// until a read fails or returns nothing, or `chunk` answers false. Direct
// connection, no proxy. False when the request could not be sent (no piece
// was handed over then).
bool HttpGet(const HttpGetRequest& request, const std::function<bool(const char* data, uint32_t size)>& chunk);

}  // namespace platform
