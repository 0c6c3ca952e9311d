#include "platform/ModulePin.h"

namespace corvane::platform {

namespace {

// Its destructor runs when the shared library is unloaded (dlclose) or at
// exit, and may wait for the worker threads to end.
struct TUnloadHook {
    void (*CloseAll)() = nullptr;
    ~TUnloadHook() {
        if (CloseAll != nullptr) CloseAll();
    }
};

TUnloadHook& Hook() {
    static TUnloadHook hook;
    return hook;
}

}  // namespace

void PinLibraryInMemory() {}

void CloseLinksAtUnload(void (*closeAll)()) {
    Hook().CloseAll = closeAll;
}

}  // namespace corvane::platform
