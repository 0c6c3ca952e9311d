/*
 * Asks dladdr which loaded file contains this function's own address; gives empty when unknown.
 */
#include "platform/LibraryModule.h"

#include <dlfcn.h>

namespace corvane::platform {

std::string LibraryModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryModulePath), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

}  // namespace corvane::platform
