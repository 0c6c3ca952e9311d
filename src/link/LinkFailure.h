#pragma once

#include <cstdint>

#include "s7/FailureCause.h"
#include "util/SystemTime.h"

namespace corvane {

// The last failure of a link: the cause its driver noted (or one told by the
// result code), the result code, when, and how many since OpenLink.
struct TLinkFailure {
    TFailureCause Cause;
    int32_t Code = 0;
    uint32_t Count = 0;
    TSystemTime Time{};
};

}  // namespace corvane
