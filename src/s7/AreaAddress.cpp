#include "s7/AreaAddress.h"

#include "s7/ErrorText.h"
#include "s7/PlexaFrame.h"

namespace corvane {

namespace {

constexpr int32_t kMaxAreaCode = 0xFF;
constexpr int32_t kMaxDbNumber = 0xFFFF;
constexpr int64_t kAddressFieldRange = int64_t{1} << 24;  // the item's 24-bit address
constexpr int64_t kBitsPerByte = 8;

bool IsElementArea(int32_t area) {
    return area == kAreaIndexCounters || area == kAreaIndexTimers || IsTimerOrCounterArea(area);
}

}  // namespace

int32_t AreaElementBytes(int32_t area) {
    return IsElementArea(area) || IsAnalogArea200(area) ? 2 : 1;
}

int32_t CheckAreaAddress(int32_t area, int32_t dbNumber, int32_t start, int64_t bytes,
                         bool bitAddress) {
    if (area < 0 || area > kMaxAreaCode) return kItemAddressOutOfRange;
    if (dbNumber < 0 || dbNumber > kMaxDbNumber) return kItemAddressOutOfRange;
    if (start < 0 || bytes < 0) return kItemAddressOutOfRange;
    // The last unit addressed must still have an address of its own in the field.
    int64_t end = int64_t{start} + bytes;
    if (!bitAddress) {
        if (IsElementArea(area)) {
            end = int64_t{start} + (bytes + 1) / 2;  // element numbers
        } else {
            end *= kBitsPerByte;  // byte addresses travel as bit addresses
        }
    }
    return end <= kAddressFieldRange ? kResultOk : kItemAddressOutOfRange;
}

}  // namespace corvane
