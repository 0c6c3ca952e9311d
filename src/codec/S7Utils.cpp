/*
 * Converts between host values and the byte layouts of S7 memory in caller buffers: big-endian
 * words, double words and floats, single bits, S7 strings with a two-byte length header, BCD-coded
 * S5TIME and counter words, the eight-byte BCD PLC date-time and the IEC day-plus-second
 * date-time. The plain getters and setters do no bounds checks on pos or buffer, while the string
 * and date-time calls check the buffer and its size first. Wider conversions build on narrower
 * ones: GetInteger and GetFloat on GetDWord, S5TimeToSeconds on CounterToInt, SecondsToS5Time and
 * IntToCounter on IntToBCDWord. SharedUtils hands out one instance for the process.
 */
#include "codec/S7Utils.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// S7 string layout: maximum length byte, actual length byte, characters.
constexpr uint32_t kStringHeaderSize = 2;
// GetString and SetString refuse buffers of fewer than 4 bytes even when the header and text would
// fit.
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
// Indexed by time-base code: code 2 gives 1.0 s per count, code 3 gives 10 s.
constexpr double kS5TimeFactors[] = {0.01, 0.1, 1.0, 10.0};
constexpr uint16_t kMaxThreeDigits = 999;
// 0x3999: base 10 s and count 999, that is 9990 seconds, the longest S5TIME.
constexpr uint16_t kMaxS5Time = (kS5TimeBase10s << kS5TimeBaseShift) | 0x999;

// PLC date and time: eight BCD bytes.
constexpr uint16_t kPlcTimeSize = 8;
// SystemTimeToPLCTime writes no year outside 1984-2037, and PLCTimeToSystemTime clamps to this
// range.
constexpr uint16_t kFirstPlcYear = 1984;
constexpr uint16_t kLastPlcYear = 2037;
constexpr uint8_t kLastYearOf2000s = 37;   // 00-37 stand for 2000-2037
constexpr uint8_t kFirstYearOf1900s = 84;  // 84-99 stand for 1984-1999

// Day count origin of the IEC date-time: Monday, 1 January 1990.
constexpr uint32_t kIecEpochYear = 1990;
// Weekdays count from 0 = Sunday, so day 0 of the epoch gets 1.
constexpr uint32_t kIecEpochWeekday = 1;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kDaysPerWeek = 7;

// pos is added as given, negative or not; the caller vouches that the bytes exist.
const uint8_t* BytesAt(const void* buffer, int32_t pos) {
    return static_cast<const uint8_t*>(buffer) + pos;
}

uint8_t* BytesAt(void* buffer, int32_t pos) {
    return static_cast<uint8_t*>(buffer) + pos;
}

uint8_t LowNibble(uint8_t value) {
    return value & 0x0F;
}
uint8_t HighNibble(uint8_t value) {
    return value >> 4;
}

// Digits 1, 2, 3 give 123; digits above 9 are not rejected, so 0, 10, 10 give 110.
uint32_t ThreeDigits(uint32_t hundreds, uint32_t tens, uint32_t units) {
    return 100 * hundreds + 10 * tens + units;
}

// True when size bytes from pos lie inside the bufferSize bytes of a buffer;
// a negative offset lies outside. 64-bit sums cannot overflow here.
bool AreaInside(int32_t pos, uint64_t size, uint16_t bufferSize) {
    // pos 10 with size 4 fits a 14-byte buffer (10 + 4 = 14) and not a 13-byte one.
    return pos >= 0 && static_cast<uint64_t>(pos) + size <= bufferSize;
}

uint16_t Clamp(uint16_t value, uint16_t low, uint16_t high) {
    return std::min(std::max(value, low), high);
}

bool IsLeapYear(uint32_t year) {
    // Gregorian rule: 2000 is a leap year, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DaysInYear(uint32_t year) {
    return IsLeapYear(year) ? 366 : 365;
}

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1-12; kDays[month - 1] has no other guard.
    return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

}  // namespace

uint8_t TS7Utils::GetByte(int32_t pos, const void* buffer) const {
    return *BytesAt(buffer, pos);
}

