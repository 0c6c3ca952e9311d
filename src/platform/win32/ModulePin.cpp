#include "platform/ModulePin.h"

#include <windows.h>

#include <atomic>

namespace corvane::platform {

void PinLibraryInMemory() {
    // A DLL cannot wait for its threads while it is being unloaded, so once a
    // worker thread exists the module stays until the process ends.
    static std::atomic<bool> pinned{false};
    if (pinned.exchange(true)) return;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinLibraryInMemory), &self);
}

void CloseLinksAtUnload(void (*)()) {}

}  // namespace corvane::platform
