// The IEC time types as text. Dates are counted with the civil-calendar day
// arithmetic; the eight DATE_AND_TIME bytes are left to the library's own
// conversion calls, so the tool reads and writes what an application would.
#include "TimeText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corvane.h"

namespace corvane::cli {

namespace {

// TIME is a signed 32-bit count of milliseconds, so kMaxTimeMs and kMinTimeMs are that type's
// bounds, written in the messages as 24d20h31m23s647ms and -24d20h31m23s648ms.
constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;
constexpr int64_t kMaxTimeMs = 2147483647;
constexpr int64_t kMinTimeMs = -2147483648LL;
// These year bounds match the ranges named in the messages of ParseIecDate and ParseDateAndTime.
constexpr int kFirstYear = 1990;
constexpr int kLastDateYear = 2168;
constexpr int kLastDtYear = 2037;
constexpr size_t kDtBytes = 8;

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only spaces and tabs are trimmed; text that is all blanks becomes empty.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Strips the first of the prefixes that the text starts with (any case).
std::string StripPrefix(const std::string& text, std::initializer_list<const char*> prefixes) {
    // The comparison runs on an upper-cased copy, but the substring comes from the original, so
    // the rest of the text keeps its case.
    const std::string upper = Upper(text);
    for (const char* prefix : prefixes) {
        const std::string p = prefix;
        if (upper.compare(0, p.size(), p) == 0) return text.substr(p.size());
    }
    return text;
}

// Days from 1970-01-01 of a civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Counting years from March puts the leap day at the end of the year: January and February
    // belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // This is the day of a year that starts in March: March gives (153*0+2)/5 = 0, and January
    // gives (153*10+2)/5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset puts day 0 at 1970-01-01. Traced for that date: y=1969, era=4, yoe=369, doy=306,
    // doe=135080, and 584388+135080-719468 = 0.
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1..12 because it indexes kDays; TakeDate checks this before it calls.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// This is computed once, at static initialisation: 20 years of 365 days plus the leap days of
// 1972, 1976, 1980, 1984 and 1988 make 7305.
const int64_t kEpoch1990 = DaysFromCivil(1990, 1, 1);

// Reads exactly `digits` decimal digits (or 1..digits when `upTo`).
bool TakeDigits(const std::string& text, size_t& pos, size_t digits, bool upTo, int& value) {
    size_t taken = 0;
    value = 0;
    // Digits after the limit are left in place, so "12345" taken as four digits leaves pos on the
    // 5. pos moves forward even when the call fails.
    while (pos < text.size() && taken < digits &&
           std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos++] - '0');
        ++taken;
    }
    return upTo ? taken > 0 : taken == digits;
}

bool TakeChar(const std::string& text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

struct TDate {
    int Year = 0, Month = 0, Day = 0;
};

struct TClock {
    int Hour = 0, Minute = 0, Second = 0, Ms = 0;
};

// YYYY-MM-DD at pos, checked to be a calendar day.
std::string TakeDate(const std::string& text, size_t& pos, TDate& date) {
    // The year must have exactly four digits; month and day may have one or two, so 2024-5-1 is
    // read.
    if (!TakeDigits(text, pos, 4, false, date.Year) || !TakeChar(text, pos, '-') ||
        !TakeDigits(text, pos, 2, true, date.Month) || !TakeChar(text, pos, '-') ||
        !TakeDigits(text, pos, 2, true, date.Day)) {
        return "a date is written YYYY-MM-DD";
    }
    // The month is tested before DaysInMonth runs, which keeps the array index in range.
    if (date.Month < 1 || date.Month > 12 || date.Day < 1 ||
        date.Day > DaysInMonth(date.Year, date.Month)) {
        return "no such day";
    }
    return "";
}

// HH:MM[:SS[.mmm]] at pos.
std::string TakeClock(const std::string& text, size_t& pos, TClock& clock) {
    const char* form = "a time of day is written HH:MM:SS.mmm";
    if (!TakeDigits(text, pos, 2, true, clock.Hour) || !TakeChar(text, pos, ':') ||
        !TakeDigits(text, pos, 2, true, clock.Minute)) {
        return form;
    }
    // Seconds and milliseconds are optional and stay at 0 from TClock when they are left out.
    if (TakeChar(text, pos, ':')) {
        if (!TakeDigits(text, pos, 2, true, clock.Second)) return form;
        if (TakeChar(text, pos, '.')) {
            const size_t first = pos;
            if (!TakeDigits(text, pos, 3, true, clock.Ms)) return form;
            // This scales the fraction by the digits given: ".05" reads 5 and is multiplied once,
            // giving 50 ms.
            for (size_t n = pos - first; n < 3; ++n) clock.Ms *= 10;  // .5 is 500 ms
        }
    }
    // Ms needs no check, because three digits can reach at most 999.
    if (clock.Hour > 23 || clock.Minute > 59 || clock.Second > 59) return "no such time of day";
    return "";
}

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string DateText(int year, int month, int day) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// Hours do not wrap at 24. For example, 45296789 ms gives 12:34:56.789.
std::string ClockText(int64_t ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ms / kMsPerHour),
                  static_cast<int>(ms / kMsPerMinute % 60),
                  static_cast<int>(ms / kMsPerSecond % 60), static_cast<int>(ms % kMsPerSecond));
    return text;
}

}  // namespace

