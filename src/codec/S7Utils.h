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
    // Fixed-size values at Buffer[Pos], most significant byte first. The caller
    // guarantees that the touched bytes exist; nothing is checked.
    uint8_t GetByte(int32_t Pos, const void* Buffer) const;
    uint16_t GetWord(int32_t Pos, const void* Buffer) const;
    uint32_t GetDWord(int32_t Pos, const void* Buffer) const;
    int32_t GetInteger(int32_t Pos, const void* Buffer) const;
    float GetFloat(int32_t Pos, const void* Buffer) const;

    void SetByte(uint8_t Value, int32_t Pos, void* Buffer) const;
    void SetWord(uint16_t Value, int32_t Pos, void* Buffer) const;
    void SetDWord(uint32_t Value, int32_t Pos, void* Buffer) const;
    void SetInteger(int32_t Value, int32_t Pos, void* Buffer) const;
    void SetFloat(float Value, int32_t Pos, void* Buffer) const;

    // Bit numbers are taken modulo 32; 8 to 31 address no bit of the byte.
    bool GetBit(int32_t Pos, const void* Buffer, uint8_t Bit) const;
    void SetBit(uint8_t Bit, int32_t Pos, void* Buffer) const;
    void ResetBit(uint8_t Bit, int32_t Pos, void* Buffer) const;

    // S7 string (maximum length byte, actual length byte, characters) at
    // Buffer[Pos] inside BufferSize bytes. A string that does not lie wholly
    // inside the buffer, or has an inconsistent header, reads as empty text.
    std::string GetString(int32_t Pos, const void* Buffer, uint16_t BufferSize) const;
    // Writes nothing unless the whole area (MaxLen + 2 bytes) fits the buffer.
    void SetString(const std::string& Text, uint16_t MaxLen, int32_t Pos, void* Buffer,
                   uint16_t BufferSize) const;

    // S5TIME word and three-digit BCD counter word.
    float GetSeconds(int32_t Pos, const void* Buffer) const;
    int32_t GetCounter(int32_t Pos, const void* Buffer) const;
    float S5TimeToSeconds(uint16_t S5Time) const;
    uint16_t SecondsToS5Time(float Seconds) const;
    uint16_t CounterToInt(uint16_t Counter) const;
    uint16_t IntToCounter(uint16_t Value) const;
    uint16_t IntToBCDWord(uint16_t Value) const;
    uint8_t ByteToBCD(uint8_t Value) const;
    uint8_t ByteFromBCD(uint8_t Value) const;

    // Eight-byte PLC date and time. False for a missing record or buffer, a
    // buffer shorter than 8 bytes, or a year outside 1984-2037.
    bool SystemTimeToPLCTime(const TSystemTime* SystemTime, void* Buffer,
                             uint16_t BufferSize) const;
    bool PLCTimeToSystemTime(TSystemTime* SystemTime, const void* Buffer,
                             uint16_t BufferSize) const;
    // Days since 1 January 1990 plus Seconds (not limited to one day).
    void IECDateTimeToSystemTime(uint16_t Days, uint32_t Seconds, TSystemTime* SystemTime) const;
};

// The process-wide instance behind the conversion exports.
TS7Utils& SharedUtils();

}  // namespace corvane
