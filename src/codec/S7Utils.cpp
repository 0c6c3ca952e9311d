#include "codec/S7Utils.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// S7 string layout: maximum length byte, actual length byte, characters.
constexpr uint32_t kStringHeaderSize = 2;
constexpr uint32_t kMinStringBufferSize = 4;

// Bit numbers wrap at the width of a 32-bit mask.
constexpr uint8_t kBitNumberMask = 31;
constexpr uint8_t kBitsPerByte = 8;

// S5TIME: three BCD digits in bits 0-11, time base in bits 12-13.
constexpr int kS5TimeBaseShift = 12;
constexpr uint16_t kS5TimeBaseMask = 0x3;
constexpr uint16_t kS5TimeBase10ms = 0;
constexpr uint16_t kS5TimeBase100ms = 1;
constexpr uint16_t kS5TimeBase1s = 2;
constexpr uint16_t kS5TimeBase10s = 3;
constexpr double kS5TimeFactors[] = {0.01, 0.1, 1.0, 10.0};
constexpr uint16_t kMaxThreeDigits = 999;
constexpr uint16_t kMaxS5Time = (kS5TimeBase10s << kS5TimeBaseShift) | 0x999;

// PLC date and time: eight BCD bytes.
constexpr uint16_t kPlcTimeSize = 8;
constexpr uint16_t kFirstPlcYear = 1984;
constexpr uint16_t kLastPlcYear = 2037;
constexpr uint8_t kLastYearOf2000s = 37;   // 00-37 stand for 2000-2037
constexpr uint8_t kFirstYearOf1900s = 84;  // 84-99 stand for 1984-1999

// Day count origin of the IEC date-time: Monday, 1 January 1990.
constexpr uint32_t kIecEpochYear = 1990;
constexpr uint32_t kIecEpochWeekday = 1;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kDaysPerWeek = 7;

const uint8_t* BytesAt(const void* Buffer, int32_t Pos) {
    return static_cast<const uint8_t*>(Buffer) + Pos;
}

uint8_t* BytesAt(void* Buffer, int32_t Pos) {
    return static_cast<uint8_t*>(Buffer) + Pos;
}

uint8_t LowNibble(uint8_t Value) {
    return Value & 0x0F;
}
uint8_t HighNibble(uint8_t Value) {
    return Value >> 4;
}

uint32_t ThreeDigits(uint32_t Hundreds, uint32_t Tens, uint32_t Units) {
    return 100 * Hundreds + 10 * Tens + Units;
}

// True when Size bytes from Pos lie inside the BufferSize bytes of a buffer;
// a negative offset lies outside. 64-bit sums cannot overflow here.
bool AreaInside(int32_t Pos, uint64_t Size, uint16_t BufferSize) {
    return Pos >= 0 && static_cast<uint64_t>(Pos) + Size <= BufferSize;
}

uint16_t Clamp(uint16_t Value, uint16_t Low, uint16_t High) {
    return std::min(std::max(Value, Low), High);
}

bool IsLeapYear(uint32_t Year) {
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

uint32_t DaysInYear(uint32_t Year) {
    return IsLeapYear(Year) ? 366 : 365;
}

uint32_t DaysInMonth(uint32_t Year, uint32_t Month) {
    static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (Month == 2 && IsLeapYear(Year)) ? 29 : kDays[Month - 1];
}

}  // namespace

uint8_t TS7Utils::GetByte(int32_t Pos, const void* Buffer) const {
    return *BytesAt(Buffer, Pos);
}

