#include "platform/worker.h"

#include <system_error>
#include <thread>

namespace platform {

bool StartDetachedWorker(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] {
            try {
                body();
            } catch (...) {
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// No shell to hand links to.
void ShellOpen(const std::u16string&) {}

}  // namespace platform
