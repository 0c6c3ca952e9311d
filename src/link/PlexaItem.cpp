#include "link/PlexaItem.h"

#include <algorithm>

namespace corvane {

bool ItemSizeOfType(int32_t type, uint16_t length, int32_t& size, uint16_t& maxLen) {
    maxLen = 0;
    switch (type) {
        case 1:
        case 2:
        case kItemTypeBit:
            size = 1;
            return true;
        case 3:
        case 4:
        case 8:
        case 9:
            size = 2;
            return true;
        case 5:
        case 6:
        case 7:
            size = 4;
            return true;
        case kItemTypeString:
            maxLen = std::clamp<uint16_t>(length, 1, kMaxStringLength);
            size = maxLen + 2;
            return true;
        case kItemTypeBlock:
            maxLen = std::clamp<uint16_t>(length, 1, kMaxBlockLength);
            size = maxLen;
            return true;
        default:
            return false;
    }
}

}  // namespace corvane
