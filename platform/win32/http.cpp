#include "platform/http.h"

#include "platform/win32/win32.h"

#include <wininet.h>

#include <vector>

namespace platform {
namespace {

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) InternetCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

}  // namespace

bool HttpGet(const HttpGetRequest& request, const std::function<bool(const char* data, uint32_t size)>& chunk) {
    InternetHandle root(InternetOpenW(win32::W(request.agent), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!root) return false;
    InternetHandle connection(InternetConnectW(root.get(), win32::W(request.server), request.port, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return false;
    InternetHandle http(HttpOpenRequestW(connection.get(), L"GET", win32::W(request.object), nullptr, nullptr,
                                         nullptr, request.reload ? INTERNET_FLAG_RELOAD : 0, 0));
    if (!http) return false;
    std::u16string headers = request.headers;
    if (!HttpSendRequestW(http.get(), reinterpret_cast<LPCWSTR>(headers.data()), static_cast<DWORD>(headers.size()),
                          nullptr, 0)) {
        return false;
    }
    std::vector<char> buffer(request.chunkSize > 0 ? request.chunkSize : 1);
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(http.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read) || read == 0) break;
        if (!chunk(buffer.data(), read)) break;
    }
    return true;
}

}  // namespace platform
