// Values as text, per kind, both ways. The byte layout is left to the
// library's own conversion calls, so the tool reads and writes what an
// application of the library would.
#include "ValueText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TextEncoding.h"
#include "TimeText.h"
#include "corvane.h"

namespace corvane::cli {

namespace {

constexpr double kMaxS5TimeSeconds = 9990.0;  // 999 x 10 s, the largest time base
constexpr int64_t kMaxCount = 999;            // three BCD digits
constexpr uint8_t kFirstLatin1Letter = 0xA0;  // below it, from 0x7F: control bytes
constexpr uint32_t kMsPerDay = 86400000;      // TIME_OF_DAY runs below it
constexpr int kBitsPerByte = 8;

}  // namespace

// An LREAL: the eight bytes of an IEEE double, most significant first.
double GetLReal(const uint8_t* bytes) {
    // bytes[0] becomes the most significant byte, so 3F F0 00 00 00 00 00 00 reads as 1.0.
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << kBitsPerByte) | bytes[i];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SetLReal(double value, uint8_t* bytes) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Filling from the last byte keeps the order GetLReal reads, most significant byte first.
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(bits & 0xFF);
        bits >>= kBitsPerByte;
    }
}

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string UpperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string HexByte(uint8_t byte) {
    // The buffer holds two hex digits and the terminator.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string FormatNumber(double value) {
    char text[32];
    // %g prints six significant digits, which is enough for a float REAL: 0.1f prints as 0.1.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The shortest text that reads back as the same double.
std::string FormatDouble(double value) {
    char text[40];
    // 17 digits always read back as the same double, so the loop ends with a round-trip text at
    // the latest. 0.1 already stops at 15 digits.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// Printable ASCII as it is, printable Latin-1 as UTF-8 where the output
// speaks it; quotes, backslashes and every other byte escaped, so that the
// text can be given back to ParseValue.
std::string Escape(const std::string& raw, char quote) {
    // The locale is looked up on every call.
    const bool utf8 = OutputSpeaksUtf8();
    std::string text;
    for (const char c : raw) {
        const auto byte = static_cast<uint8_t>(c);
        // Quotes and backslashes are escaped first, so Unquote reads them back as themselves.
        if (c == quote || c == '\\') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\r') {
            text += "\\r";
        } else if (byte >= kFirstLatin1Letter && utf8) {
            text += Latin1ToUtf8(std::string(1, c));
        } else if (byte < 0x20 || byte >= 0x7F) {
            text += "\\x" + HexByte(byte);
        } else {
            text += c;
        }
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text between matching quotes with its escapes resolved; text without
// quotes is taken as it stands. Characters typed in UTF-8 become their
// Latin-1 bytes first; an escape \xNN is that byte as it is.
std::string Unquote(const std::string& typed, std::string& raw) {
    std::string text;
    // Conversion comes before unquoting, so "é" typed in UTF-8 becomes the one byte E9, and text
    // that is not valid UTF-8 is kept as bytes.
    const std::string problem = Utf8ToLatin1(typed, text);
    if (!problem.empty()) return problem;
    // Quotes count only when the same quote character stands at both ends.
    const bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                        text.back() == text.front();
    if (!quoted) {
        raw = text;
        return "";
    }
    raw.clear();
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') {
            raw += text[i];
            continue;
        }
        // A backslash that is the last character before the closing quote has nothing to escape.
        if (i + 2 >= text.size()) return "a lone \\ at the end";
        const char escaped = text[++i];
        if (escaped == 'n') {
            raw += '\n';
        } else if (escaped == 't') {
            raw += '\t';
        } else if (escaped == 'r') {
            raw += '\r';
        } else if (escaped == 'x') {
            // Both hex digits must lie inside the quotes; \x41 yields the byte 0x41.
            const int high = i + 2 < text.size() - 1 ? HexDigit(text[i + 1]) : -1;
            const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
            if (low < 0) return "\\x needs two hex digits";
            raw += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            raw += escaped;  // \" \' \\ and any other character stand for themselves
        }
    }
    return "";
}

// Strips a base prefix (0x, 16#, 2#, and the S7 forms B#16#, W#16#, DW#16#).
int TakeBase(std::string& digits) {
    const std::string upper = UpperCase(digits);
    for (const char* prefix : {"DW#16#", "W#16#", "B#16#", "16#", "0X"}) {
        const std::string p = prefix;
        if (upper.compare(0, p.size(), p) == 0) {
            // The prefix is cut from the original text, not from the upper-cased copy, and the
            // base is returned for strtoll.
            digits = digits.substr(p.size());
            return 16;
        }
    }
    if (upper.compare(0, 2, "2#") == 0) {
        digits = digits.substr(2);
        return 2;
    }
    return 10;
}

// A whole number in min..max: decimal with an optional sign, or unsigned in
// hex or binary.
std::string ParseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    std::string digits = Trim(text);
    const int base = TakeBase(digits);
    // A sign is allowed only in decimal, so 16#-1 is refused.
    const bool sign = !digits.empty() && (digits[0] == '-' || digits[0] == '+');
    if (digits.empty() || (base != 10 && sign) ||
        !std::isalnum(static_cast<unsigned char>(digits[sign ? 1 : 0]))) {
        return "not a whole number";
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(digits.c_str(), &end, base);
    // Any character strtoll did not use makes the text invalid, so "12abc" is refused.
    if (*end != '\0') return "not a whole number";
    // ERANGE covers numbers beyond long long. Smaller ones are then held to the kind's own bounds.
    if (errno == ERANGE || parsed < min || parsed > max) {
        return "not in " + std::to_string(min) + ".." + std::to_string(max);
    }
    value = parsed;
    return "";
}

std::string ParseReal(const std::string& text, double& value, bool lreal = false) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) return "not a number";
    errno = 0;
    char* end = nullptr;
    value = std::strtod(trimmed.c_str(), &end);
    if (*end != '\0') return "not a number";
    // Overflow comes back infinite with ERANGE; an underflow is a tiny value and fine.
    const bool overflow = errno == ERANGE && std::fabs(value) > 1.0;
    // This refuses "inf" and "nan" when they are typed literally.
    if (!std::isfinite(value) && !overflow) return "not a finite number";
    if (lreal) return overflow ? "beyond the range of an LREAL" : "";
    if (overflow || std::fabs(value) > FLT_MAX) return "beyond the range of a REAL";
    return "";
}

