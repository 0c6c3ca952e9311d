/*
 * Converts a PLC clock between civil fields, milliseconds since 1970 and the 8-byte BCD
 * date-and-time. Dates map to a day count through proleptic Gregorian era arithmetic, which the
 * weekday and epoch conversions share. FromBcd checks the digits first, widens the two-digit year
 * and then rejects impossible dates through Valid.
 */
#include "s7/PlcClock.h"

namespace corvane::plcsim {
namespace {

constexpr int kFirstYear = 1990;  // BCD years 90..99 are 1990s, 00..89 are 2000..2089
constexpr int kLastYear = 2089;
constexpr int64_t kMsPerDay = 86400000;

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1..12; Valid checks that range before it calls this.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (era arithmetic, 400-year cycles).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // March-based year: January and February count with the year before, so the leap day falls at
    // a year's end. Example 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    // Rounds the era toward minus infinity for days before 0000-03-01.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next civil year in the March-based count.
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

uint8_t ToBcdByte(int value) {
    // Value must be 0..99; 59 gives 0x59.
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

bool FromBcdByte(uint8_t bcd, int& value) {
    // A nibble above 9 is no decimal digit, so 0x5A fails.
    if ((bcd >> 4) > 9 || (bcd & 0x0F) > 9) return false;
    value = (bcd >> 4) * 10 + (bcd & 0x0F);
    return true;
}

}  // namespace

bool TPlcClock::Valid() const {
    return Year >= kFirstYear && Year <= kLastYear && Month >= 1 && Month <= 12 && Day >= 1 &&
           Day <= DaysInMonth(Year, Month) && Hour >= 0 && Hour <= 23 && Minute >= 0 &&
           Minute <= 59 && Second >= 0 && Second <= 59 && Millisecond >= 0 && Millisecond <= 999;
}

int TPlcClock::Weekday() const {
    const int64_t days = DaysFromCivil(Year, Month, Day);
    // The double modulo keeps the result in 0..6 for dates before 1970, where % can be negative;
    // 1970-01-01 gives 4, so weekday 5.
    const int64_t sundayBased = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(sundayBased) + 1;
}

int64_t TPlcClock::ToEpochMs() const {
    const int64_t days = DaysFromCivil(Year, Month, Day);
    return days * kMsPerDay + ((Hour * 60 + Minute) * 60 + Second) * int64_t{1000} + Millisecond;
}

TPlcClock TPlcClock::FromEpochMs(int64_t ms) {
    // Division truncates toward zero, so a negative rest moves back one day: -1 ms gives day -1
    // and 86399999 ms, 1969-12-31 23:59:59.999.
    int64_t days = ms / kMsPerDay;
    int64_t rest = ms % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    TPlcClock clock;
    CivilFromDays(days, clock.Year, clock.Month, clock.Day);
    clock.Hour = static_cast<int>(rest / 3600000);
    clock.Minute = static_cast<int>(rest / 60000 % 60);
    clock.Second = static_cast<int>(rest / 1000 % 60);
    clock.Millisecond = static_cast<int>(rest % 1000);
    return clock;
}

void TPlcClock::ToBcd(uint8_t out[8]) const {
    // Only two year digits fit; FromBcd reads 90..99 as the 1990s, which with Valid's 1990..2089
    // range maps each year to one byte.
    out[0] = ToBcdByte(Year % 100);
    out[1] = ToBcdByte(Month);
    out[2] = ToBcdByte(Day);
    out[3] = ToBcdByte(Hour);
    out[4] = ToBcdByte(Minute);
    out[5] = ToBcdByte(Second);
    out[6] = ToBcdByte(Millisecond / 10);
    // The millisecond units digit goes in the high nibble and weekday 1..7 in the low one: 123 ms
    // on a Thursday gives 0x12 then 0x35.
    out[7] = static_cast<uint8_t>((Millisecond % 10) << 4 | Weekday());
}

bool TPlcClock::FromBcd(const uint8_t in[8], TPlcClock& out) {
    TPlcClock value;
    int yy = 0;
    int msHigh = 0;
    // Each field must be two BCD digits and the last byte's high nibble a digit; its low nibble is
    // not read.
    const bool digitsOk = FromBcdByte(in[0], yy) && FromBcdByte(in[1], value.Month) &&
                          FromBcdByte(in[2], value.Day) && FromBcdByte(in[3], value.Hour) &&
                          FromBcdByte(in[4], value.Minute) && FromBcdByte(in[5], value.Second) &&
                          FromBcdByte(in[6], msHigh) && (in[7] >> 4) <= 9;
    if (!digitsOk) return false;
    // 95 gives 1995, 05 gives 2005.
    value.Year = yy >= 90 ? 1900 + yy : 2000 + yy;
    value.Millisecond = msHigh * 10 + (in[7] >> 4);
    // The weekday nibble is recomputed from the date, as a CPU does when its clock is set.
    if (!value.Valid()) return false;
    out = value;
    return true;
}

}  // namespace corvane::plcsim
