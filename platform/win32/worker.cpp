#include "platform/worker.h"

#include "platform/win32/win32.h"

#include <shellapi.h>

#include <memory>

namespace platform {
namespace {

struct WorkerStart {
    std::function<void()> body;
    HMODULE module;
};

DWORD WINAPI WorkerProc(LPVOID parameter) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
    HMODULE module = start->module;
    try {
        start->body();
    } catch (...) {
        // Nothing may leave a worker; a failed check simply says nothing.
    }
    start.reset();
    // The reference taken for this worker is given back in the same call
    // that ends the thread, so no code of the module runs after it.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

bool StartDetachedWorker(std::function<void()> body) {
    // A reference of our own to the module: the host may unload the plug-in
    // while the worker still waits for the network.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerProc),
                            &module)) {
        return false;
    }
    auto* start = new WorkerStart{std::move(body), module};
    HANDLE thread = CreateThread(nullptr, 0, WorkerProc, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

void ShellOpen(const std::u16string& link) {
    ShellExecuteW(nullptr, L"open", win32::W(link), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace platform
