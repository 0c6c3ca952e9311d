#pragma once

#include <cstdint>
#include <string>

#include "util/SystemTime.h"

namespace corvane {

// Conversions between PLC data formats (big-endian values, bits, S7 strings,
// S5TIME, BCD counters and bytes, PLC date and time) and host values.
// Stateless: any number of threads may use any instance at the same time.
class TS7Utils {
  public:
    // Fixed-size values at buffer[pos], most significant byte first. The caller
    // guarantees that the touched bytes exist; nothing is checked.
    uint8_t GetByte(int32_t pos, const void* buffer) const;
    uint16_t GetWord(int32_t pos, const void* buffer) const;
    uint32_t GetDWord(int32_t pos, const void* buffer) const;
    int32_t GetInteger(int32_t pos, const void* buffer) const;
    float GetFloat(int32_t pos, const void* buffer) const;

    void SetByte(uint8_t value, int32_t pos, void* buffer) const;
    void SetWord(uint16_t value, int32_t pos, void* buffer) const;
    void SetDWord(uint32_t value, int32_t pos, void* buffer) const;
    void SetInteger(int32_t value, int32_t pos, void* buffer) const;
    void SetFloat(float value, int32_t pos, void* buffer) const;

    // Bit numbers are taken modulo 32; 8 to 31 address no bit of the byte.
    bool GetBit(int32_t pos, const void* buffer, uint8_t bit) const;
    void SetBit(uint8_t bit, int32_t pos, void* buffer) const;
    void ResetBit(uint8_t bit, int32_t pos, void* buffer) const;

    // S7 string (maximum length byte, actual length byte, characters) at
    // buffer[pos] inside bufferSize bytes. A string that does not lie wholly
    // inside the buffer, or has an inconsistent header, reads as empty text.
    std::string GetString(int32_t pos, const void* buffer, uint16_t bufferSize) const;
    // Writes nothing unless the whole area (maxLen + 2 bytes) fits the buffer.
    void SetString(const std::string& text, uint16_t maxLen, int32_t pos, void* buffer,
                   uint16_t bufferSize) const;

    // S5TIME word and three-digit BCD counter word.
    float GetSeconds(int32_t pos, const void* buffer) const;
    int32_t GetCounter(int32_t pos, const void* buffer) const;
    float S5TimeToSeconds(uint16_t s5Time) const;
    uint16_t SecondsToS5Time(float seconds) const;
    uint16_t CounterToInt(uint16_t counter) const;
    uint16_t IntToCounter(uint16_t value) const;
    uint16_t IntToBCDWord(uint16_t value) const;
    uint8_t ByteToBCD(uint8_t value) const;
    uint8_t ByteFromBCD(uint8_t value) const;

    // Eight-byte PLC date and time. False for a missing record or buffer, a
    // buffer shorter than 8 bytes, or a year outside 1984-2037.
    bool SystemTimeToPLCTime(const TSystemTime* systemTime, void* buffer,
                             uint16_t bufferSize) const;
    bool PLCTimeToSystemTime(TSystemTime* systemTime, const void* buffer,
                             uint16_t bufferSize) const;
    // 1 January 1990 plus days and seconds (seconds not limited to one day).
    void IECDateTimeToSystemTime(uint16_t days, uint32_t seconds, TSystemTime* systemTime) const;
};

// The process-wide instance behind the conversion exports.
TS7Utils& SharedUtils();

}  // namespace corvane
