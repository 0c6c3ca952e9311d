/*
 * Swaps a loaded module's import slot for ShellExecuteA with RecordShellOpen. The recorder appends
 * each call to one process-wide list under a mutex and reports success without opening anything.
 * The constructor finds the slot by walking the module's import descriptors for shell32.dll and
 * keeps the old pointer; the destructor writes that pointer back. Calls and Clear work on the same
 * global list, so every hook in the process shares one record.
 */
#include "ShellOpenHook.h"

#include <cstring>
#include <mutex>

namespace corvane::testing {

namespace {

std::mutex callsLock;
std::vector<TShellOpen> calls;

HINSTANCE WINAPI RecordShellOpen(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                                 LPCSTR directory, INT showCommand) {
    std::lock_guard<std::mutex> guard(callsLock);
    calls.push_back({verb ? verb : "", file ? file : "", parameters == nullptr,
                     directory == nullptr, showCommand});
    // ShellExecuteA treats results above 32 as success, and 42 is one.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // "success" to the caller
}

template <typename T>
T* At(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

bool IsShell32(const char* name) {
    return _stricmp(name, "shell32.dll") == 0;
}

// The import address slot through which module calls shell32's ShellExecuteA.
void** FindShellExecuteSlot(HMODULE module) {
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
    auto* nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return nullptr;
    // The descriptor array ends with an entry whose Name is 0.
    for (auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (!IsShell32(At<char>(module, entry->Name))) continue;
        // The name table and the bound slot table run in step, so the slot at the matching name's
        // index is the one to replace.
        auto* names = At<IMAGE_THUNK_DATA>(module, entry->OriginalFirstThunk);
        auto* slots = At<IMAGE_THUNK_DATA>(module, entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // Imports by ordinal carry no name to compare, so they are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), "ShellExecuteA") == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void WriteSlot(void** slot, void* value) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    // The page's earlier protection is put back after the write.
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace

TShellOpenHook::TShellOpenHook(HMODULE module) {
    if (module == nullptr) return;
    FSlot = FindShellExecuteSlot(module);
    // With no slot found, FSlot stays null: Installed reports false and the destructor writes
    // nothing.
    if (FSlot == nullptr) return;
    FPrevious = *FSlot;
    WriteSlot(FSlot, reinterpret_cast<void*>(&RecordShellOpen));
}

TShellOpenHook::~TShellOpenHook() {
    if (FSlot != nullptr) WriteSlot(FSlot, FPrevious);
}

std::vector<TShellOpen> TShellOpenHook::Calls() const {
    std::lock_guard<std::mutex> guard(callsLock);
    return calls;
}

void TShellOpenHook::Clear() {
    std::lock_guard<std::mutex> guard(callsLock);
    calls.clear();
}

}  // namespace corvane::testing
