#pragma once

#include <cstdint>
#include <vector>

#include "s7/CpuState.h"

namespace corvane::plcsim {

inline constexpr uint16_t kSzlModuleIdentification = 0x0011;
inline constexpr uint16_t kSzlComponentIdentification = 0x001C;
inline constexpr uint16_t kSzlOperatingMode = 0x0424;
inline constexpr size_t kSzlHeaderSize = 8;  // SZL-ID, index, record length, record count

// The system status lists the simulated CPU answers, each as a whole (index 0):
// module identification, component identification and the operating mode. Fills
// list with the SZL header and the records and returns 0, or returns the error
// word of an unknown SZL-ID (0xD401) or index (0xD402).
uint16_t BuildSzlList(const TCpuState& cpu, uint16_t id, uint16_t index,
                      std::vector<uint8_t>& list);

}  // namespace corvane::plcsim
