#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// Cuts a text argument to what a driver keeps (null is the empty text).
std::string KeptText(const char* text, size_t most);

}  // namespace corvane
