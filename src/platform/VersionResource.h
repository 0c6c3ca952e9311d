#pragma once

#include <cstddef>
#include <string>

namespace corvane::platform {

// Reads the string stringName of the first translation in the version
// resource of fileName. When the resource has a root block, its first
// fixedInfoSize bytes (at most the block's length) are copied to fixedInfo;
// otherwise fixedInfo is left untouched. Every failure gives the empty text.
std::string ReadVersionString(const std::string& fileName, const std::string& stringName,
                              void* fixedInfo, size_t fixedInfoSize);

}  // namespace corvane::platform
