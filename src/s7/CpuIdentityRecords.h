#pragma once

#include <cstdint>

#include "corvane.h"
#include "s7/SzlListParts.h"

namespace corvane {

// The CPU's identity as callers get it (the public record).
using TCpuIdentity = CvCpuIdentity;

// The system status lists every S7 CPU answers, each read at index 0.
constexpr uint16_t kSzlModuleIdentification = 0x0011;
constexpr uint16_t kSzlComponentIdentification = 0x001C;
constexpr uint16_t kSzlOperatingMode = 0x0424;

// Fill identity from a complete list of their kind; fields whose record the
// list lacks are left as they are. 0, or CV_ERR_NO_DATA for records shorter
// than the list's format.
int TakeModuleIdentification(const TSzlList& list, TCpuIdentity& identity);
int TakeComponentIdentification(const TSzlList& list, TCpuIdentity& identity);
// The operating mode (a CvCpuMode) from the first record of the list. 0, or
// CV_ERR_NO_DATA for a list without a record that holds the mode.
int TakeCpuMode(const TSzlList& list, int32_t& mode);

}  // namespace corvane
