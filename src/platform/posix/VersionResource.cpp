#include "platform/VersionResource.h"

namespace corvane::platform {

// Files here carry no version resource.
std::string ReadVersionString(const std::string& fileName, const std::string& stringName,
                              void* fixedInfo, size_t fixedInfoSize) {
    return std::string();
}

}  // namespace corvane::platform
