#pragma once

// The services the driver targets run after their connection, one picked by
// two bits of the input each: a read, a bit write, a clock read (userdata) and
// a masked word write (a read and a write in one call).
#include <cstdint>

#include "corvane.h"
#include "s7/PlexaBase.h"

namespace corvane::fuzzing {

inline void RunDriverService(corvane::TPlexaBase& driver, int choice) {
    uint8_t values[64] = {};
    switch (choice) {
        case 0:
            driver.ReadArea(CV_AREA_DB, 1, 0, sizeof(values), values);
            break;
        case 1:
            driver.WriteAreaBits(CV_AREA_FLAGS, 0, 3, 1, values);
            break;
        case 2: {
            corvane::TSystemTime time{};
            driver.ReadClock(&time);
            break;
        }
        default:
            driver.ModifyWord(CV_AREA_DB, 2, 4, CV_MASK_OR, 0x0101);
            break;
    }
}

}  // namespace corvane::fuzzing