std::string ParseBit(const std::string& text, std::vector<uint8_t>& bytes) {
    const std::string word = UpperCase(Trim(text));
    if (word == "1" || word == "TRUE") {
        // A bit is stored as one whole byte holding 0 or 1.
        bytes = {1};
    } else if (word == "0" || word == "FALSE") {
        bytes = {0};
    } else {
        return "a bit takes 0, 1, true or false";
    }
    return "";
}

std::string ParseChar(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string raw;
    const std::string problem = Unquote(text, raw);
    if (!problem.empty()) return problem;
    // The size is counted after unquoting and conversion to Latin-1, so 'é' is one character.
    if (raw.size() != 1) return "a CHAR takes one character";
    bytes = {static_cast<uint8_t>(raw[0])};
    return "";
}

std::string ParseString(const TS7Address& address, const std::string& text,
                        std::vector<uint8_t>& bytes) {
    std::string raw;
    const std::string problem = Unquote(text, raw);
    if (!problem.empty()) return problem;
    // address.Length is the most characters the string holds.
    if (raw.size() > static_cast<size_t>(address.Length)) {
        return std::to_string(raw.size()) + " characters do not fit " + address.TypeName();
    }
    // The buffer starts zeroed at the full size, and SetString then writes the raw text into it.
    bytes.assign(static_cast<size_t>(address.Bytes()), 0);
    SetString(raw.data(), static_cast<int32_t>(raw.size()), static_cast<uint16_t>(address.Length),
              0, bytes.data(), static_cast<uint16_t>(bytes.size()));
    return "";
}

// Hex digits, two per byte, spaces between bytes allowed; exactly the count.
std::string ParseRawBytes(const TS7Address& address, const std::string& text,
                          std::vector<uint8_t>& bytes) {
    std::string digits;
    for (const char c : text) {
        // Spaces are dropped, so "01 02" and "0102" give the same bytes.
        if (c != ' ') digits += c;
    }
    bytes.clear();
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        const int low = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return "bytes are given as hex digits, two per byte";
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // An odd digit count is caught here, after the pairs are read, because the loop stops before a
    // lone last digit.
    if (digits.size() % 2 != 0) return "bytes are given as hex digits, two per byte";
    if (bytes.size() != static_cast<size_t>(address.Length)) {
        return address.TypeName() + " takes " + std::to_string(address.Length) + " bytes, not " +
               std::to_string(bytes.size());
    }
    return "";
}

