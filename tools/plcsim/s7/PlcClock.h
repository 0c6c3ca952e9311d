#pragma once

#include <cstdint>

namespace corvane::plcsim {

// A civil date and time as a PLC keeps it (no time zone).
struct TPlcClock {
    int Year = 2000;  // 1990..2089, the range of the 8-byte BCD date-and-time
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;

    bool Valid() const;
    int Weekday() const;  // 1 = Sunday .. 7 = Saturday

    int64_t ToEpochMs() const;  // milliseconds since 1970-01-01 00:00
    static TPlcClock FromEpochMs(int64_t ms);

    // 8-byte BCD date-and-time: yy mm dd hh mi ss, ms/10, (ms%10)<<4 | weekday.
    void ToBcd(uint8_t out[8]) const;
    static bool FromBcd(const uint8_t in[8], TPlcClock& out);  // false for bad digits or fields
};

}  // namespace corvane::plcsim
