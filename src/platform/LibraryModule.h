#pragma once

#include <string>

namespace corvane::platform {

// The full path of the file that holds this code (the library, or the program
// it was linked into), wherever it was loaded from and whatever its name;
// empty when the system cannot tell.
std::string LibraryModulePath();

}  // namespace corvane::platform