std::string FormatIecTime(int32_t milliseconds) {
    // The value is widened to 64 bits, so negating -2147483648 cannot overflow.
    int64_t rest = milliseconds;
    std::string text = "T#";
    if (rest < 0) {
        text += '-';
        rest = -rest;
    }
    // Without this line, zero would leave the unit loop with nothing written after T#.
    if (rest == 0) return text + "0ms";
    const struct {
        int64_t Ms;
        const char* Unit;
    } units[] = {
        {kMsPerDay, "d"}, {kMsPerHour, "h"}, {kMsPerMinute, "m"}, {kMsPerSecond, "s"}, {1, "ms"}};
    for (const auto& unit : units) {
        // Units whose count would be zero are skipped: 90061001 ms gives T#1d1h1m1s1ms, and
        // 3600000 ms gives T#1h.
        if (rest >= unit.Ms) {
            text += std::to_string(rest / unit.Ms) + unit.Unit;
            rest %= unit.Ms;
        }
    }
    return text;
}

std::string ParseIecTime(const std::string& typed, int32_t& milliseconds) {
    const std::string trimmed = Trim(typed);
    const std::string upper = Upper(trimmed);
    const bool prefixed = upper.rfind("T#", 0) == 0 || upper.rfind("TIME#", 0) == 0;
    // The text after the prefix is upper-cased as well, so unit letters compare against the
    // upper-case names in order.
    std::string text = prefixed ? Upper(StripPrefix(trimmed, {"TIME#", "T#"})) : upper;
    bool negative = false;
    // The sign comes after the prefix, as in T#-1s.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text = text.substr(1);
    }
    if (text.empty()) return "not a time";
    int64_t total = 0;
    const bool plain = text.find_first_not_of("0123456789") == std::string::npos;
    if (plain) {
        // A whole number of milliseconds.
        if (text.size() > 12) return "not in T#-24d20h31m23s648ms..T#24d20h31m23s647ms";
        total = std::strtoll(text.c_str(), nullptr, 10);
    } else {
        // Units from the largest down: 1d2h3m4s5ms, 1.5s, 2h_30m.
        const char* order[] = {"D", "H", "M", "S", "MS"};
        const int64_t scale[] = {kMsPerDay, kMsPerHour, kMsPerMinute, kMsPerSecond, 1};
        int next = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            if (text[pos] == '_') {
                ++pos;
                continue;
            }
            const size_t first = pos;
            while (pos < text.size() &&
                   (std::isdigit(static_cast<unsigned char>(text[pos])) || text[pos] == '.'))
                ++pos;
            // Each unit needs 1 to 15 digits or dots before it, so a bare unit such as "MS" is
            // refused.
            if (pos == first || pos - first > 15) return "a time is written T#1d2h3m4s5ms";
            const double amount = std::strtod(text.substr(first, pos - first).c_str(), nullptr);
            std::string unit;
            // "MS" is tested before single letters, so 5ms is not read as minutes followed by an
            // S.
            if (text.compare(pos, 2, "MS") == 0) {
                unit = "MS";
            } else if (pos < text.size()) {
                unit = std::string(1, text[pos]);
            }
            int index = -1;
            // The search starts after the last unit used, so units must come from largest to
            // smallest, and each unit may appear only once.
            for (int i = next; i < 5; ++i)
                if (unit == order[i]) index = i;
            if (index < 0) return "a time is written T#1d2h3m4s5ms (units d, h, m, s, ms in order)";
            pos += unit.size();
            next = index + 1;
            // Fractions round to the nearest millisecond: 1.5s becomes 1500, and 0.0004s becomes
            // 0.
            total += static_cast<int64_t>(amount * static_cast<double>(scale[index]) + 0.5);
            // Summing stops once the total is beyond both signs' range; max + 1 is the magnitude
            // that -2147483648 needs.
            if (total > kMaxTimeMs + 1) break;
        }
    }
    if (negative) total = -total;
    if (total < kMinTimeMs || total > kMaxTimeMs) {
        return "not in T#-24d20h31m23s648ms..T#24d20h31m23s647ms";
    }
    milliseconds = static_cast<int32_t>(total);
    return "";
}

std::string IsoDate(uint16_t days) {
    CvSystemTime time{};
    // The day count goes to the library's own conversion, with a time of day of 0.
    IECDateTimeToSystemTime(days, 0, &time);
    return DateText(time.wYear, time.wMonth, time.wDay);
}

std::string FormatIecDate(uint16_t days) {
    return "D#" + IsoDate(days);
}

