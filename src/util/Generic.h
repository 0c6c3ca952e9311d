#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#define CORVANE_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__clang__)
#define CORVANE_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define CORVANE_PRINTF_FORMAT(fmt, args)
#endif

namespace corvane {

// ---- Clocks ---------------------------------------------------------------

// A replacement for the system's millisecond tick, for tests that drive time.
using TickSource = uint32_t (*)();

// Makes TickCount and PreciseTickCount read source; nullptr restores the system clock.
void SetTickSource(TickSource source);

// Milliseconds since system start, 32 bits, wrapping after about 49.7 days.
uint32_t TickCount();

// Milliseconds from the high-resolution counter, cut to 32 bits; TickCount
// when there is no such counter (or when a tick source replaces the clock).
uint32_t PreciseTickCount();

// Milliseconds from start to now, correct across one wrap of the tick count.
inline uint32_t TicksElapsed(uint32_t start, uint32_t now) {
    return now - start;
}

// ---- Bits (bit number taken modulo 32) --------------------------------------

uint32_t BitOf(uint32_t value, uint8_t bit);
uint32_t WithBit(uint32_t value, uint8_t bit);
uint32_t WithoutBit(uint32_t value, uint8_t bit);

// ---- Search ----------------------------------------------------------------

// 0 when the element at index carries the sought key, negative when the
// sought key is smaller than the element's, positive when it is larger.
using SearchCompare = int (*)(const void* context1, const void* context2, int index);

// Index in [first, end) of the element whose key compare reports equal, or -1.
// The elements must be sorted ascending; compare is called only for indices
// inside [first, end).
int BinarySearch(int first, int end, SearchCompare compare, const void* context1,
                 const void* context2);

// ---- Texts -----------------------------------------------------------------

// Appends the pieces of text between separators to list. An empty separator is
// ignored; where both match at one position, sep2 wins. Adjacent separators
// give an empty piece, a separator at the end no trailing piece.
void SplitText(std::vector<std::string>& list, const std::string& text, const std::string& sep1,
               const std::string& sep2);

// At most count characters from the 1-based position start (start <= 0 means 1).
std::string SubText(const std::string& text, int start, int count);

// Letters a-z and A-Z mapped; every other byte kept as it is.
std::string UpperText(const std::string& text);
std::string LowerText(const std::string& text);

// The text without its bytes below 32 or above 127.
std::string PrintableText(const std::string& text);

// printf-style formatting into a text of exactly the formatted length.
std::string FormatText(const char* format, ...) CORVANE_PRINTF_FORMAT(1, 2);

// ---- Dial-up devices -------------------------------------------------------

// Empties list, then fills it with the names of the system's dial-up devices
// whose type equals deviceType ignoring case. False (list empty) when the
// system refused the enumeration.
bool ListRasDevices(std::vector<std::string>& list, const std::string& deviceType);

// True when name is written "modem:<port>" (the prefix in any case) or equals,
// ignoring case, the name of a dial-up device of type "modem".
bool IsModemPort(const std::string& name);

// The port that a port name opens: name without a leading "modem:".
std::string PortDeviceName(const std::string& name);

// ---- Version resource ------------------------------------------------------

// Size of the fixed file information block that FileVersionString fills.
constexpr size_t kFixedFileInfoSize = 52;

// The string stringName of fileName's version resource, or the empty text.
// fixedInfo (kFixedFileInfoSize bytes, may be null) receives the fixed
// information block when the resource has one and is untouched otherwise.
std::string FileVersionString(const std::string& fileName, const std::string& stringName,
                              void* fixedInfo);

}  // namespace corvane
