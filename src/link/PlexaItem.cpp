/*
 * Gives the value size in bytes of each item type, and the clamped capacity of string and block
 * items.
 */
#include "link/PlexaItem.h"

#include <algorithm>

namespace corvane {

bool ItemSizeOfType(int32_t type, uint16_t length, int32_t& size, uint16_t& maxLen) {
    // Fixed-size types report maxLen 0.
    maxLen = 0;
    switch (type) {
        case CV_TYPE_BYTE:
        case CV_TYPE_CHAR:
        case CV_TYPE_BIT:
            size = 1;
            return true;
        case CV_TYPE_WORD:
        case CV_TYPE_INT:
        case CV_TYPE_S5TIME:
        case CV_TYPE_COUNTER:
            size = 2;
            return true;
        case CV_TYPE_DWORD:
        case CV_TYPE_DINT:
        case CV_TYPE_REAL:
            size = 4;
            return true;
        case CV_TYPE_STRING:
            // A length of 0 becomes 1 (size 3); 2000 becomes 1022 (size 1024).
            maxLen = std::clamp<uint16_t>(length, 1, kMaxStringLength);
            size = maxLen + 2;
            return true;
        case CV_TYPE_BLOCK:
            maxLen = std::clamp<uint16_t>(length, 1, kMaxBlockLength);
            size = maxLen;
            return true;
        // An unknown type leaves size as the caller passed it.
        default:
            return false;
    }
}

}  // namespace corvane