std::string ParseS5Time(const std::string& text, std::vector<uint8_t>& bytes) {
    std::string number = Trim(text);
    // A trailing s is optional. FormatValue's "2.5 s" reads back because ParseReal trims the space
    // that is left.
    if (!number.empty() && (number.back() == 's' || number.back() == 'S')) number.pop_back();
    double seconds = 0;
    // ParseReal's message is replaced so that the user is told seconds are expected.
    if (!ParseReal(number, seconds).empty()) return "not a number of seconds";
    if (seconds < 0 || seconds > kMaxS5TimeSeconds) return "not in 0..9990 seconds";
    bytes.assign(2, 0);
    // Seconds are narrowed to float before the library encodes them.
    SetWord(static_cast<uint16_t>(SecondsToS5Time(static_cast<float>(seconds))), 0, bytes.data());
    return "";
}

// A count of 0..999 as the three BCD digits of a counter word.
void SetCounterWord(int64_t count, std::vector<uint8_t>& bytes) {
    // For example, 123 is split into 1 and 23, and each part goes through ByteToBCD.
    bytes = {static_cast<uint8_t>(ByteToBCD(static_cast<uint8_t>(count / 100))),
             static_cast<uint8_t>(ByteToBCD(static_cast<uint8_t>(count % 100)))};
}

// For a negative value given to an unsigned word or double word, the signed
// type of the same width: "; for a signed value write MW30:INT".
std::string SignedTypeHint(const TS7Address& address, const std::string& text) {
    const std::string value = Trim(text);
    // A hint is given only when the text starts with a minus sign.
    if (value.empty() || value[0] != '-') return "";
    const char* type = address.Kind == TValueKind::Word    ? "INT"
                       : address.Kind == TValueKind::DWord ? "DINT"
                       : address.Kind == TValueKind::Byte  ? "SINT"
                                                           : nullptr;
    if (type == nullptr) return "";
    // This is the address text before any ':'. For example, -5 for a WORD ends in "; for a signed
    // value write MW30:INT".
    const std::string location = address.Text.substr(0, address.Text.find(':'));
    return "; for a signed value write " + location + ":" + type;
}

// Whole numbers of every width, as the kind's range allows.
std::string ParseWhole(const TS7Address& address, const std::string& text,
                       std::vector<uint8_t>& bytes) {
    struct TRange {
        int64_t Min, Max;
    };
    TRange range{0, 0};
    switch (address.Kind) {
        case TValueKind::Byte:
            range = {0, 255};
            break;
        case TValueKind::Word:
            range = {0, 65535};
            break;
        case TValueKind::Int:
            range = {-32768, 32767};
            break;
        case TValueKind::DWord:
            range = {0, 4294967295LL};
            break;
        case TValueKind::DInt:
            range = {-2147483648LL, 2147483647LL};
            break;
        case TValueKind::SInt:
            range = {-128, 127};
            break;
        case TValueKind::USInt:
            range = {0, 255};
            break;
        case TValueKind::UInt:
            range = {0, 65535};
            break;
        case TValueKind::UDInt:
            range = {0, 4294967295LL};
            break;
        // Any kind without its own case is parsed as a counter of 0..999.
        default:  // Counter
            range = {0, kMaxCount};
            break;
    }
    int64_t value = 0;
    const std::string problem = ParseInteger(text, range.Min, range.Max, value);
    // The hint is added to whatever problem ParseInteger reports, but SignedTypeHint gives it only
    // for negative text on BYTE, WORD and DWORD.
    if (!problem.empty()) return problem + SignedTypeHint(address, text);
    bytes.assign(static_cast<size_t>(address.Bytes()), 0);
    if (address.Kind == TValueKind::Counter) {
        SetCounterWord(value, bytes);
    } else if (address.Bytes() == 1) {
        SetByte(static_cast<uint8_t>(value), 0, bytes.data());
    } else if (address.Bytes() == 2) {
        SetWord(static_cast<uint16_t>(value), 0, bytes.data());
    } else {
        SetDWord(static_cast<uint32_t>(value), 0, bytes.data());
    }
    return "";
}

