#pragma once

#include <cstdint>
#include <string>

namespace corvane::cli {

// The IEC time types as people write them, both ways. Each parser takes the
// typed prefix (T#, TIME#, D#, DATE#, TOD#, TIME_OF_DAY#, DT#, DATE_AND_TIME#)
// or the plain form, and returns empty text on success, else why not.

// TIME: signed milliseconds as T#1d2h3m4s5ms (T#-1s, T#0ms); also a plain
// whole number of milliseconds.
std::string FormatIecTime(int32_t milliseconds);
std::string ParseIecTime(const std::string& text, int32_t& milliseconds);

// DATE: days since 1990-01-01 as D#2024-05-01; 1990-01-01 to 2168-12-31.
std::string FormatIecDate(uint16_t days);
std::string ParseIecDate(const std::string& text, uint16_t& days);

// TIME_OF_DAY: milliseconds since midnight as TOD#12:34:56.789.
std::string FormatTimeOfDay(uint32_t milliseconds);
std::string ParseTimeOfDay(const std::string& text, uint32_t& milliseconds);

// DATE_AND_TIME: the PLC's eight BCD bytes, converted by the library, as
// DT#2024-05-01-12:34:56.789; written also as 2024-05-01 12:34:56 or with T.
// 1990-01-01 to 2037-12-31, the years whose two digits the library converts.
std::string FormatDateAndTime(const uint8_t* bytes);
std::string ParseDateAndTime(const std::string& text, uint8_t* bytes);
// The same value in ISO 8601 (2024-05-01T12:34:56.789) for JSON; empty when
// the bytes hold no date the library takes.
std::string IsoDateAndTime(const uint8_t* bytes);
// "2024-05-01" and "12:34:56.789" for JSON.
std::string IsoDate(uint16_t days);
std::string IsoTimeOfDay(uint32_t milliseconds);

}  // namespace corvane::cli
