#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::testing {

// One call of the shell's open function that the hook caught instead.
struct TShellOpen {
    std::string Verb;
    std::string File;
    bool NoParameters;
    bool NoDirectory;
    int ShowCommand;
};

// Puts a recorder in place of ShellExecuteA in module's import table, so the
// links the module opens are observed instead of started. Destroying the hook
// puts the shell's function back.
class TShellOpenHook {
  public:
    explicit TShellOpenHook(HMODULE module);
    ~TShellOpenHook();
    TShellOpenHook(const TShellOpenHook&) = delete;
    TShellOpenHook& operator=(const TShellOpenHook&) = delete;

    bool Installed() const { return FSlot != nullptr; }
    std::vector<TShellOpen> Calls() const;
    void Clear();

  private:
    void** FSlot = nullptr;
    void* FPrevious = nullptr;
};

}  // namespace corvane::testing