std::string ParseByKind(const TS7Address& address, const std::string& text,
                        std::vector<uint8_t>& bytes) {
    switch (address.Kind) {
        case TValueKind::Bit:
            return ParseBit(text, bytes);
        case TValueKind::Char:
            return ParseChar(text, bytes);
        case TValueKind::Real: {
            double value = 0;
            const std::string problem = ParseReal(text, value);
            if (!problem.empty()) return problem;
            bytes.assign(4, 0);
            // The value was checked against the float range in ParseReal, and is only now narrowed
            // to float.
            SetFloat(static_cast<float>(value), 0, bytes.data());
            return "";
        }
        case TValueKind::S5Time:
            return ParseS5Time(text, bytes);
        case TValueKind::LReal: {
            double value = 0;
            const std::string problem = ParseReal(text, value, true);
            if (!problem.empty()) return problem;
            bytes.assign(8, 0);
            SetLReal(value, bytes.data());
            return "";
        }
        case TValueKind::Time: {
            int32_t ms = 0;
            const std::string problem = ParseIecTime(text, ms);
            if (!problem.empty()) return problem;
            bytes.assign(4, 0);
            // Signed milliseconds are stored as the bits of a double word.
            SetDWord(static_cast<uint32_t>(ms), 0, bytes.data());
            return "";
        }
        case TValueKind::Date: {
            uint16_t days = 0;
            const std::string problem = ParseIecDate(text, days);
            if (!problem.empty()) return problem;
            bytes.assign(2, 0);
            SetWord(days, 0, bytes.data());
            return "";
        }
        case TValueKind::TimeOfDay: {
            uint32_t ms = 0;
            const std::string problem = ParseTimeOfDay(text, ms);
            if (!problem.empty()) return problem;
            bytes.assign(4, 0);
            SetDWord(ms, 0, bytes.data());
            return "";
        }
        case TValueKind::DateTime:
            // ParseDateAndTime writes into the buffer directly, so it is sized to eight bytes
            // first.
            bytes.assign(8, 0);
            return ParseDateAndTime(text, bytes.data());
        case TValueKind::String:
            return ParseString(address, text, bytes);
        case TValueKind::Bytes:
            return ParseRawBytes(address, text, bytes);
        default:
            // Each kind not listed above goes to ParseWhole.
            return ParseWhole(address, text, bytes);
    }
}