uint16_t TS7Utils::GetWord(int32_t Pos, const void* Buffer) const {
    const uint8_t* p = BytesAt(Buffer, Pos);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t TS7Utils::GetDWord(int32_t Pos, const void* Buffer) const {
    const uint8_t* p = BytesAt(Buffer, Pos);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int32_t TS7Utils::GetInteger(int32_t Pos, const void* Buffer) const {
    return static_cast<int32_t>(GetDWord(Pos, Buffer));
}

float TS7Utils::GetFloat(int32_t Pos, const void* Buffer) const {
    const uint32_t pattern = GetDWord(Pos, Buffer);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    return value;
}

void TS7Utils::SetByte(uint8_t Value, int32_t Pos, void* Buffer) const {
    *BytesAt(Buffer, Pos) = Value;
}

void TS7Utils::SetWord(uint16_t Value, int32_t Pos, void* Buffer) const {
    uint8_t* p = BytesAt(Buffer, Pos);
    p[0] = static_cast<uint8_t>(Value >> 8);
    p[1] = static_cast<uint8_t>(Value);
}

void TS7Utils::SetDWord(uint32_t Value, int32_t Pos, void* Buffer) const {
    uint8_t* p = BytesAt(Buffer, Pos);
    p[0] = static_cast<uint8_t>(Value >> 24);
    p[1] = static_cast<uint8_t>(Value >> 16);
    p[2] = static_cast<uint8_t>(Value >> 8);
    p[3] = static_cast<uint8_t>(Value);
}

void TS7Utils::SetInteger(int32_t Value, int32_t Pos, void* Buffer) const {
    SetDWord(static_cast<uint32_t>(Value), Pos, Buffer);
}

void TS7Utils::SetFloat(float Value, int32_t Pos, void* Buffer) const {
    uint32_t pattern;
    std::memcpy(&pattern, &Value, sizeof pattern);
    SetDWord(pattern, Pos, Buffer);
}

bool TS7Utils::GetBit(int32_t Pos, const void* Buffer, uint8_t Bit) const {
    const uint8_t bit = Bit & kBitNumberMask;
    return bit < kBitsPerByte && ((*BytesAt(Buffer, Pos) >> bit) & 1) != 0;
}

void TS7Utils::SetBit(uint8_t Bit, int32_t Pos, void* Buffer) const {
    const uint8_t bit = Bit & kBitNumberMask;
    if (bit < kBitsPerByte) *BytesAt(Buffer, Pos) |= static_cast<uint8_t>(1u << bit);
}

void TS7Utils::ResetBit(uint8_t Bit, int32_t Pos, void* Buffer) const {
    const uint8_t bit = Bit & kBitNumberMask;
    if (bit < kBitsPerByte) *BytesAt(Buffer, Pos) &= static_cast<uint8_t>(~(1u << bit));
}

std::string TS7Utils::GetString(int32_t Pos, const void* Buffer, uint16_t BufferSize) const {
    // The header bytes are read only once they are known to lie inside the buffer.
    if (Buffer == nullptr || BufferSize < kMinStringBufferSize ||
        !AreaInside(Pos, kStringHeaderSize, BufferSize)) {
        return std::string();
    }
    const uint8_t* p = BytesAt(Buffer, Pos);
    const uint8_t maxLen = p[0];
    const uint8_t actualLen = p[1];
    if (maxLen == 0 || maxLen < actualLen ||
        !AreaInside(Pos, kStringHeaderSize + maxLen, BufferSize)) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(p + kStringHeaderSize), actualLen);
}

void TS7Utils::SetString(const std::string& Text, uint16_t MaxLen, int32_t Pos, void* Buffer,
                         uint16_t BufferSize) const {
    const uint64_t areaSize = kStringHeaderSize + uint64_t{MaxLen};
    if (Buffer == nullptr || BufferSize < kMinStringBufferSize ||
        !AreaInside(Pos, areaSize, BufferSize)) {
        return;
    }
    uint8_t* p = BytesAt(Buffer, Pos);
    std::memset(p, 0, static_cast<size_t>(areaSize));
    // The header bytes hold only the low 8 bits of lengths above 255.
    const size_t count = std::min<size_t>(Text.size(), MaxLen);
    p[0] = static_cast<uint8_t>(MaxLen);
    p[1] = static_cast<uint8_t>(count);
    std::memcpy(p + kStringHeaderSize, Text.data(), count);
}

float TS7Utils::GetSeconds(int32_t Pos, const void* Buffer) const {
    const uint8_t* p = BytesAt(Buffer, Pos);
    const uint32_t value = ThreeDigits(LowNibble(p[0]), HighNibble(p[1]), LowNibble(p[1]));
    // Here the whole high nibble selects the base: unknown codes count as 1 s.
    double factor = 1.0;
    switch (HighNibble(p[0])) {
        case kS5TimeBase10ms:
            factor = kS5TimeFactors[kS5TimeBase10ms];
            break;
        case kS5TimeBase100ms:
            factor = kS5TimeFactors[kS5TimeBase100ms];
            break;
        case kS5TimeBase10s:
            factor = kS5TimeFactors[kS5TimeBase10s];
            break;
        default:
            break;
    }
    return static_cast<float>(value * factor);
}

int32_t TS7Utils::GetCounter(int32_t Pos, const void* Buffer) const {
    const uint8_t* p = BytesAt(Buffer, Pos);
    return static_cast<int32_t>(ThreeDigits(LowNibble(p[0]), HighNibble(p[1]), LowNibble(p[1])));
}

float TS7Utils::S5TimeToSeconds(uint16_t S5Time) const {
    const uint32_t value = CounterToInt(S5Time);
    const uint16_t base = (S5Time >> kS5TimeBaseShift) & kS5TimeBaseMask;
    return static_cast<float>(value * kS5TimeFactors[base]);
}

uint16_t TS7Utils::SecondsToS5Time(float Seconds) const {
    // Products in double from the single value, counts truncated: 0.29f lies
    // just below 0.29 and so gives 28 hundredths.
    const double seconds = Seconds;
    if (seconds < 0) return 0;
    uint16_t base;
    double count;
    if (seconds * 100 <= kMaxThreeDigits) {
        base = kS5TimeBase10ms;
        count = seconds * 100;
    } else if (seconds * 10 <= kMaxThreeDigits) {
        base = kS5TimeBase100ms;
        count = seconds * 10;
    } else if (seconds <= kMaxThreeDigits) {
        base = kS5TimeBase1s;
        count = seconds;
    } else if (seconds * 0.1 <= kMaxThreeDigits) {
        base = kS5TimeBase10s;
        count = seconds * 0.1;
    } else {
        // Too large, or not a number.
        return kMaxS5Time;
    }
    return static_cast<uint16_t>((base << kS5TimeBaseShift) |
                                 IntToBCDWord(static_cast<uint16_t>(count)));
}

uint16_t TS7Utils::CounterToInt(uint16_t Counter) const {
    return static_cast<uint16_t>(
        ThreeDigits((Counter >> 8) & 0x0F, (Counter >> 4) & 0x0F, Counter & 0x0F));
}

uint16_t TS7Utils::IntToCounter(uint16_t Value) const {
    return IntToBCDWord(std::min(Value, kMaxThreeDigits));
}

uint16_t TS7Utils::IntToBCDWord(uint16_t Value) const {
    uint32_t result = 0;
    for (int shift = 0; Value != 0 && shift < 16; shift += 4) {
        result |= uint32_t{Value % 10u} << shift;
        Value /= 10;
    }
    return static_cast<uint16_t>(result);
}

uint8_t TS7Utils::ByteToBCD(uint8_t Value) const {
    return static_cast<uint8_t>((Value / 10) * 16 + Value % 10);
}

uint8_t TS7Utils::ByteFromBCD(uint8_t Value) const {
    return static_cast<uint8_t>(HighNibble(Value) * 10 + LowNibble(Value));
}

bool TS7Utils::SystemTimeToPLCTime(const TSystemTime* SystemTime, void* Buffer,
                                   uint16_t BufferSize) const {
    if (SystemTime == nullptr || Buffer == nullptr || BufferSize < kPlcTimeSize) return false;
    const TSystemTime& t = *SystemTime;
    uint8_t* p = static_cast<uint8_t*>(Buffer);
    const bool yearValid = t.wYear >= kFirstPlcYear && t.wYear <= kLastPlcYear;
    if (yearValid) p[0] = ByteToBCD(static_cast<uint8_t>(t.wYear % 100));
    p[1] = ByteToBCD(static_cast<uint8_t>(t.wMonth));
    p[2] = ByteToBCD(static_cast<uint8_t>(t.wDay));
    p[3] = ByteToBCD(static_cast<uint8_t>(t.wHour));
    p[4] = ByteToBCD(static_cast<uint8_t>(t.wMinute));
    p[5] = ByteToBCD(static_cast<uint8_t>(t.wSecond));
    p[6] = ByteToBCD(static_cast<uint8_t>(t.wMilliseconds / 10));
    // PLC weekdays run from 1 = Sunday.
    const uint8_t weekday = LowNibble(ByteToBCD(static_cast<uint8_t>(t.wDayOfWeek + 1)));
    p[7] = static_cast<uint8_t>(((t.wMilliseconds % 10) << 4) | weekday);
    return yearValid;
}

bool TS7Utils::PLCTimeToSystemTime(TSystemTime* SystemTime, const void* Buffer,
                                   uint16_t BufferSize) const {
    if (SystemTime == nullptr || Buffer == nullptr || BufferSize < kPlcTimeSize) return false;
    TSystemTime& t = *SystemTime;
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    const uint8_t year = ByteFromBCD(p[0]);
    bool yearValid = true;
    if (year <= kLastYearOf2000s) {
        t.wYear = static_cast<uint16_t>(2000 + year);
    } else if (year >= kFirstYearOf1900s) {
        t.wYear = static_cast<uint16_t>(1900 + year);
    } else {
        yearValid = false;  // the caller's year stays, clamped below
    }
    t.wMonth = ByteFromBCD(p[1]);
    t.wDay = ByteFromBCD(p[2]);
    t.wHour = ByteFromBCD(p[3]);
    t.wMinute = ByteFromBCD(p[4]);
    t.wSecond = ByteFromBCD(p[5]);
    t.wMilliseconds = static_cast<uint16_t>(10 * ByteFromBCD(p[6]) + HighNibble(p[7]));
    // PLC weekdays run from 1 = Sunday; a nibble of 0 wraps and is clamped to 6.
    t.wDayOfWeek = static_cast<uint16_t>(LowNibble(p[7]) - 1);

    t.wYear = Clamp(t.wYear, kFirstPlcYear, kLastPlcYear);
    t.wMonth = Clamp(t.wMonth, 1, 12);
    t.wDay = Clamp(t.wDay, 1, 31);
    t.wHour = std::min<uint16_t>(t.wHour, 23);
    t.wMinute = std::min<uint16_t>(t.wMinute, 59);
    t.wSecond = std::min<uint16_t>(t.wSecond, 59);
    t.wMilliseconds = std::min<uint16_t>(t.wMilliseconds, 999);
    t.wDayOfWeek = std::min<uint16_t>(t.wDayOfWeek, 6);
    return yearValid;
}

void TS7Utils::IECDateTimeToSystemTime(uint16_t Days, uint32_t Seconds,
                                       TSystemTime* SystemTime) const {
    if (SystemTime == nullptr) return;
    const uint64_t totalSeconds = uint64_t{Days} * kSecondsPerDay + Seconds;
    uint32_t days = static_cast<uint32_t>(totalSeconds / kSecondsPerDay);
    const uint32_t secondOfDay = static_cast<uint32_t>(totalSeconds % kSecondsPerDay);

    TSystemTime& t = *SystemTime;
    t.wDayOfWeek = static_cast<uint16_t>((kIecEpochWeekday + days) % kDaysPerWeek);
    // At most about 115,000 days (early 24th century): walking years is cheap.
    uint32_t year = kIecEpochYear;
    while (days >= DaysInYear(year)) days -= DaysInYear(year++);
    uint32_t month = 1;
    while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);

    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(days + 1);
    t.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    t.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    t.wSecond = static_cast<uint16_t>(secondOfDay % 60);
    t.wMilliseconds = 0;
}

TS7Utils& SharedUtils() {
    static TS7Utils utils;
    return utils;
}

}  // namespace corvane
