/*
 * Checks the S7 time, counter and BCD conversions of TS7Utils against fixed tables and full round
 * trips. It covers S5 time words, BCD counters and bytes, the eight-byte PLC date-and-time record
 * in both directions, and IEC days-plus-seconds dates. Each test gets a fresh TS7Utils from the
 * fixture, and failures print the input in hex or as a readable time through TimeIs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "codec/S7Utils.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;

TSystemTime MakeTime(uint16_t Year, uint16_t Month, uint16_t DayOfWeek, uint16_t Day, uint16_t Hour,
                     uint16_t Minute, uint16_t Second, uint16_t Ms) {
    return TSystemTime{Year, Month, DayOfWeek, Day, Hour, Minute, Second, Ms};
}

// Compares the records byte by byte, so day of week and milliseconds must match as well as date
// and clock.
bool SameTime(const TSystemTime& A, const TSystemTime& B) {
    return std::memcmp(&A, &B, sizeof A) == 0;
}

::testing::AssertionResult TimeIs(const TSystemTime& Actual, const TSystemTime& Expected) {
    if (SameTime(Actual, Expected)) return ::testing::AssertionSuccess();
    auto text = [](const TSystemTime& t) {
        return std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" +
               std::to_string(t.wDay) + " " + std::to_string(t.wHour) + ":" +
               std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond) + "." +
               std::to_string(t.wMilliseconds) + " dow " + std::to_string(t.wDayOfWeek);
    };
    return ::testing::AssertionFailure() << text(Actual) << " != " << text(Expected);
}

class S7UtilsTimeTest : public ::testing::Test {
  protected:
    TS7Utils Utils;
};

TEST_F(S7UtilsTimeTest, S5TimeToSecondsUsesTimeBaseBits) {
    struct Case {
        uint16_t S5Time;
        float Seconds;
    };
    // The low two bits of the top nibble pick a factor of 0.01, 0.1, 1 or 10 s for the three BCD
    // digits, so 0x4123 and 0xC999 act as base 0 and 0xF999 as base 3. Nibbles above 9 are summed
    // plainly: 0x00FF gives 15*10+15 = 165 hundredths.
    const Case cases[] = {{0x0123, 1.23f}, {0x1123, 12.3f},  {0x2123, 123.0f},  {0x3123, 1230.0f},
                          {0x4123, 1.23f}, {0xC999, 9.99f},  {0xF999, 9990.0f}, {0x0000, 0.0f},
                          {0x00FF, 1.65f}, {0x3999, 9990.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utils.S5TimeToSeconds(c.S5Time), c.Seconds) << std::hex << c.S5Time;
    }
}

TEST_F(S7UtilsTimeTest, GetSecondsUsesWholeHighNibble) {
    struct Case {
        uint8_t High;
        uint8_t Low;
        float Seconds;
    };
    // Unlike S5TimeToSeconds, high nibbles 4 and F give the same factor as base 2 here (0x41 0x23
    // is 123 s), so the base is not masked to two bits.
    const Case cases[] = {{0x01, 0x23, 1.23f},   {0x11, 0x23, 12.3f},  {0x21, 0x23, 123.0f},
                          {0x31, 0x23, 1230.0f}, {0x41, 0x23, 123.0f}, {0xF9, 0x99, 999.0f}};
    for (const Case& c : cases) {
        const uint8_t data[3] = {0xEE, c.High, c.Low};
        EXPECT_EQ(Utils.GetSeconds(1, data), c.Seconds) << std::hex << int(c.High);
    }
}

TEST_F(S7UtilsTimeTest, SecondsToS5TimeTruncatesInDouble) {
    struct Case {
        float Seconds;
        uint16_t S5Time;
    };
    // 9.99f lies just under 9.99 and truncates to 998 hundredths. 999.0 still fits base 2, while
    // 999.5 moves to base 3 and truncates to 99 tens. Zero, negatives and minus infinity give 0;
    // overflow, plus infinity and NaN saturate at 0x3999.
    const Case cases[] = {
        {1.0f, 0x0100},
        {1.23f, 0x0123},
        {9.99f, 0x0998},
        {0.29f, 0x0028},
        {0.01f, 0x0000},
        {10.0f, 0x1100},
        {99.9f, 0x2099},
        {123.4f, 0x2123},
        {999.0f, 0x2999},
        {999.5f, 0x3099},
        {1000.0f, 0x3100},
        {9990.0f, 0x3999},
        {9999.0f, 0x3999},
        {1e30f, 0x3999},
        {0.0f, 0x0000},
        {-0.0f, 0x0000},
        {std::numeric_limits<float>::infinity(), 0x3999},
        {std::numeric_limits<float>::quiet_NaN(), 0x3999},
        {-1.0f, 0x0000},
        {-5000.0f, 0x0000},
        {-std::numeric_limits<float>::infinity(), 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utils.SecondsToS5Time(c.Seconds), c.S5Time) << c.Seconds;
    }
}

TEST_F(S7UtilsTimeTest, CountersAndBcdWords) {
    // IntToCounter caps at 999 and writes three BCD digits; CounterToInt drops the top nibble, so
    // 0xF123 gives 123.
    EXPECT_EQ(Utils.IntToCounter(1000), 0x0999);
    EXPECT_EQ(Utils.IntToCounter(0xFFFF), 0x0999);
    EXPECT_EQ(Utils.IntToCounter(407), 0x0407);
    EXPECT_EQ(Utils.CounterToInt(0xF123), 123);
    EXPECT_EQ(Utils.CounterToInt(0x0FFF), 1665);  // nibbles above 9 count plainly
    EXPECT_EQ(Utils.IntToBCDWord(0), 0x0000);
    EXPECT_EQ(Utils.IntToBCDWord(9999), 0x9999);
    // Every counter value from 0 to 999 must survive an encode followed by a decode.
    for (uint16_t value = 0; value <= 999; ++value) {
        ASSERT_EQ(Utils.CounterToInt(Utils.IntToCounter(value)), value);
    }

    // GetCounter reads the word at the given offset, high byte first; the 0xEE in front checks
    // that the offset is honoured.
    const uint8_t data[3] = {0xEE, 0xF1, 0x23};
    EXPECT_EQ(Utils.GetCounter(1, data), 123);
    const uint8_t raw[2] = {0x0F, 0xFF};
    EXPECT_EQ(Utils.GetCounter(0, raw), 1665);
}

TEST_F(S7UtilsTimeTest, BcdBytes) {
    EXPECT_EQ(Utils.ByteToBCD(45), 0x45);
    EXPECT_EQ(Utils.ByteToBCD(0), 0x00);
    EXPECT_EQ(Utils.ByteToBCD(99), 0x99);
    // Values above 99 are not rejected: 123 gives 12*16+3 = 195 = 0xC3.
    EXPECT_EQ(Utils.ByteToBCD(123), 0xC3);
    EXPECT_EQ(Utils.ByteToBCD(255), 0x95);  // (25 * 16 + 5) mod 256
    EXPECT_EQ(Utils.ByteFromBCD(0x45), 45);
    EXPECT_EQ(Utils.ByteFromBCD(0xFF), 165);
    EXPECT_EQ(Utils.ByteFromBCD(0x0A), 10);
    for (uint8_t value = 0; value <= 99; ++value) {
        ASSERT_EQ(Utils.ByteFromBCD(Utils.ByteToBCD(value)), value);
    }
}

TEST_F(S7UtilsTimeTest, SystemTimeToPLCTimeEncodesBcd) {
    const TSystemTime saturday = MakeTime(2011, 3, 6, 5, 14, 51, 42, 123);
    Bytes buffer(9, 0xEE);
    EXPECT_TRUE(Utils.SystemTimeToPLCTime(&saturday, buffer.data(), 8));
    // The bytes are year mod 100, month, day, hour, minute and second in BCD. Milliseconds 123 are
    // split into 0x12 plus a 3 in the high nibble of the last byte, whose low nibble is day of
    // week plus one (6+1 = 7). The ninth byte must stay 0xEE.
    EXPECT_EQ(buffer, (Bytes{0x11, 0x03, 0x05, 0x14, 0x51, 0x42, 0x12, 0x37, 0xEE}));

    const TSystemTime y1984 = MakeTime(1984, 1, 0, 1, 0, 0, 0, 0);
    const TSystemTime y2037 = MakeTime(2037, 12, 6, 31, 23, 59, 59, 999);
    EXPECT_TRUE(Utils.SystemTimeToPLCTime(&y1984, buffer.data(), 8));
    // The accepted years run from 1984 to 2037, and day of week 0 is stored as 1.
    EXPECT_EQ(buffer[0], 0x84);
    EXPECT_EQ(buffer[7], 0x01);
    EXPECT_TRUE(Utils.SystemTimeToPLCTime(&y2037, buffer.data(), 8));
    EXPECT_EQ(buffer, (Bytes{0x37, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x97, 0xEE}));
}

TEST_F(S7UtilsTimeTest, SystemTimeToPLCTimeYearOutOfRangeWritesAllButYear) {
    // Out-of-range years return false and leave byte 0 untouched, but the seven other bytes are
    // still written.
    for (uint16_t year : {1983, 2038, 0, 65535}) {
        const TSystemTime t = MakeTime(year, 3, 6, 5, 14, 51, 42, 123);
        Bytes buffer(8, 0xEE);
        EXPECT_FALSE(Utils.SystemTimeToPLCTime(&t, buffer.data(), 8)) << year;
        EXPECT_EQ(buffer, (Bytes{0xEE, 0x03, 0x05, 0x14, 0x51, 0x42, 0x12, 0x37})) << year;
    }
}

TEST_F(S7UtilsTimeTest, SystemTimeToPLCTimeRejectsMissingOrShortBuffer) {
    const TSystemTime t = MakeTime(2011, 3, 6, 5, 14, 51, 42, 123);
    Bytes buffer(8, 0xEE);
    // A length below eight, a null buffer or a null time fails before anything is written.
    EXPECT_FALSE(Utils.SystemTimeToPLCTime(&t, buffer.data(), 7));
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
    EXPECT_FALSE(Utils.SystemTimeToPLCTime(&t, nullptr, 8));
    EXPECT_FALSE(Utils.SystemTimeToPLCTime(nullptr, buffer.data(), 8));
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
}

TEST_F(S7UtilsTimeTest, PLCTimeToSystemTimeDecodesAndClamps) {
    struct Case {
        const char* Name;
        Bytes Data;
        bool Result;
        TSystemTime Expected;  // the record starts as 1234-11-22 (dow 5) 11:11:11.111
    };
    // Year bytes 84..99 map to 19xx and 00..37 to 20xx. Other fields are clamped into range; month
    // or day 0 becomes 1, and a weekday nibble of 0 or above 7 becomes 6. Milliseconds take three
    // BCD digits, so 0x10 0x23 gives 102 with weekday nibble 3, which is day 2.
    const Case cases[] = {
        {"end of 1999",
         {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x97},
         true,
         MakeTime(1999, 12, 6, 31, 23, 59, 59, 999)},
        {"2037",
         {0x37, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
         true,
         MakeTime(2037, 1, 0, 1, 0, 0, 0, 0)},
        {"1984",
         {0x84, 0x06, 0x15, 0x08, 0x30, 0x00, 0x50, 0x04},
         true,
         MakeTime(1984, 6, 3, 15, 8, 30, 0, 500)},
        {"year 38 keeps caller's year, clamped",
         {0x38, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x23},
         false,
         MakeTime(1984, 5, 2, 6, 7, 8, 9, 102)},
        {"year 83",
         {0x83, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x23},
         false,
         MakeTime(1984, 5, 2, 6, 7, 8, 9, 102)},
        {"weekday 0 and month 0",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         true,
         MakeTime(2000, 1, 6, 1, 0, 0, 0, 0)},
        {"every field above range",
         {0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         true,
         MakeTime(1999, 12, 6, 31, 23, 59, 59, 999)},
        {"weekday 8",
         {0x11, 0x03, 0x05, 0x14, 0x51, 0x42, 0x12, 0x38},
         true,
         MakeTime(2011, 3, 6, 5, 14, 51, 42, 123)},
    };
    for (const Case& c : cases) {
        // Each case starts from the same out-of-range record, so failing cases show the caller's
        // year 1234 clamped to 1984 while the other fields are still decoded.
        TSystemTime t = MakeTime(1234, 11, 5, 22, 11, 11, 11, 111);
        EXPECT_EQ(Utils.PLCTimeToSystemTime(&t, c.Data.data(), 8), c.Result) << c.Name;
        EXPECT_TRUE(TimeIs(t, c.Expected)) << c.Name;
    }
}

TEST_F(S7UtilsTimeTest, PLCTimeToSystemTimeCallerYearAboveRangeIsClamped) {
    const Bytes data = {0x50, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
    // Clamping also works from above: when year byte 0x50 is rejected, the caller's 2500 becomes
    // 2037.
    TSystemTime t = MakeTime(2500, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(Utils.PLCTimeToSystemTime(&t, data.data(), 8));
    EXPECT_EQ(t.wYear, 2037);
}

TEST_F(S7UtilsTimeTest, PLCTimeToSystemTimeRejectsMissingOrShortBuffer) {
    const Bytes data = {0x11, 0x03, 0x05, 0x14, 0x51, 0x42, 0x12, 0x37};
    const TSystemTime before = MakeTime(1234, 11, 5, 22, 11, 11, 11, 111);
    TSystemTime t = before;
    EXPECT_FALSE(Utils.PLCTimeToSystemTime(&t, data.data(), 7));
    EXPECT_FALSE(Utils.PLCTimeToSystemTime(&t, nullptr, 8));
    // Calls that fail for a short or null buffer leave the record unchanged.
    EXPECT_TRUE(TimeIs(t, before));
    EXPECT_FALSE(Utils.PLCTimeToSystemTime(nullptr, data.data(), 8));
}

TEST_F(S7UtilsTimeTest, PLCTimeRoundTripOverWholeYearRange) {
    for (uint16_t year = 1984; year <= 2037; ++year) {
        // A day of week of year % 7 stays within 0..6, so every value round trips without
        // clamping.
        const TSystemTime in = MakeTime(year, 7, uint16_t(year % 7), 19, 20, 21, 22, 987);
        uint8_t buffer[8];
        ASSERT_TRUE(Utils.SystemTimeToPLCTime(&in, buffer, 8)) << year;
        TSystemTime out{};
        ASSERT_TRUE(Utils.PLCTimeToSystemTime(&out, buffer, 8)) << year;
        ASSERT_TRUE(TimeIs(out, in)) << year;
    }
}

TEST_F(S7UtilsTimeTest, IECDateTimeKnownMoments) {
    struct Case {
        uint16_t Days;
        uint32_t Seconds;
        TSystemTime Expected;
    };
    // Days count from 1990-01-01, a Monday (day of week 1), and seconds carry into days. For
    // example, 4294967295 s is 49710 days plus 23295 s, which is 06:28:15. Milliseconds always
    // come out 0.
    const Case cases[] = {
        {0, 0, MakeTime(1990, 1, 1, 1, 0, 0, 0, 0)},
        {1, 86400, MakeTime(1990, 1, 3, 3, 0, 0, 0, 0)},
        {0, 86399, MakeTime(1990, 1, 1, 1, 23, 59, 59, 0)},
        {3711, 0, MakeTime(2000, 2, 2, 29, 0, 0, 0, 0)},
        {12477, 0, MakeTime(2024, 2, 4, 29, 0, 0, 0, 0)},
        {40236, 0, MakeTime(2100, 3, 1, 1, 0, 0, 0, 0)},
        {12345, 45296, MakeTime(2023, 10, 5, 20, 12, 34, 56, 0)},
        {65535, 0, MakeTime(2169, 6, 2, 6, 0, 0, 0, 0)},
        {0, 4294967295u, MakeTime(2126, 2, 4, 7, 6, 28, 15, 0)},
        {65535, 4294967295u, MakeTime(2305, 7, 5, 14, 6, 28, 15, 0)},
    };
    for (const Case& c : cases) {
        // Every field starts at 1, so a field the call leaves unset would show up in the
        // comparison.
        TSystemTime t = MakeTime(1, 1, 1, 1, 1, 1, 1, 1);
        Utils.IECDateTimeToSystemTime(c.Days, c.Seconds, &t);
        EXPECT_TRUE(TimeIs(t, c.Expected)) << c.Days << " days + " << c.Seconds << " s";
    }
}

// Days from 1970-01-01 of a civil date, by the era-based formula: an
// independent check of the year/month walk in the codec.
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
    // Counting years from March puts each leap day at the end of its year, so January and February
    // belong to the year before.
    Year -= Month <= 2;
    // Rounds toward minus infinity, so years before 0 fall into the right 400-year era.
    const int64_t era = (Year >= 0 ? Year : Year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(Year - era * 400);
    // March maps to 0 and February to 11, and (153*m+2)/5 gives the days before month m in a
    // March-based year.
    const unsigned dayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

TEST_F(S7UtilsTimeTest, IECDateTimeEveryDayMatchesCivilCalendar) {
    const int64_t epoch = DaysFromCivil(1990, 1, 1);
    for (uint32_t days = 0; days <= 65535; ++days) {
        TSystemTime t{};
        Utils.IECDateTimeToSystemTime(static_cast<uint16_t>(days), 0, &t);
        // All 65536 day numbers are converted and checked against the independent formula.
        ASSERT_EQ(DaysFromCivil(t.wYear, t.wMonth, t.wDay) - epoch, days);
        ASSERT_EQ(t.wDayOfWeek, (days + 1) % 7) << days;  // 1990-01-01 was a Monday
    }
}

TEST_F(S7UtilsTimeTest, IECDateTimeSecondsCarryIntoDays) {
    TSystemTime fromDays{};
    TSystemTime fromSeconds{};
    Utils.IECDateTimeToSystemTime(400, 3723, &fromDays);
    // 400 days given as 34560000 extra seconds must land on the same moment as the day count.
    Utils.IECDateTimeToSystemTime(0, 400u * 86400u + 3723u, &fromSeconds);
    EXPECT_TRUE(TimeIs(fromSeconds, fromDays));
    EXPECT_TRUE(TimeIs(fromDays, MakeTime(1991, 2, 2, 5, 1, 2, 3, 0)));
    Utils.IECDateTimeToSystemTime(0, 0, nullptr);  // must not crash
}

}  // namespace
}  // namespace corvane::testing
