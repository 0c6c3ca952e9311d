#pragma once

#include <cstdint>

namespace corvane {

// Whether an area (CV_AREA_* or raw S7 area code) addresses its elements by
// number rather than by byte: timers and counters.
bool IsTimerOrCounter(int32_t area);

// Bytes of one element of an area (index 0..5 or raw S7 area code): two for
// timers, counters and the S7-200 analog words, one for everything else.
int32_t AreaElementBytes(int32_t area);

// Whether every byte between two readable addresses of the area is readable
// too: the process images of inputs, outputs and flags, and data blocks (a
// block that holds a later byte holds the ones before it). Peripheral and
// other raw areas may have holes.
bool ReadableAcrossGaps(int32_t area);

// Whether `bytes` bytes from `start` can be addressed by one S7ANY item
// without any field being cut: an area index or code of one byte, a data
// block number of 16 bits, and a 24-bit address (a bit address for byte
// areas, so their byte addresses stay below 2^21; the element number for
// timers and counters). With bitAddress, start and bytes count bits.
// 0, or CV_ITEM_ADDRESS_OUT_OF_RANGE.
int32_t CheckAreaAddress(int32_t area, int32_t dbNumber, int32_t start, int64_t bytes,
                         bool bitAddress);

}  // namespace corvane
