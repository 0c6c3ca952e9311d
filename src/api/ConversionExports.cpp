// The conversion exports: thin forwards to the process-wide TS7Utils.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/ExportGuard.h"
#include "codec/S7Utils.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::SharedUtils;

namespace {

// The caller's text of TextLen bytes (TextLen < 0: up to its terminating zero;
// null: empty). Bytes beyond Limit could never be stored, so they are not read.
std::string ExportText(const char* Text, int32_t TextLen, size_t Limit) {
    // A null Text gives an empty string whatever TextLen says.
    if (Text == nullptr) return std::string();
    // With a negative TextLen the scan for the zero stops at Limit, so an unterminated Text is
    // read no further than Limit bytes.
    size_t length = 0;
    // A non-negative TextLen is taken as a byte count, zeros included, and is cut to Limit:
    // TextLen 300 with Limit 254 reads 254 bytes.
    if (TextLen >= 0) {
        length = std::min(static_cast<size_t>(TextLen), Limit);
    } else {
        while (length < Limit && Text[length] != '\0') ++length;
    }
    return std::string(Text, length);
}

}  // namespace

extern "C" {

// Like each plain getter and setter in this file, this forwards with no Guarded wrapper and no
// check of Buffer or Pos; TS7Utils reads bytes big-endian, so 12 34 at Pos gives GetWord 0x1234.
CV_API CvU8 CV_CALL GetByte(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetByte(Pos, Buffer);
}

CV_API CvU16 CV_CALL GetWord(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetWord(Pos, Buffer);
}

CV_API uint32_t CV_CALL GetDWord(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetDWord(Pos, Buffer);
}

CV_API int32_t CV_CALL GetInteger(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetInteger(Pos, Buffer);
}

CV_API float CV_CALL GetFloat(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetFloat(Pos, Buffer);
}

CV_API CvBool CV_CALL GetBit(int32_t Pos, const void* Buffer, uint8_t Bit) {
    // The bool becomes 1 or 0; bit numbers that are 8 or more after masking to 0-31 read as 0.
    return SharedUtils().GetBit(Pos, Buffer, Bit) ? 1 : 0;
}

CV_API void CV_CALL GetString(char* Text, int32_t TextSize, int32_t Pos, const void* Buffer,
                              uint16_t BufferSize) {
    // A null Text or a non-positive TextSize writes nothing, not even a terminator.
    if (Text == nullptr || TextSize <= 0) return;
    const size_t size = static_cast<size_t>(TextSize);
    // Zero-filled before the read, so a failed or empty read leaves an empty string: 'AB' into
    // TextSize 4 leaves A B 0 0, while 'ABCD' fills all four bytes with no zero.
    std::memset(Text, 0, size);
    Guarded([&] {
        const std::string text = SharedUtils().GetString(Pos, Buffer, BufferSize);
        // The terminator is already in place when it fits; the characters never overrun.
        std::memcpy(Text, text.data(), std::min(text.size(), size));
    });
}

CV_API void CV_CALL SetByte(uint8_t Value, int32_t Pos, void* Buffer) {
    SharedUtils().SetByte(Value, Pos, Buffer);
}

CV_API void CV_CALL SetWord(uint16_t Value, int32_t Pos, void* Buffer) {
    SharedUtils().SetWord(Value, Pos, Buffer);
}

CV_API void CV_CALL SetDWord(uint32_t Value, int32_t Pos, void* Buffer) {
    SharedUtils().SetDWord(Value, Pos, Buffer);
}

CV_API void CV_CALL SetInteger(int32_t Value, int32_t Pos, void* Buffer) {
    SharedUtils().SetInteger(Value, Pos, Buffer);
}

CV_API void CV_CALL SetFloat(float Value, int32_t Pos, void* Buffer) {
    SharedUtils().SetFloat(Value, Pos, Buffer);
}

CV_API void CV_CALL SetBit(uint8_t Bit, int32_t Pos, void* Buffer) {
    SharedUtils().SetBit(Bit, Pos, Buffer);
}

CV_API void CV_CALL ResetBit(uint8_t Bit, int32_t Pos, void* Buffer) {
    SharedUtils().ResetBit(Bit, Pos, Buffer);
}

CV_API void CV_CALL SetString(const char* Text, int32_t TextLen, uint16_t MaxLen, int32_t Pos,
                              void* Buffer, uint16_t BufferSize) {
    Guarded([&] {
        // Text is read only up to MaxLen bytes, since SetString stores at most MaxLen characters;
        // an exception while building the string ends the call with the buffer untouched.
        SharedUtils().SetString(ExportText(Text, TextLen, MaxLen), MaxLen, Pos, Buffer, BufferSize);
    });
}

CV_API float CV_CALL GetSeconds(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetSeconds(Pos, Buffer);
}

CV_API int32_t CV_CALL GetCounter(int32_t Pos, const void* Buffer) {
    return SharedUtils().GetCounter(Pos, Buffer);
}

CV_API float CV_CALL S5TimeToSeconds(uint16_t S5Time) {
    return SharedUtils().S5TimeToSeconds(S5Time);
}

CV_API CvU16 CV_CALL SecondsToS5Time(float Seconds) {
    return SharedUtils().SecondsToS5Time(Seconds);
}

CV_API CvU8 CV_CALL ByteToBCD(uint8_t Value) {
    return SharedUtils().ByteToBCD(Value);
}

CV_API CvU8 CV_CALL ByteFromBCD(uint8_t Value) {
    return SharedUtils().ByteFromBCD(Value);
}

CV_API CvBool CV_CALL SystemTimeToPLCTime(const CvSystemTime* SystemTime, void* Buffer,
                                          uint16_t BufferSize) {
    // 0 also when the year is outside 1984-2037; every byte but the year byte has then still been
    // written.
    return SharedUtils().SystemTimeToPLCTime(SystemTime, Buffer, BufferSize) ? 1 : 0;
}

CV_API CvBool CV_CALL PLCTimeToSystemTime(CvSystemTime* SystemTime, const void* Buffer,
                                          uint16_t BufferSize) {
    // 0 when the decoded year is out of range; the other fields are still set and clamped to their
    // ranges.
    return SharedUtils().PLCTimeToSystemTime(SystemTime, Buffer, BufferSize) ? 1 : 0;
}

CV_API void CV_CALL IECDateTimeToSystemTime(uint16_t Days, uint32_t Seconds,
                                            CvSystemTime* SystemTime) {
    // A null SystemTime makes the call do nothing; there is no result to report.
    SharedUtils().IECDateTimeToSystemTime(Days, Seconds, SystemTime);
}

}  // extern "C"
