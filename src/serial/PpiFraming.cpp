/*
 * Builds and checks PPI frames as byte arrays. The checksum is the byte sum cut to eight bits. A
 * poll is assembled in a caller's six-byte array, and a received variable frame is first sized
 * from its four head bytes, then judged whole.
 */
#include "serial/PpiFraming.h"

#include "corvane.h"

namespace corvane {

uint8_t PpiChecksum(const uint8_t* bytes, int32_t count) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

void BuildPpiPoll(uint8_t (&poll)[kPpiPollLength], uint8_t dest, uint8_t source,
                  bool frameCountBit) {
    const uint8_t function = frameCountBit ? kPpiPollFunctionToggled : kPpiPollFunction;
    poll[0] = kPpiPollStart;
    poll[1] = dest;
    poll[2] = source;
    poll[3] = function;
    // The FCS covers DA, SA and FC only, never the start or end byte.
    poll[4] = PpiChecksum(poll + 1, kPpiAddressLength);
    poll[5] = kPpiEnd;
}

int32_t PpiFrameLength(const uint8_t* head) {
    const int32_t le = head[1];
    // Head 68 0A 0A 68 gives 4 + 10 + 2 = 16 bytes.
    if (head[0] != kPpiStart || head[3] != kPpiStart || head[2] != le) return 0;
    if (le < kPpiAddressLength) return 0;
    return kPpiHeadLength + le + kPpiTrailLength;
}

int PpiFrameCheck(const uint8_t* frame, int32_t length) {
    if (length < kPpiHeadLength + kPpiTrailLength) return CV_ERR_SHORT_PACKET;
    if (frame[length - 1] != kPpiEnd) return CV_ERR_END_DELIMITER;
    const int32_t summed = length - kPpiHeadLength - kPpiTrailLength;
    if (PpiChecksum(frame + kPpiHeadLength, summed) != frame[length - 2]) return CV_ERR_CHECKSUM;
    return CV_OK;
}

}  // namespace corvane
