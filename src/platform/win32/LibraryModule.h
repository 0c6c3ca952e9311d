#pragma once

#include <windows.h>

#include "platform/LibraryModule.h"

namespace corvane::platform {

// The module that holds this code (the library's DLL, or the program it was
// linked into), whose resources the About dialog uses.
HINSTANCE LibraryModule();

}  // namespace corvane::platform
