// The S7 address notation: read strictly from left to right, each form that
// does not fit named in one line, and written back in one canonical form.
#include "S7Address.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

#include "corvane.h"

namespace corvane::cli {

namespace {

constexpr int64_t kMaxDbNumber = 65535;
// A request addresses bytes as 24-bit bit addresses, and timers and counters
// by 24-bit element numbers.
constexpr int64_t kByteAddressEnd = int64_t{1} << 21;
constexpr int64_t kElementNumberEnd = int64_t{1} << 24;
constexpr int64_t kMaxBit = 7;
constexpr int64_t kMaxStringCapacity = 254;  // an S7 STRING holds at most 254 characters
constexpr int64_t kMaxRawBytes = 1024;       // the largest raw block an item takes
// Digits beyond this are out of every range; capping keeps the arithmetic safe.
constexpr int64_t kNumberCap = int64_t{1} << 40;

const char kAreaHint[] = "DB, I, Q, M, T or C";

// How wide the location part of an address is: X, B, W or D.
enum class TWidth { Bit, Byte, Word, DWord };

std::string UpperCase(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Reads an address from left to right, matching it upper-cased; what it
// quotes back in a complaint is the text as written.
class TScanner {
  public:
    explicit TScanner(const std::string& text) : Original(text), Text(UpperCase(text)) {}

    bool AtEnd() const { return Pos >= Text.size(); }
    char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
    std::string Rest() const { return Original.substr(Pos); }

    bool Take(char c) {
        if (Peek() != c) return false;
        ++Pos;
        return true;
    }

    bool Take(const std::string& word) {
        if (Text.compare(Pos, word.size(), word) != 0) return false;
        Pos += word.size();
        return true;
    }

    // Decimal digits as a number (capped); false when no digit follows.
    bool TakeNumber(int64_t& value) {
        const size_t first = Pos;
        value = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) {
            value = std::min(kNumberCap, value * 10 + (Text[Pos] - '0'));
            ++Pos;
        }
        return Pos > first;
    }

    // A run of letters (and, with digits, of digits too), upper-cased.
    std::string TakeWord(bool digits) {
        const size_t first = Pos;
        while (std::isalpha(static_cast<unsigned char>(Peek())) ||
               (digits && std::isdigit(static_cast<unsigned char>(Peek())))) {
            ++Pos;
        }
        return Text.substr(first, Pos - first);
    }

  private:
    const std::string Original;
    const std::string Text;
    size_t Pos = 0;
};

bool TakeWidth(TScanner& in, TWidth& width) {
    if (in.Take('X')) {
        width = TWidth::Bit;
    } else if (in.Take('B')) {
        width = TWidth::Byte;
    } else if (in.Take('W')) {
        width = TWidth::Word;
    } else if (in.Take('D')) {
        width = TWidth::DWord;
    } else {
        return false;
    }
    return true;
}

TValueKind PlainKind(TWidth width) {
    switch (width) {
        case TWidth::Bit:
            return TValueKind::Bit;
        case TWidth::Byte:
            return TValueKind::Byte;
        case TWidth::Word:
            return TValueKind::Word;
        case TWidth::DWord:
            return TValueKind::DWord;
    }
    return TValueKind::Byte;
}

TWidth WidthOf(TValueKind kind) {
    switch (kind) {
        case TValueKind::Bit:
            return TWidth::Bit;
        case TValueKind::Word:
        case TValueKind::Int:
        case TValueKind::S5Time:
        case TValueKind::Counter:
            return TWidth::Word;
        case TValueKind::DWord:
        case TValueKind::DInt:
        case TValueKind::Real:
            return TWidth::DWord;
        default:
            return TWidth::Byte;
    }
}

char WidthLetter(TWidth width) {
    switch (width) {
        case TWidth::Bit:
            return 'X';
        case TWidth::Byte:
            return 'B';
        case TWidth::Word:
            return 'W';
        case TWidth::DWord:
            return 'D';
    }
    return 'B';
}

bool IsElementArea(int32_t area) {
    return area == CV_AREA_TIMERS || area == CV_AREA_COUNTERS;
}

// The byte address and, on a bit address, ".bit".
std::string ParseByteAndBit(TScanner& in, TWidth width, TS7Address& address) {
    int64_t start = 0;
    if (!in.TakeNumber(start)) return "missing byte address";
    address.Start = static_cast<int32_t>(std::min(start, kByteAddressEnd));
    if (width != TWidth::Bit) {
        if (in.Peek() == '.') return "a bit number belongs on a bit address only (DBX, M10.0 ...)";
        return "";
    }
    if (!in.Take('.')) return "missing bit number (a bit address ends in .0 to .7)";
    int64_t bit = 0;
    if (!in.TakeNumber(bit)) return "missing bit number after '.'";
    if (bit > kMaxBit) return "bit " + std::to_string(bit) + " is not in 0..7";
    address.Bit = static_cast<uint8_t>(bit);
    return "";
}

// DB<n>.DB{X,B,W,D}<byte>[.<bit>], after the leading "DB".
std::string ParseDataBlock(TScanner& in, TWidth& width, TS7Address& address) {
    address.Area = CV_AREA_DB;
    int64_t number = 0;
    if (!in.TakeNumber(number)) return "missing data block number after DB";
    if (number < 1 || number > kMaxDbNumber) {
        return "data block number " + std::to_string(number) + " is not in 1..65535";
    }
    address.DbNumber = static_cast<int32_t>(number);
    if (!in.Take(".DB") || !TakeWidth(in, width)) {
        return "expected .DBX, .DBB, .DBW or .DBD after DB" + std::to_string(number);
    }
    return ParseByteAndBit(in, width, address);
}

// I, Q or M, then B, W, D (or X) and the byte address; a bare letter is a bit.
std::string ParseProcessArea(TScanner& in, int32_t area, TWidth& width, TS7Address& address) {
    address.Area = area;
    if (!TakeWidth(in, width)) width = TWidth::Bit;
    return ParseByteAndBit(in, width, address);
}

// T<n> or C<n>: a timer or counter by its number.
std::string ParseElement(TScanner& in, int32_t area, TWidth& width, TS7Address& address) {
    const bool timer = area == CV_AREA_TIMERS;
    address.Area = area;
    address.Kind = timer ? TValueKind::S5Time : TValueKind::Counter;
    width = TWidth::Word;
    int64_t number = 0;
    if (!in.TakeNumber(number)) return timer ? "missing timer number" : "missing counter number";
    if (number >= kElementNumberEnd) {
        return std::string(timer ? "timer" : "counter") +
               " number beyond what one request can carry (at most 16777215)";
    }
    address.Start = static_cast<int32_t>(number);
    return "";
}

std::string ParseLocation(TScanner& in, TWidth& width, TS7Address& address) {
    if (in.Take("DB")) return ParseDataBlock(in, width, address);
    const char letter = in.Peek();
    const bool known = letter != '\0' && std::string("IEQAMTCZ").find(letter) != std::string::npos;
    if (!known) {
        const std::string word = in.TakeWord(false);
        if (word.empty()) return std::string("an address begins with its area: ") + kAreaHint;
        return "unknown area " + word + " (" + kAreaHint + ")";
    }
    in.Take(letter);
    switch (letter) {
        case 'I':
        case 'E':
            return ParseProcessArea(in, CV_AREA_INPUTS, width, address);
        case 'Q':
        case 'A':
            return ParseProcessArea(in, CV_AREA_OUTPUTS, width, address);
        case 'M':
            return ParseProcessArea(in, CV_AREA_FLAGS, width, address);
        case 'T':
            return ParseElement(in, CV_AREA_TIMERS, width, address);
        default:
            return ParseElement(in, CV_AREA_COUNTERS, width, address);
    }
}

struct TTypeName {
    const char* Name;
    TValueKind Kind;
};

constexpr TTypeName kTypeNames[] = {
    {"BOOL", TValueKind::Bit},      {"BYTE", TValueKind::Byte},   {"CHAR", TValueKind::Char},
    {"WORD", TValueKind::Word},     {"INT", TValueKind::Int},     {"S5TIME", TValueKind::S5Time},
    {"DWORD", TValueKind::DWord},   {"DINT", TValueKind::DInt},   {"REAL", TValueKind::Real},
    {"STRING", TValueKind::String}, {"BYTES", TValueKind::Bytes},
};

const char* AddressesOfWidth(TWidth width) {
    switch (width) {
        case TWidth::Bit:
            return "a bit address (DBX, M10.0 ...)";
        case TWidth::Byte:
            return "a byte address (DBB, MB, IB, QB)";
        case TWidth::Word:
            return "a word address (DBW, MW, IW, QW)";
        case TWidth::DWord:
            return "a double word address (DBD, MD, ID, QD)";
    }
    return "";
}

// "[n]" after STRING (optional: a bare STRING holds 254) or BYTES (required).
std::string ParseLength(TScanner& in, const std::string& name, TS7Address& address) {
    const bool isString = address.Kind == TValueKind::String;
    const int64_t most = isString ? kMaxStringCapacity : kMaxRawBytes;
    if (!in.Take('[')) {
        if (!isString) return "BYTES needs its count, as in BYTES[4]";
        address.Length = static_cast<int32_t>(kMaxStringCapacity);
        return "";
    }
    int64_t length = 0;
    if (!in.TakeNumber(length)) return "missing length in " + name + "[...]";
    if (!in.Take(']')) return "missing ']' after " + name + "[" + std::to_string(length);
    if (length < 1 || length > most) {
        return name + " length " + std::to_string(length) + " is not in 1.." + std::to_string(most);
    }
    address.Length = static_cast<int32_t>(length);
    return "";
}

// ":TYPE" after the location; the type must fit the location's width.
std::string ParseType(TScanner& in, TWidth width, TS7Address& address) {
    if (IsElementArea(address.Area)) return "timers and counters take no type";
    const std::string name = in.TakeWord(true);
    if (name.empty()) return "missing type after ':'";
    const TTypeName* found = nullptr;
    for (const TTypeName& entry : kTypeNames) {
        if (name == entry.Name) found = &entry;
    }
    if (found == nullptr) {
        return "unknown type " + name +
               " (BOOL, BYTE, CHAR, WORD, INT, DWORD, DINT, REAL, S5TIME, STRING[n], BYTES[n])";
    }
    if (WidthOf(found->Kind) != width) {
        return name + " needs " + AddressesOfWidth(WidthOf(found->Kind));
    }
    address.Kind = found->Kind;
    if (found->Kind == TValueKind::String || found->Kind == TValueKind::Bytes) {
        return ParseLength(in, name, address);
    }
    return "";
}

std::string CheckReach(const TS7Address& address) {
    if (IsElementArea(address.Area)) return "";
    if (int64_t{address.Start} + address.Bytes() > kByteAddressEnd) {
        return "beyond what one request can carry (byte addresses end at 2097151)";
    }
    return "";
}

std::string CanonicalText(const TS7Address& address) {
    const TWidth width = WidthOf(address.Kind);
    std::string text;
    switch (address.Area) {
        case CV_AREA_TIMERS:
            return "T" + std::to_string(address.Start);
        case CV_AREA_COUNTERS:
            return "C" + std::to_string(address.Start);
        case CV_AREA_DB:
            text = "DB" + std::to_string(address.DbNumber) + ".DB" + WidthLetter(width);
            break;
        default:
            text = address.Area == CV_AREA_INPUTS    ? "I"
                   : address.Area == CV_AREA_OUTPUTS ? "Q"
                                                     : "M";
            if (width != TWidth::Bit) text += WidthLetter(width);
            break;
    }
    text += std::to_string(address.Start);
    if (width == TWidth::Bit) text += "." + std::to_string(address.Bit);
    if (address.Kind != PlainKind(width)) text += ":" + address.TypeName();
    return text;
}

std::string ParseAll(const std::string& text, TS7Address& address) {
    if (text.empty()) return "empty";
    TScanner in(text);
    TWidth width = TWidth::Byte;
    std::string problem = ParseLocation(in, width, address);
    if (problem.empty()) {
        address.Kind = IsElementArea(address.Area) ? address.Kind : PlainKind(width);
        if (in.Take(':')) problem = ParseType(in, width, address);
    }
    if (problem.empty() && !in.AtEnd()) problem = "unexpected \"" + in.Rest() + "\" at the end";
    if (problem.empty()) problem = CheckReach(address);
    return problem;
}

}  // namespace

int32_t TS7Address::Bytes() const {
    switch (Kind) {
        case TValueKind::Bit:
        case TValueKind::Byte:
        case TValueKind::Char:
            return 1;
        case TValueKind::Word:
        case TValueKind::Int:
        case TValueKind::S5Time:
        case TValueKind::Counter:
            return 2;
        case TValueKind::DWord:
        case TValueKind::DInt:
        case TValueKind::Real:
            return 4;
        case TValueKind::String:
            return Length + 2;
        case TValueKind::Bytes:
            return Length;
    }
    return 1;
}

int32_t TS7Address::ItemType() const {
    switch (Kind) {
        case TValueKind::Bit:
            return CV_TYPE_BIT;
        case TValueKind::Byte:
            return CV_TYPE_BYTE;
        case TValueKind::Char:
            return CV_TYPE_CHAR;
        case TValueKind::Word:
            return CV_TYPE_WORD;
        case TValueKind::Int:
            return CV_TYPE_INT;
        case TValueKind::DWord:
            return CV_TYPE_DWORD;
        case TValueKind::DInt:
            return CV_TYPE_DINT;
        case TValueKind::Real:
            return CV_TYPE_REAL;
        case TValueKind::S5Time:
            return CV_TYPE_S5TIME;
        case TValueKind::Counter:
            return CV_TYPE_COUNTER;
        case TValueKind::String:
            return CV_TYPE_STRING;
        case TValueKind::Bytes:
            return CV_TYPE_BLOCK;
    }
    return CV_TYPE_BYTE;
}

uint16_t TS7Address::ItemLength() const {
    const bool sized = Kind == TValueKind::String || Kind == TValueKind::Bytes;
    return sized ? static_cast<uint16_t>(Length) : 0;
}

std::string TS7Address::TypeName() const {
    switch (Kind) {
        case TValueKind::String:
            return "STRING[" + std::to_string(Length) + "]";
        case TValueKind::Bytes:
            return "BYTES[" + std::to_string(Length) + "]";
        case TValueKind::Counter:
            return "COUNTER";
        default:
            break;
    }
    for (const TTypeName& entry : kTypeNames) {
        if (entry.Kind == Kind) return entry.Name;
    }
    return "";
}

std::string ParseS7Address(const std::string& text, TS7Address& address) {
    TS7Address parsed;
    // Newer STEP 7 versions write absolute addresses with a leading %: "%MW20".
    const bool percent = !text.empty() && text[0] == '%';
    const std::string problem = ParseAll(percent ? text.substr(1) : text, parsed);
    if (!problem.empty()) return "bad address \"" + text + "\": " + problem;
    parsed.Text = CanonicalText(parsed);
    address = parsed;
    return "";
}

const char* AddressNotationHelp() {
    return "Addresses: DB10.DBW4, DB10.DBX4.1, DB1.DBD8:REAL, DB1.DBB10:STRING[20], MW20, MB0,\n"
           "M10.0, IB0, I0.3, QW2, Q2.7, T5 (timer), C3 (counter); E and A stand for I and Q;\n"
           "a leading % is allowed (%MW20, %DB1.DBW0).\n"
           "Types after ':': BOOL on a bit; BYTE, CHAR, STRING[n] (n <= 254), BYTES[n] on a byte\n"
           "(DBB, MB ...); WORD, INT, S5TIME on a word; DWORD, DINT, REAL on a double word.";
}

}  // namespace corvane::cli
