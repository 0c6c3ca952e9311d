/*
 * Plain data of one item as AddItem receives it: every field defaults to zero or null, and the two
 * texts are held only as pointers.
 */
#pragma once

#include <cstdint>

namespace corvane {

// What AddItem registers.
struct TItemDefinition {
    uint32_t Id = 0;
    int32_t Area = 0;
    int32_t DbNumber = 0;
    int32_t Start = 0;
    uint8_t Bit = 0;
    const char* FirstText = nullptr;
    int32_t Type = 0;
    uint16_t Length = 0;
    int32_t Mode = 0;
    uint8_t ScanClass = 0;
    int16_t Page = 0;
    uint16_t RefreshMs = 0;
    const char* SecondText = nullptr;
};

}  // namespace corvane
