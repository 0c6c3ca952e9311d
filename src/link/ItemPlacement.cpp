#include "link/ItemPlacement.h"

#include "link/PlexaItem.h"
#include "s7/AreaAddress.h"

namespace corvane {

bool ItemFitsItsArea(const TItemDefinition& definition) {
    int32_t size = 0;
    uint16_t maxLen = 0;
    if (!ItemSizeOfType(definition.Type, definition.Length, size, maxLen)) return false;
    // Bytes and bits (size 1) are never a whole element.
    if (size % AreaElementBytes(definition.Area) != 0) return false;
    return CheckAreaAddress(definition.Area, definition.DbNumber, definition.Start, size, false) ==
           0;
}

}  // namespace corvane