uint16_t TS7Utils::GetWord(int32_t pos, const void* buffer) const {
    const uint8_t* p = BytesAt(buffer, pos);
    // Big-endian: bytes 12 34 give 0x1234.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t TS7Utils::GetDWord(int32_t pos, const void* buffer) const {
    const uint8_t* p = BytesAt(buffer, pos);
    // Bytes 01 02 03 04 give 0x01020304.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int32_t TS7Utils::GetInteger(int32_t pos, const void* buffer) const {
    // Same bits as GetDWord: FF FF FF FF reads as -1.
    return static_cast<int32_t>(GetDWord(pos, buffer));
}

float TS7Utils::GetFloat(int32_t pos, const void* buffer) const {
    const uint32_t pattern = GetDWord(pos, buffer);
    float value;
    // The bits are copied rather than converted, so 3F 80 00 00 gives 1.0f.
    std::memcpy(&value, &pattern, sizeof value);
    return value;
}

void TS7Utils::SetByte(uint8_t value, int32_t pos, void* buffer) const {
    *BytesAt(buffer, pos) = value;
}

void TS7Utils::SetWord(uint16_t value, int32_t pos, void* buffer) const {
    uint8_t* p = BytesAt(buffer, pos);
    // High byte first, so 0x1234 is stored as 12 34, as GetWord reads it back.
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void TS7Utils::SetDWord(uint32_t value, int32_t pos, void* buffer) const {
    uint8_t* p = BytesAt(buffer, pos);
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void TS7Utils::SetInteger(int32_t value, int32_t pos, void* buffer) const {
    SetDWord(static_cast<uint32_t>(value), pos, buffer);
}

void TS7Utils::SetFloat(float value, int32_t pos, void* buffer) const {
    uint32_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    SetDWord(pattern, pos, buffer);
}

bool TS7Utils::GetBit(int32_t pos, const void* buffer, uint8_t bit) const {
    // Bit 9 masks to 9 and reads false; bit 33 masks to 1 and reads bit 1.
    const uint8_t number = bit & kBitNumberMask;
    return number < kBitsPerByte && ((*BytesAt(buffer, pos) >> number) & 1) != 0;
}

void TS7Utils::SetBit(uint8_t bit, int32_t pos, void* buffer) const {
    const uint8_t number = bit & kBitNumberMask;
    // Numbers 8-31 after masking leave the byte unchanged; ResetBit keeps the same rule.
    if (number < kBitsPerByte) *BytesAt(buffer, pos) |= static_cast<uint8_t>(1u << number);
}

void TS7Utils::ResetBit(uint8_t bit, int32_t pos, void* buffer) const {
    const uint8_t number = bit & kBitNumberMask;
    if (number < kBitsPerByte) *BytesAt(buffer, pos) &= static_cast<uint8_t>(~(1u << number));
}

std::string TS7Utils::GetString(int32_t pos, const void* buffer, uint16_t bufferSize) const {
    // The header bytes are read only once they are known to lie inside the buffer.
    if (buffer == nullptr || bufferSize < kMinStringBufferSize ||
        !AreaInside(pos, kStringHeaderSize, bufferSize)) {
        return std::string();
    }
    const uint8_t* p = BytesAt(buffer, pos);
    const uint8_t maxLen = p[0];
    const uint8_t actualLen = p[1];
    // The whole declared area must fit, not just the used part: with pos 0 and bufferSize 10,
    // maxLen 8 is accepted and maxLen 9 is not. maxLen 0, or a used length above maxLen, yields an
    // empty string.
    if (maxLen == 0 || maxLen < actualLen ||
        !AreaInside(pos, kStringHeaderSize + maxLen, bufferSize)) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(p + kStringHeaderSize), actualLen);
}

void TS7Utils::SetString(const std::string& text, uint16_t maxLen, int32_t pos, void* buffer,
                         uint16_t bufferSize) const {
    // Summed in 64 bits so that 2 + 65535 cannot wrap.
    const uint64_t areaSize = kStringHeaderSize + uint64_t{maxLen};
    if (buffer == nullptr || bufferSize < kMinStringBufferSize ||
        !AreaInside(pos, areaSize, bufferSize)) {
        return;
    }
    uint8_t* p = BytesAt(buffer, pos);
    // The whole area, header and every character slot, is zeroed, so slots past the text read as
    // zero.
    std::memset(p, 0, static_cast<size_t>(areaSize));
    // The header bytes hold only the low 8 bits of lengths above 255.
    const size_t count = std::min<size_t>(text.size(), maxLen);
    // maxLen 300 is stored as 44.
    p[0] = static_cast<uint8_t>(maxLen);
    p[1] = static_cast<uint8_t>(count);
    // Text longer than maxLen is cut: 'ABCDEF' with maxLen 4 stores 4, 4, 'ABCD'.
    std::memcpy(p + kStringHeaderSize, text.data(), count);
}

float TS7Utils::GetSeconds(int32_t pos, const void* buffer) const {
    const uint8_t* p = BytesAt(buffer, pos);
    // Three BCD digits from the low nibble of the first byte and both nibbles of the second: 12 34
    // gives 234 counts of base 1, so 23.4 s.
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

int32_t TS7Utils::GetCounter(int32_t pos, const void* buffer) const {
    const uint8_t* p = BytesAt(buffer, pos);
    // Same three digits as GetSeconds, with the high nibble of the first byte ignored: 01 23 gives
    // 123.
    return static_cast<int32_t>(ThreeDigits(LowNibble(p[0]), HighNibble(p[1]), LowNibble(p[1])));
}

float TS7Utils::S5TimeToSeconds(uint16_t s5Time) const {
    // Only bits 12-13 pick the base, so bits 14-15 are ignored: 0x1234 gives 234 x 0.1 = 23.4 s,
    // and 0xD234 gives the same.
    const uint32_t value = CounterToInt(s5Time);
    const uint16_t base = (s5Time >> kS5TimeBaseShift) & kS5TimeBaseMask;
    return static_cast<float>(value * kS5TimeFactors[base]);
}

uint16_t TS7Utils::SecondsToS5Time(float seconds) const {
    // Products in double from the single value, counts truncated: 0.29f lies
    // just below 0.29 and so gives 28 hundredths.
    const double time = seconds;
    if (time < 0) return 0;
    uint16_t base;
    double count;
    // The finest base whose count fits 999 wins: 5.0 s gives base 10 ms and count 500, 0x0500;
    // 12.5 s gives 1250, too big, so base 100 ms and count 125, 0x1125.
    if (time * 100 <= kMaxThreeDigits) {
        base = kS5TimeBase10ms;
        count = time * 100;
    } else if (time * 10 <= kMaxThreeDigits) {
        base = kS5TimeBase100ms;
        count = time * 10;
    } else if (time <= kMaxThreeDigits) {
        base = kS5TimeBase1s;
        count = time;
    } else if (time * 0.1 <= kMaxThreeDigits) {
        base = kS5TimeBase10s;
        count = time * 0.1;
    } else {
        // Too large, or not a number.
        return kMaxS5Time;
    }
    // The count is truncated, not rounded: 9.995f misses the 10 ms base (about 999.5 > 999) and
    // becomes 99 counts of 100 ms, 0x1099.
    return static_cast<uint16_t>((base << kS5TimeBaseShift) |
                                 IntToBCDWord(static_cast<uint16_t>(count)));
}

uint16_t TS7Utils::CounterToInt(uint16_t counter) const {
    // The word's top four bits are ignored: 0x0123 and 0x7123 both give 123.
    return static_cast<uint16_t>(
        ThreeDigits((counter >> 8) & 0x0F, (counter >> 4) & 0x0F, counter & 0x0F));
}

uint16_t TS7Utils::IntToCounter(uint16_t value) const {
    // Values above 999 become 999, that is 0x0999.
    return IntToBCDWord(std::min(value, kMaxThreeDigits));
}

uint16_t TS7Utils::IntToBCDWord(uint16_t value) const {
    uint32_t result = 0;
    // At most four digits: 1234 gives 0x1234, and 12345 loses its top digit and gives 0x2345.
    for (int shift = 0; value != 0 && shift < 16; shift += 4) {
        result |= uint32_t{value % 10u} << shift;
        value /= 10;
    }
    return static_cast<uint16_t>(result);
}

uint8_t TS7Utils::ByteToBCD(uint8_t value) const {
    // 45 gives 0x45; values from 100 up overflow the tens nibble, so 123 gives 0xC3.
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

uint8_t TS7Utils::ByteFromBCD(uint8_t value) const {
    // Nibbles are not checked as digits: 0x1A gives 20.
    return static_cast<uint8_t>(HighNibble(value) * 10 + LowNibble(value));
}

bool TS7Utils::SystemTimeToPLCTime(const TSystemTime* systemTime, void* buffer,
                                   uint16_t bufferSize) const {
    if (systemTime == nullptr || buffer == nullptr || bufferSize < kPlcTimeSize) return false;
    const TSystemTime& t = *systemTime;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    // Outside 1984-2037 the year byte is left as it was, the other seven bytes are still written,
    // and the call returns false.
    const bool yearValid = t.wYear >= kFirstPlcYear && t.wYear <= kLastPlcYear;
    if (yearValid) p[0] = ByteToBCD(static_cast<uint8_t>(t.wYear % 100));
    p[1] = ByteToBCD(static_cast<uint8_t>(t.wMonth));
    p[2] = ByteToBCD(static_cast<uint8_t>(t.wDay));
    p[3] = ByteToBCD(static_cast<uint8_t>(t.wHour));
    p[4] = ByteToBCD(static_cast<uint8_t>(t.wMinute));
    p[5] = ByteToBCD(static_cast<uint8_t>(t.wSecond));
    // Milliseconds are split over two fields: 123 ms puts 0x12 in byte 6 and 3 in the high nibble
    // of byte 7.
    p[6] = ByteToBCD(static_cast<uint8_t>(t.wMilliseconds / 10));
    // PLC weekdays run from 1 = Sunday.
    const uint8_t weekday = LowNibble(ByteToBCD(static_cast<uint8_t>(t.wDayOfWeek + 1)));
    p[7] = static_cast<uint8_t>(((t.wMilliseconds % 10) << 4) | weekday);
    return yearValid;
}

bool TS7Utils::PLCTimeToSystemTime(TSystemTime* systemTime, const void* buffer,
                                   uint16_t bufferSize) const {
    if (systemTime == nullptr || buffer == nullptr || bufferSize < kPlcTimeSize) return false;
    TSystemTime& t = *systemTime;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Two-digit years 00-37 map to 2000-2037 and 84-99 to 1984-1999; 38-83 leave wYear as it was.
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
    // Byte 6 holds tens of milliseconds and the high nibble of byte 7 the units: 0x12 and 0x3?
    // give 123 ms.
    t.wMilliseconds = static_cast<uint16_t>(10 * ByteFromBCD(p[6]) + HighNibble(p[7]));
    // PLC weekdays run from 1 = Sunday; a nibble of 0 wraps and is clamped to 6.
    t.wDayOfWeek = static_cast<uint16_t>(LowNibble(p[7]) - 1);

    // Each field is kept in its own range only; 31 February stays 31 February.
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

void TS7Utils::IECDateTimeToSystemTime(uint16_t days, uint32_t seconds,
                                       TSystemTime* systemTime) const {
    if (systemTime == nullptr) return;
    // Seconds beyond a day carry into the day count: days 0 and seconds 90000 give 2 January 1990,
    // 01:00:00, a Tuesday.
    const uint64_t totalSeconds = uint64_t{days} * kSecondsPerDay + seconds;
    const uint32_t dayCount = static_cast<uint32_t>(totalSeconds / kSecondsPerDay);
    const uint32_t secondOfDay = static_cast<uint32_t>(totalSeconds % kSecondsPerDay);

    TSystemTime& t = *systemTime;
    // 0 = Sunday: the epoch Monday is 1, and dayCount 6 gives 0, a Sunday.
    t.wDayOfWeek = static_cast<uint16_t>((kIecEpochWeekday + dayCount) % kDaysPerWeek);
    // At most about 115,000 days (early 24th century): walking years is cheap.
    uint32_t daysLeft = dayCount;
    // Whole years are taken off first: day 365 is 1 January 1991, as 1990 has 365 days.
    uint32_t year = kIecEpochYear;
    while (daysLeft >= DaysInYear(year)) daysLeft -= DaysInYear(year++);
    // After the year loop daysLeft is less than the days of that year, so month never passes 12.
    uint32_t month = 1;
    while (daysLeft >= DaysInMonth(year, month)) daysLeft -= DaysInMonth(year, month++);

    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(daysLeft + 1);
    t.wHour = static_cast<uint16_t>(secondOfDay / 3600);
    t.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    t.wSecond = static_cast<uint16_t>(secondOfDay % 60);
    // The IEC value carries no milliseconds.
    t.wMilliseconds = 0;
}

TS7Utils& SharedUtils() {
    // One instance for the process, built on the first call; C++ makes that first construction
    // thread-safe.
    static TS7Utils utils;
    return utils;
}

}  // namespace corvane
