#pragma once

#include <windows.h>

#include <string>

namespace corvane {

// The module that holds this code (the library's DLL, or the program it was
// linked into), whose resources the About dialog uses.
HINSTANCE LibraryModule();

// The full path of that module's file; empty when the system cannot tell.
std::string LibraryModulePath();

}  // namespace corvane
