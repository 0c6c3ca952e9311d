/*
 * Finds the module that holds this code, and that module's file path.
 */
#include "platform/win32/LibraryModule.h"

#include <vector>

namespace corvane::platform {

HINSTANCE LibraryModule() {
    HMODULE module = nullptr;
    // The address of a function in this module finds the module that contains it; the reference
    // count is left unchanged, so nothing must be freed, and on failure module stays null.
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&LibraryModule), &module);
    return module;
}

std::string LibraryModulePath() {
    std::vector<char> path(MAX_PATH);
    // A cut-off path comes back with a length equal to the buffer size; the buffer grows 260,
    // 1040, 4160, 16640, and a path cut four times gives an empty string.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length =
            GetModuleFileNameA(LibraryModule(), path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) return std::string(path.data(), length);
        path.resize(path.size() * 4);  // the path was cut; try a longer buffer
    }
    return std::string();
}

}  // namespace corvane::platform