// The elements of a list "[1, 2, 3]" (the brackets may be left out), split
// at commas outside quotes.
std::string SplitList(const std::string& typed, std::vector<std::string>& elements) {
    std::string text = Trim(typed);
    if (!text.empty() && text.front() == '[') {
        // Brackets are optional but must come in pairs.
        if (text.back() != ']') return "a list is written [1, 2, 3]";
        text = text.substr(1, text.size() - 2);
    }
    elements.clear();
    // A blank or empty list gives zero elements, and ParseArray then compares that count to
    // address.Count.
    if (Trim(text).empty()) return "";
    std::string current;
    char quote = '\0';
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != '\0') {
            current += c;
            // Inside quotes, a backslash takes the next character with it, so \" does not end the
            // quote, and commas are kept.
            if (c == '\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == quote) {
                quote = '\0';
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            current += c;
        } else if (c == ',') {
            // An empty element, as in "1,,2", is passed on as empty text, for the kind's parser to
            // refuse.
            elements.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    elements.push_back(Trim(current));
    return "";
}

std::string ParseArray(const TS7Address& address, const std::string& text,
                       std::vector<uint8_t>& bytes) {
    std::vector<std::string> elements;
    const std::string problem = SplitList(text, elements);
    if (!problem.empty()) return problem;
    if (elements.size() != static_cast<size_t>(address.Count)) {
        return address.TypeName() + " takes " + std::to_string(address.Count) + " values, not " +
               std::to_string(elements.size());
    }
    const bool bits = address.Kind == TValueKind::Bit;
    // The whole buffer is zeroed at ValueBytes size, and each element's bytes are copied in at
    // that element's offset.
    bytes.assign(static_cast<size_t>(address.ValueBytes()), 0);
    for (int32_t i = 0; i < address.Count; ++i) {
        const TS7Address element = address.Element(i);
        std::vector<uint8_t> one;
        // Each element is parsed with its own address from Element(i).
        const std::string why = ParseByKind(element, elements[static_cast<size_t>(i)], one);
        if (!why.empty())
            return "element " + std::to_string(i) + " \"" + elements[static_cast<size_t>(i)] +
                   "\": " + why;
        // Bit arrays take one byte per element at index i; other kinds sit Stride() bytes apart.
        const size_t at = bits ? static_cast<size_t>(i) : static_cast<size_t>(i * address.Stride());
        std::copy(one.begin(), one.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return "";
}

std::string FormatString(const TS7Address& address, const uint8_t* bytes) {
    // The text is escaped with the double quote, so Unquote can read it back.
    return "\"" + Escape(S7StringBytes(address, bytes), '"') + "\"";
}

std::string FormatRawBytes(const TS7Address& address, const uint8_t* bytes) {
    std::string text;
    // The bytes are separated by spaces, a form ParseRawBytes accepts.
    for (int32_t i = 0; i < address.Length; ++i) {
        if (i > 0) text += ' ';
        text += HexByte(bytes[i]);
    }
    return text;
}

}  // namespace

// Read from the bytes themselves: the library's string call ends at a zero
// byte, which an S7 string may well hold.
std::string S7StringBytes(const TS7Address& address, const uint8_t* bytes) {
    // Byte 1 holds the current length, and the characters start at byte 2. The length is clamped
    // to address.Length, so a larger stored count reads no further than the declared size.
    const size_t current = std::min<size_t>(bytes[1], static_cast<size_t>(address.Length));
    return std::string(reinterpret_cast<const char*>(bytes) + 2, current);
}

std::string FormatValue(const TS7Address& address, const uint8_t* bytes) {
    if (address.IsArray()) {
        std::string text = "[";
        const bool bits = address.Kind == TValueKind::Bit;
        for (int32_t i = 0; i < address.Count; ++i) {
            if (i > 0) text += ", ";
            // Arrays are formatted element by element through this same function; bits sit at byte
            // i, and other kinds at i * Stride().
            text += FormatValue(address.Element(i), bytes + (bits ? i : i * address.Stride()));
        }
        return text + "]";
    }
    switch (address.Kind) {
        case TValueKind::Bit:
            // Any non-zero byte shows as 1.
            return bytes[0] != 0 ? "1" : "0";
        case TValueKind::Byte:
            return std::to_string(GetByte(0, bytes));
        case TValueKind::Char:
            return "'" + Escape(std::string(1, static_cast<char>(bytes[0])), '\'') + "'";
        case TValueKind::Word:
            return std::to_string(GetWord(0, bytes));
        case TValueKind::Int:
            // The word is cast to int16_t, so the same bits print as a signed value.
            return std::to_string(static_cast<int16_t>(GetWord(0, bytes)));
        case TValueKind::DWord:
            return std::to_string(GetDWord(0, bytes));
        case TValueKind::DInt:
            return std::to_string(static_cast<int32_t>(GetDWord(0, bytes)));
        case TValueKind::Real:
            return FormatNumber(GetFloat(0, bytes));
        case TValueKind::S5Time:
            return FormatNumber(S5TimeToSeconds(static_cast<uint16_t>(GetWord(0, bytes)))) + " s";
        case TValueKind::Counter:
            return std::to_string(GetCounter(0, bytes));
        case TValueKind::String:
            return FormatString(address, bytes);
        case TValueKind::Bytes:
            return FormatRawBytes(address, bytes);
        case TValueKind::SInt:
            return std::to_string(static_cast<int8_t>(GetByte(0, bytes)));
        case TValueKind::USInt:
            return std::to_string(GetByte(0, bytes));
        case TValueKind::UInt:
            return std::to_string(GetWord(0, bytes));
        case TValueKind::UDInt:
            return std::to_string(GetDWord(0, bytes));
        case TValueKind::LReal:
            return FormatDouble(GetLReal(bytes));
        case TValueKind::Time:
            // GetInteger reads the double word as signed, which is what FormatIecTime's sign
            // handling relies on.
            return FormatIecTime(GetInteger(0, bytes));
        case TValueKind::Date:
            return FormatIecDate(GetWord(0, bytes));
        case TValueKind::TimeOfDay: {
            const uint32_t ms = GetDWord(0, bytes);
            // A count of a whole day or more has no clock time, so the raw milliseconds are shown
            // instead.
            return ms < kMsPerDay ? FormatTimeOfDay(ms) : "TOD#? (" + std::to_string(ms) + " ms)";
        }
        case TValueKind::DateTime:
            return FormatDateAndTime(bytes);
    }
    // This is reached only for a kind that has no case in the switch.
    return "";
}

std::string ParseValue(const TS7Address& address, const std::string& text,
                       std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> parsed;
    const std::string problem =
        address.IsArray() ? ParseArray(address, text, parsed) : ParseByKind(address, text, parsed);
    if (!problem.empty()) {
        return "bad value \"" + text + "\" for " + address.Text + " (" + address.TypeName() +
               "): " + problem;
    }
    // bytes is replaced only on success; on failure the caller's buffer is left as it was.
    bytes = std::move(parsed);
    return "";
}

}  // namespace corvane::cli
