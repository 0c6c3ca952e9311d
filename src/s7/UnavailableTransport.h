#pragma once

#include "s7/PlexaBase.h"

namespace corvane {

// Fills the hooks of a driver whose transport this build does not carry yet:
// every connection attempt fails (1000), so a link of that kind stays offline
// instead of misbehaving; a disconnect only clears the connected flag.
void UseUnavailableTransport(TPlexaBase& driver);

// Cuts a text argument to what a driver keeps (null is the empty text).
std::string KeptText(const char* text, size_t most);

}  // namespace corvane
