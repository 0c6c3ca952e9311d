/*
 * Advances the rotation with one pass counter per class; a counter reaching 2 resets and hands the
 * turn to the class above.
 */
#include "link/ScanRotation.h"

namespace corvane {

void TScanRotation::Advance(bool classHasItems) {
    if (!classHasItems) {
        CurrentClass = 0;
        ClassLimit = 1;
        return;
    }
    const uint8_t c = CurrentClass;
    const uint8_t m = ClassLimit;
    ClassCounters[c] = static_cast<uint8_t>(ClassCounters[c] + 1);
    if (c < m) {
        if (ClassCounters[c] >= 2) {
            ClassCounters[c] = 0;
            CurrentClass = static_cast<uint8_t>(c + 1);
        }
    } else if (ClassCounters[m] >= 2) {
        ClassCounters[m] = 0;
        ClassLimit = static_cast<uint8_t>(m + 1);
        CurrentClass = static_cast<uint8_t>(c + 1);
    } else if (ClassCounters[c] != 0) {
        CurrentClass = 0;
        ClassLimit = 1;
    }
}

}  // namespace corvane
