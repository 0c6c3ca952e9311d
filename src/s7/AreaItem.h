#pragma once

#include <cstdint>

namespace corvane {

// One item of a read or write request that carries several items. Area,
// DbNumber, Start, Count and Bits mean what the single-item services take
// (ReadArea, ReadAreaBits, WriteArea, WriteAreaBits); Result is the item's
// own outcome: 0, or the code the PLC gave for it.
struct TAreaItem {
    int32_t Area = 0;
    int32_t DbNumber = 0;
    int32_t Start = 0;
    int32_t Count = 0;
    bool Bits = false;
    void* Buffer = nullptr;        // reads: receives the values; may be null
    const void* Values = nullptr;  // writes: the values
    int32_t Result = 0;
    // The reply gave this item its own answer (Result). A PLC that answers
    // fewer items than the request carried leaves the rest unanswered: they
    // were neither read nor written.
    bool Answered = false;
};

}  // namespace corvane
