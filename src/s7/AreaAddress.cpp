/*
 * Classifies S7 areas, given either as a CV_AREA_* index or a raw area code, by element size and
 * by whether they are contiguous, and checks that a requested range fits the fields of one S7ANY
 * item.
 */
#include "s7/AreaAddress.h"

#include "corvane.h"
#include "s7/PlexaFrame.h"

namespace corvane {

namespace {

constexpr int32_t kMaxAreaCode = 0xFF;
constexpr int32_t kMaxDbNumber = 0xFFFF;
constexpr int64_t kAddressFieldRange = int64_t{1} << 24;  // the item's 24-bit address
constexpr int64_t kBitsPerByte = 8;

}  // namespace

bool IsTimerOrCounter(int32_t area) {
    return area == CV_AREA_COUNTERS || area == CV_AREA_TIMERS || IsTimerOrCounterArea(area);
}

int32_t AreaElementBytes(int32_t area) {
    return IsTimerOrCounter(area) || IsAnalogArea200(area) ? 2 : 1;
}

bool ReadableAcrossGaps(int32_t area) {
    switch (area) {
        case CV_AREA_INPUTS:
        case CV_AREA_OUTPUTS:
        case CV_AREA_FLAGS:
        case CV_AREA_DB:
        case kAreaInputs:
        case kAreaOutputs:
        case kAreaFlags:
        case kAreaDataBlock:
            return true;
        default:
            return false;
    }
}

int32_t CheckAreaAddress(int32_t area, int32_t dbNumber, int32_t start, int64_t bytes,
                         bool bitAddress) {
    if (area < 0 || area > kMaxAreaCode) return CV_ITEM_ADDRESS_OUT_OF_RANGE;
    // The block number is checked for every area, not only for data blocks.
    if (dbNumber < 0 || dbNumber > kMaxDbNumber) return CV_ITEM_ADDRESS_OUT_OF_RANGE;
    if (start < 0 || bytes < 0) return CV_ITEM_ADDRESS_OUT_OF_RANGE;
    // The last unit addressed must still have an address of its own in the field.
    int64_t end = int64_t{start} + bytes;
    if (!bitAddress) {
        if (IsTimerOrCounter(area)) {
            // Timers and counters: 5 bytes from element 10 are (5+1)/2 = 3 elements, so end is 13.
            end = int64_t{start} + (bytes + 1) / 2;  // element numbers
        } else {
            // Byte areas: 20 bytes from byte 100 end at bit 960; the largest byte end that passes
            // is 2^21.
            end *= kBitsPerByte;  // byte addresses travel as bit addresses
        }
    }
    return end <= kAddressFieldRange ? CV_OK : CV_ITEM_ADDRESS_OUT_OF_RANGE;
}

}  // namespace corvane