std::string ParseIecDate(const std::string& typed, uint16_t& days) {
    const std::string text = StripPrefix(Trim(typed), {"DATE#", "D#"});
    TDate date;
    size_t pos = 0;
    std::string problem = TakeDate(text, pos, date);
    // Text after a valid date is refused, so "2024-05-01x" is not taken.
    if (problem.empty() && pos != text.size()) problem = "a date is written YYYY-MM-DD";
    if (!problem.empty()) return problem;
    if (date.Year < kFirstYear || date.Year > kLastDateYear) {
        return "not in D#1990-01-01..D#2168-12-31";
    }
    // This gives days since 1990-01-01; the last allowed day, 2168-12-31, gives 65378, which still
    // fits uint16.
    days = static_cast<uint16_t>(DaysFromCivil(date.Year, date.Month, date.Day) - kEpoch1990);
    return "";
}

std::string IsoTimeOfDay(uint32_t milliseconds) {
    return ClockText(milliseconds);
}

std::string FormatTimeOfDay(uint32_t milliseconds) {
    return "TOD#" + IsoTimeOfDay(milliseconds);
}

std::string ParseTimeOfDay(const std::string& typed, uint32_t& milliseconds) {
    const std::string text = StripPrefix(Trim(typed), {"TIME_OF_DAY#", "TOD#"});
    TClock clock;
    size_t pos = 0;
    std::string problem = TakeClock(text, pos, clock);
    // Trailing text after the clock is refused, as it is for dates.
    if (problem.empty() && pos != text.size()) problem = "a time of day is written HH:MM:SS.mmm";
    if (!problem.empty()) return problem;
    // The largest value, 23:59:59.999, is 86399999, well inside uint32.
    milliseconds = static_cast<uint32_t>(clock.Hour * kMsPerHour + clock.Minute * kMsPerMinute +
                                         clock.Second * kMsPerSecond + clock.Ms);
    return "";
}

std::string IsoDateAndTime(const uint8_t* bytes) {
    CvSystemTime time{};
    // When the library refuses the bytes, the result is empty, and FormatDateAndTime falls back to
    // showing the hex bytes.
    if (!PLCTimeToSystemTime(&time, bytes, kDtBytes)) return "";
    // ClockText of a value under 1000 reads "00:00:00.789", so the part from position 9 is the
    // zero-padded three-digit millisecond.
    return DateText(time.wYear, time.wMonth, time.wDay) + "T" + TwoDigits(time.wHour) + ":" +
           TwoDigits(time.wMinute) + ":" + TwoDigits(time.wSecond) + "." +
           ClockText(time.wMilliseconds).substr(9);
}

std::string FormatDateAndTime(const uint8_t* bytes) {
    std::string iso = IsoDateAndTime(bytes);
    if (iso.empty()) {
        // Year digits 38..83: no date the library converts; show the bytes.
        std::string hex;
        char byte[4];
        for (size_t i = 0; i < kDtBytes; ++i) {
            std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
            hex += (i > 0 ? " " : "") + std::string(byte);
        }
        return "DT#? (" + hex + ")";
    }
    // Position 10 holds the 'T' that follows YYYY-MM-DD; the IEC form joins date and time with
    // '-'.
    iso[10] = '-';
    return "DT#" + iso;
}

std::string ParseDateAndTime(const std::string& typed, uint8_t* bytes) {
    const std::string text = StripPrefix(Trim(typed), {"DATE_AND_TIME#", "DT#"});
    const char* form = "a date and time is written DT#YYYY-MM-DD-HH:MM:SS.mmm";
    TDate date;
    TClock clock;
    size_t pos = 0;
    const std::string badDate = TakeDate(text, pos, date);
    // Of the date errors, only "no such day" is kept; the others become the full DT# form, which
    // says more than the date-only message.
    if (!badDate.empty()) return badDate == "no such day" ? badDate : form;
    // The time part is optional; a date alone leaves the clock at midnight.
    if (pos < text.size() &&
        (text[pos] == '-' || text[pos] == ' ' || text[pos] == 'T' || text[pos] == 't')) {
        ++pos;
        const std::string problem = TakeClock(text, pos, clock);
        if (!problem.empty()) return problem == "no such time of day" ? problem : form;
    }
    if (pos != text.size()) return form;
    if (date.Year < kFirstYear || date.Year > kLastDtYear) {
        return "not in DT#1990-01-01-00:00:00..DT#2037-12-31-23:59:59.999";
    }
    CvSystemTime time{};
    time.wYear = static_cast<uint16_t>(date.Year);
    time.wMonth = static_cast<uint16_t>(date.Month);
    time.wDay = static_cast<uint16_t>(date.Day);
    time.wHour = static_cast<uint16_t>(clock.Hour);
    time.wMinute = static_cast<uint16_t>(clock.Minute);
    time.wSecond = static_cast<uint16_t>(clock.Second);
    time.wMilliseconds = static_cast<uint16_t>(clock.Ms);
    // 1970-01-01 was a Thursday (4).
    const int64_t days = DaysFromCivil(date.Year, date.Month, date.Day);
    // For example, 1990-01-01 is 7305 days, 7305 % 7 = 4, and (4+7+4) % 7 = 1, a Monday. The +7
    // keeps the result positive for days before 1970.
    time.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
    // The library can still refuse the filled time; that is reported as a range problem, not a
    // syntax problem.
    if (!SystemTimeToPLCTime(&time, bytes, kDtBytes)) return "not a date the PLC takes";
    return "";
}

}  // namespace corvane::cli
