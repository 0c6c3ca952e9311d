#pragma once

#include <windows.h>

#include <array>
#include <string>

namespace corvane::testing {

// What the version record of a file says, read here with the system's calls.
struct TFileVersion {
    std::string Text;                 // "FileVersion" of the first translation
    std::array<unsigned, 4> Fixed{};  // the fixed block's file version numbers
};

TFileVersion ReadFileVersion(const std::string& path);

// The path of a loaded module's file.
std::string ModulePath(HMODULE module);

// True when both cursors have the same hot spot and the same mask and colour bits.
bool SameCursorPicture(HCURSOR a, HCURSOR b);

// The cursor the window system shows now.
HCURSOR CurrentCursor();

}  // namespace corvane::testing
