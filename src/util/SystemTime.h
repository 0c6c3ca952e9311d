#pragma once

#include "corvane.h"

namespace corvane {

// The Windows SYSTEMTIME layout, shared with callers through the public header
// (the platform layer uses CvSystemTime itself).
using TSystemTime = CvSystemTime;

}  // namespace corvane
