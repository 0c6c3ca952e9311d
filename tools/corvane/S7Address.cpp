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

// The lower bound, 1, is checked in ParseDataBlock.
constexpr int64_t kMaxDbNumber = 65535;
// A request addresses bytes as 24-bit bit addresses, and timers and counters
// by 24-bit element numbers.
constexpr int64_t kByteAddressEnd = int64_t{1} << 21;
// 1 << 21 is 2097152 bytes, the 2^24 bit addresses divided by 8; 1 << 24 allows element numbers up
// to 16777215.
constexpr int64_t kElementNumberEnd = int64_t{1} << 24;
constexpr int64_t kMaxBit = 7;
constexpr int64_t kMaxStringCapacity = 254;  // an S7 STRING holds at most 254 characters
constexpr int64_t kMaxRawBytes = 1024;       // the largest raw block an item takes
// Together with kBitsPerByte it also bounds BOOL arrays: 1024 bytes hold 8192 bits.
constexpr int64_t kMaxArrayBytes = 1024;     // an array is one item of raw bytes too
constexpr int32_t kBitsPerByte = 8;
// Digits beyond this are out of every range; capping keeps the arithmetic safe.
constexpr int64_t kNumberCap = int64_t{1} << 40;

// Listed in complaints when an address begins with no known area; the second list is for --cpu
// 200.
const char kAreaHint[] = "DB, I, Q, M, T or C";
const char kAreaHint200[] = "V, I, Q, M, AIW, AQW, T, C or DB";

// How wide the location part of an address is: X, B, W or D.
enum class TWidth { Bit, Byte, Word, DWord };

// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string UpperCase(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Reads an address from left to right, matching it upper-cased; what it
// quotes back in a complaint is the text as written.
class TScanner {
  public:
    // toupper maps each char to one char, so both strings have the same length and Pos indexes
    // either: matching uses Text, quoting uses Original.
    explicit TScanner(const std::string& text) : Original(text), Text(UpperCase(text)) {}

    bool AtEnd() const { return Pos >= Text.size(); }
    char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
    std::string Rest() const { return Original.substr(Pos); }

    // Matches against the upper-cased text, so callers pass upper-case letters.
    bool Take(char c) {
        if (Peek() != c) return false;
        ++Pos;
        return true;
    }

    bool Take(const std::string& word) {
        // compare with a count past the end compares only what is left, so a word longer than the
        // rest never matches and nothing is consumed.
        if (Text.compare(Pos, word.size(), word) != 0) return false;
        Pos += word.size();
        return true;
    }

    // Decimal digits as a number (capped); false when no digit follows.
    bool TakeNumber(int64_t& value) {
        const size_t first = Pos;
        value = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) {
            // Each step is capped at 1 << 40, so value * 10 stays below 1 << 44 and cannot
            // overflow; "99999999999999999999" reads as 1 << 40, which every range check then
            // refuses.
            value = std::min(kNumberCap, value * 10 + (Text[Pos] - '0'));
            ++Pos;
        }
        return Pos > first;
    }

    // A run of letters (and, with digits, of digits too), upper-cased.
    std::string TakeWord(bool digits) {
        // With digits, an underscore belongs to the word too, so TIME_OF_DAY is taken whole;
        // without them a word ends at a digit, so "X12" gives "X".
        const size_t first = Pos;
        while (std::isalpha(static_cast<unsigned char>(Peek())) ||
               (digits && (std::isdigit(static_cast<unsigned char>(Peek())) || Peek() == '_'))) {
            ++Pos;
        }
        return Text.substr(first, Pos - first);
    }

  private:
    const std::string Original;
    const std::string Text;
    size_t Pos = 0;
};

// Takes one width letter; with none, nothing is consumed and false is returned.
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

// Kinds without a width letter of their own (BYTE, CHAR, SINT, USINT, STRING, BYTES,
// DATE_AND_TIME) fall to Byte; LREAL counts as DWord here and gets its byte-address exception in
// ParseType.
TWidth WidthOf(TValueKind kind) {
    switch (kind) {
        case TValueKind::Bit:
            return TWidth::Bit;
        case TValueKind::Word:
        case TValueKind::Int:
        case TValueKind::S5Time:
        case TValueKind::Counter:
        case TValueKind::UInt:
        case TValueKind::Date:
            return TWidth::Word;
        case TValueKind::DWord:
        case TValueKind::DInt:
        case TValueKind::Real:
        case TValueKind::UDInt:
        case TValueKind::LReal:
        case TValueKind::Time:
        case TValueKind::TimeOfDay:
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

bool IsAnalogArea(int32_t area) {
    return area == CV_AREA_ANALOG_INPUTS_200 || area == CV_AREA_ANALOG_OUTPUTS_200;
}

// The byte address and, on a bit address, ".bit".
std::string ParseByteAndBit(TScanner& in, TWidth width, TS7Address& address) {
    int64_t start = 0;
    if (!in.TakeNumber(start)) return "missing byte address";
    // Clamped to kByteAddressEnd so the int32_t cast holds; any address that large then fails in
    // CheckReach, since Start + Bytes() passes the end.
    address.Start = static_cast<int32_t>(std::min(start, kByteAddressEnd));
    if (width != TWidth::Bit) {
        // A '.' after a byte, word or double word address gets its own message rather than
        // "unexpected ... at the end".
        if (in.Peek() == '.') return "a bit number belongs on a bit address only (DBX, M10.0 ...)";
        return "";
    }
    if (!in.Take('.')) return "missing bit number (a bit address ends in .0 to .7)";
    int64_t bit = 0;
    if (!in.TakeNumber(bit)) return "missing bit number after '.'";
    // M10.8 fails here.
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
    // DB10.DBW4: ".DB", then the width letter W, then the byte address 4.
    if (!in.Take(".DB") || !TakeWidth(in, width)) {
        return "expected .DBX, .DBB, .DBW or .DBD after DB" + std::to_string(number);
    }
    return ParseByteAndBit(in, width, address);
}

// I, Q or M, then B, W, D (or X) and the byte address; a bare letter is a bit.
std::string ParseProcessArea(TScanner& in, int32_t area, TWidth& width, TS7Address& address) {
    address.Area = area;
    // A bare letter means a bit, as in M10.0, while MW20 takes W as its width.
    if (!TakeWidth(in, width)) width = TWidth::Bit;
    return ParseByteAndBit(in, width, address);
}

// T<n> or C<n>: a timer or counter by its number.
std::string ParseElement(TScanner& in, int32_t area, TWidth& width, TS7Address& address) {
    const bool timer = area == CV_AREA_TIMERS;
    address.Area = area;
    // The kind is set here because ParseAll keeps the kind of a timer or counter instead of
    // deriving it from the width.
    address.Kind = timer ? TValueKind::S5Time : TValueKind::Counter;
    width = TWidth::Word;
    int64_t number = 0;
    if (!in.TakeNumber(number)) return timer ? "missing timer number" : "missing counter number";
    // T16777215 is accepted, T16777216 refused.
    if (number >= kElementNumberEnd) {
        return std::string(timer ? "timer" : "counter") +
               " number beyond what one request can carry (at most 16777215)";
    }
    address.Start = static_cast<int32_t>(number);
    return "";
}

// V memory of an S7-200: DB1 in S7 terms. V10.3, VB10, VW10, VD10 (VX10.3 too).
std::string ParseVMemory(TScanner& in, TWidth& width, TS7Address& address) {
    // V memory goes out as DB1; the VMemory flag makes CanonicalText write it back as V10.3, VW10
    // and so on.
    address.Area = CV_AREA_DB;
    address.DbNumber = 1;
    address.VMemory = true;
    if (!TakeWidth(in, width)) width = TWidth::Bit;
    return ParseByteAndBit(in, width, address);
}

// AIW0, AQW2: the S7-200's analog words, at even byte addresses.
std::string ParseAnalog(TScanner& in, int32_t area, TWidth& width, TS7Address& address) {
    address.Area = area;
    const char* name = area == CV_AREA_ANALOG_INPUTS_200 ? "AIW" : "AQW";
    // "AI" or "AQ" has been taken by the caller; only W may follow.
    if (!in.Take('W'))
        return std::string("analog values are words: ") + name + "0, " + name + "2 ...";
    width = TWidth::Word;
    const std::string problem = ParseByteAndBit(in, width, address);
    if (!problem.empty()) return problem;
    // AIW3 is refused here.
    if (address.Start % 2 != 0) {
        return std::string("analog words lie at even addresses (") + name + "0, " + name + "2 ...)";
    }
    return "";
}

// The areas both notations share: I (E), Q (A), M, T and C (Z); areaHint lists
// the notation's areas when the address begins with none of them.
std::string ParseSharedArea(TScanner& in, TWidth& width, TS7Address& address,
                            const char* areaHint) {
    const char letter = in.Peek();
    const bool known = letter != '\0' && std::string("IEQAMTCZ").find(letter) != std::string::npos;
    if (!known) {
        // The run of letters is only quoted: "X5" gives "unknown area X"; an address that starts
        // with a digit gets the hint alone.
        const std::string word = in.TakeWord(false);
        if (word.empty()) return std::string("an address begins with its area: ") + areaHint;
        return "unknown area " + word + " (" + areaHint + ")";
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

// The S7-200 areas, with the reason for those the library cannot address.
std::string ParseLocation200(TScanner& in, TWidth& width, TS7Address& address) {
    // DB is tried before any single letter, and AI and AQ before the shared areas, where A would
    // be taken as Q.
    if (in.Take("DB")) return ParseDataBlock(in, width, address);
    if (in.Take("SM")) {
        return "the special memory SM cannot be addressed through the library (its area code 5 "
               "stands for timers there)";
    }
    if (in.Take("HC")) return "the high-speed counters HC are no area the library can address";
    if (in.Take("AI")) return ParseAnalog(in, CV_AREA_ANALOG_INPUTS_200, width, address);
    if (in.Take("AQ")) return ParseAnalog(in, CV_AREA_ANALOG_OUTPUTS_200, width, address);
    const char letter = in.Peek();
    if (letter == 'V') {
        in.Take(letter);
        return ParseVMemory(in, width, address);
    }
    return ParseSharedArea(in, width, address, kAreaHint200);
}

// An S7-200 form given without --cpu 200: say how to have it.
std::string S7200Hint(const TScanner& in) {
    const std::string rest = UpperCase(in.Rest());
    for (const char* prefix : {"AIW", "AQW", "SM", "HC", "VB", "VW", "VD", "VX", "V"}) {
        const std::string p = prefix;
        if (rest.compare(0, p.size(), p) == 0 &&
            (p != "V" || (rest.size() > 1 && std::isdigit(static_cast<unsigned char>(rest[1]))))) {
            return p + " is S7-200 notation: add --cpu 200";
        }
    }
    return "";
}

std::string ParseLocation(TScanner& in, TWidth& width, TS7Address& address) {
    if (in.Take("DB")) return ParseDataBlock(in, width, address);
    const std::string hint = S7200Hint(in);
    if (!hint.empty()) return hint;
    return ParseSharedArea(in, width, address, kAreaHint);
}

struct TTypeName {
    const char* Name;
    TValueKind Kind;
};

// TypeName takes the first entry of a kind, so the long names stand before TOD and DT; ParseType
// matches names exactly.
constexpr TTypeName kTypeNames[] = {
    {"BOOL", TValueKind::Bit},
    {"BYTE", TValueKind::Byte},
    {"CHAR", TValueKind::Char},
    {"WORD", TValueKind::Word},
    {"INT", TValueKind::Int},
    {"S5TIME", TValueKind::S5Time},
    {"DWORD", TValueKind::DWord},
    {"DINT", TValueKind::DInt},
    {"REAL", TValueKind::Real},
    {"STRING", TValueKind::String},
    {"BYTES", TValueKind::Bytes},
    {"SINT", TValueKind::SInt},
    {"USINT", TValueKind::USInt},
    {"UINT", TValueKind::UInt},
    {"UDINT", TValueKind::UDInt},
    {"LREAL", TValueKind::LReal},
    {"TIME", TValueKind::Time},
    {"DATE", TValueKind::Date},
    {"TIME_OF_DAY", TValueKind::TimeOfDay},
    {"DATE_AND_TIME", TValueKind::DateTime},
    // Short forms, read but never written back.
    {"TOD", TValueKind::TimeOfDay},
    {"DT", TValueKind::DateTime},
};

const char kTypeList[] =
    "BOOL, BYTE, CHAR, SINT, USINT, WORD, INT, UINT, DATE, S5TIME, DWORD, DINT, UDINT, REAL, "
    "LREAL, TIME, TIME_OF_DAY, DATE_AND_TIME, STRING[n], BYTES[n]; TYPE[n] for an array";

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
        // A bare STRING takes the full 254 characters; a bare BYTES is refused.
        if (!isString) return "BYTES needs its count, as in BYTES[4]";
        address.Length = static_cast<int32_t>(kMaxStringCapacity);
        return "";
    }
    int64_t length = 0;
    if (!in.TakeNumber(length)) return "missing length in " + name + "[...]";
    if (!in.Take(']')) return "missing ']' after " + name + "[" + std::to_string(length);
    // STRING[255] and BYTES[0] fail here.
    if (length < 1 || length > most) {
        return name + " length " + std::to_string(length) + " is not in 1.." + std::to_string(most);
    }
    address.Length = static_cast<int32_t>(length);
    return "";
}

// "[n]" after a type: an array of n elements, held as one item of raw bytes.
std::string ParseCount(TScanner& in, const std::string& name, TS7Address& address) {
    // Without '[' the type is no array and Count is left as it was.
    if (!in.Take('[')) return "";
    int64_t count = 0;
    if (!in.TakeNumber(count)) return "missing element count in " + name + "[...]";
    if (!in.Take(']')) return "missing ']' after " + name + "[" + std::to_string(count);
    if (count < 1) return "an array holds at least 1 element";
    // Count is clamped to 8193, one past the most bits allowed, so the int32_t cast holds while
    // the check below still fails. INT[600] spans 599 * 2 + 2 = 1200 bytes and is refused;
    // BOOL[8192] at bit 0 fits in 1024 bytes, at bit 1 it needs 1025.
    address.Count =
        static_cast<int32_t>(std::min<int64_t>(count, kMaxArrayBytes * kBitsPerByte + 1));
    if (address.Bytes() > kMaxArrayBytes || count > kMaxArrayBytes * kBitsPerByte) {
        return name + "[" + std::to_string(count) + "] takes " +
               std::to_string(std::min<int64_t>(count, kNumberCap) *
                              (address.Kind == TValueKind::Bit ? 1 : address.Stride())) +
               (address.Kind == TValueKind::Bit ? " bits" : " bytes") +
               ", more than an item holds (" + std::to_string(kMaxArrayBytes) + " bytes)";
    }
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
        return "unknown type " + name + " (" + kTypeList + ")";
    }
    // Eight bytes have no width letter: LREAL takes a byte address as well.
    const bool lrealOnBytes = found->Kind == TValueKind::LReal && width == TWidth::Byte;
    // DB1.DBW0:REAL fails here, since REAL needs a double word address.
    if (WidthOf(found->Kind) != width && !lrealOnBytes) {
        return name + " needs " + AddressesOfWidth(WidthOf(found->Kind));
    }
    if (IsAnalogArea(address.Area) && WidthOf(found->Kind) != TWidth::Word) {
        return "analog words take word types (WORD, INT, UINT ...)";
    }
    address.Kind = found->Kind;
    // BYTES returns after its length, so in BYTES[4][2] the "[2]" is left for ParseAll to refuse,
    // while STRING[20][3] goes on to an array of three strings.
    if (found->Kind == TValueKind::Bytes) return ParseLength(in, name, address);
    if (found->Kind == TValueKind::String) {
        const std::string problem = ParseLength(in, name, address);
        if (!problem.empty()) return problem;
    }
    // The name passed is the element's canonical type name, such as STRING[20], used in the
    // messages.
    return ParseCount(in, address.TypeName(), address);
}

std::string CheckReach(const TS7Address& address) {
    if (IsElementArea(address.Area)) return "";
    // Widened to int64_t before adding. DB1.DBD2097150 ends at 2097154, past 2097152, and is
    // refused; timers and counters were bounded in ParseElement.
    if (int64_t{address.Start} + address.Bytes() > kByteAddressEnd) {
        return "beyond what one request can carry (byte addresses end at 2097151)";
    }
    return "";
}

// "e0.3" becomes I0.3, and "%db1.dbw0:word" becomes DB1.DBW0 because WORD is the plain kind of W,
// while MD4:REAL keeps its type; TOD and DT come back as their long names.
std::string CanonicalText(const TS7Address& address) {
    const TWidth width = WidthOf(address.Kind);
    std::string text;
    switch (address.Area) {
        case CV_AREA_TIMERS:
            return "T" + std::to_string(address.Start);
        case CV_AREA_COUNTERS:
            return "C" + std::to_string(address.Start);
        case CV_AREA_ANALOG_INPUTS_200:
        case CV_AREA_ANALOG_OUTPUTS_200:
            text = address.Area == CV_AREA_ANALOG_INPUTS_200 ? "AIW" : "AQW";
            break;
        case CV_AREA_DB:
            if (address.VMemory) {
                text = "V";
                if (width != TWidth::Bit) text += WidthLetter(width);
                break;
            }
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
    // A type is written only where it differs from the width's plain kind, or on any array.
    if (address.Kind != PlainKind(width) || address.IsArray()) text += ":" + address.TypeName();
    return text;
}

std::string ParseAll(const std::string& text, TS7Address& address, TNotation notation) {
    if (text.empty()) return "empty";
    TScanner in(text);
    // Byte until the location sets it; timers and counters set Word.
    TWidth width = TWidth::Byte;
    std::string problem = notation == TNotation::S7200 ? ParseLocation200(in, width, address)
                                                       : ParseLocation(in, width, address);
    if (problem.empty()) {
        // The kind follows from the width unless the area holds timers or counters, whose kind
        // ParseElement has already set.
        address.Kind = IsElementArea(address.Area) ? address.Kind : PlainKind(width);
        if (in.Take(':')) problem = ParseType(in, width, address);
    }
    // Quotes the rest as the user wrote it.
    if (problem.empty() && !in.AtEnd()) problem = "unexpected \"" + in.Rest() + "\" at the end";
    if (problem.empty()) problem = CheckReach(address);
    return problem;
}

}  // namespace

int32_t TS7Address::ElementBytes() const {
    switch (Kind) {
        case TValueKind::Bit:
        case TValueKind::Byte:
        case TValueKind::Char:
        case TValueKind::SInt:
        case TValueKind::USInt:
            return 1;
        case TValueKind::Word:
        case TValueKind::Int:
        case TValueKind::S5Time:
        case TValueKind::Counter:
        case TValueKind::UInt:
        case TValueKind::Date:
            return 2;
        case TValueKind::DWord:
        case TValueKind::DInt:
        case TValueKind::Real:
        case TValueKind::UDInt:
        case TValueKind::Time:
        case TValueKind::TimeOfDay:
            return 4;
        case TValueKind::LReal:
        case TValueKind::DateTime:
            return 8;
        case TValueKind::String:
            // The two bytes before the characters (capacity and current length) plus the
            // characters: STRING[20] takes 22.
            return Length + 2;
        case TValueKind::Bytes:
            return Length;
    }
    return 1;
}

int32_t TS7Address::Stride() const {
    const int32_t bytes = ElementBytes();
    // Strings in an array start at even offsets: STRING[3] takes 5 bytes and a stride of 6.
    return Kind == TValueKind::String ? bytes + bytes % 2 : bytes;
}

int32_t TS7Address::Bytes() const {
    if (!IsArray()) return ElementBytes();
    // Bits counted from the first bit's position and rounded up to whole bytes: four bits from .6
    // take (6 + 4 + 7) / 8 = 2 bytes.
    if (Kind == TValueKind::Bit) return (Bit + Count + kBitsPerByte - 1) / kBitsPerByte;
    // The last element needs no padding: STRING[3][2] takes 6 + 5 = 11 bytes.
    return (Count - 1) * Stride() + ElementBytes();
}

int32_t TS7Address::ValueBytes() const {
    // A BOOL array counts one per element here, rather than its packed bytes.
    return IsArray() && Kind == TValueKind::Bit ? Count : Bytes();
}

TS7Address TS7Address::Element(int32_t index) const {
    TS7Address element = *this;
    element.Count = 0;
    if (Kind == TValueKind::Bit) {
        // DB1.DBX0.6:BOOL[4], index 3: bit 9, so the element lies at byte 1, bit 1 (DB1.DBX1.1).
        const int32_t bit = Bit + index;
        element.Start = Start + bit / kBitsPerByte;
        element.Bit = static_cast<uint8_t>(bit % kBitsPerByte);
    } else {
        element.Start = Start + index * Stride();
    }
    // Each element carries its own canonical text, so messages and output name the element rather
    // than the array.
    element.Text = CanonicalText(element);
    return element;
}

int32_t TS7Address::ItemType() const {
    // An array of any type goes out as one block of raw bytes.
    if (IsArray()) return CV_TYPE_BLOCK;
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
        // Kinds without a library type of their own share one of the same size; LREAL and
        // DATE_AND_TIME, eight bytes each, go out as blocks.
        case TValueKind::SInt:
        case TValueKind::USInt:
            return CV_TYPE_BYTE;
        case TValueKind::UInt:
        case TValueKind::Date:
            return CV_TYPE_WORD;
        case TValueKind::UDInt:
        case TValueKind::TimeOfDay:
            return CV_TYPE_DWORD;
        case TValueKind::Time:
            return CV_TYPE_DINT;
        case TValueKind::Bytes:
        case TValueKind::LReal:
        case TValueKind::DateTime:
            return CV_TYPE_BLOCK;
    }
    return CV_TYPE_BYTE;
}

uint16_t TS7Address::ItemLength() const {
    // A block's length is its byte count and a string's is its capacity; other types take 0.
    if (ItemType() == CV_TYPE_BLOCK) return static_cast<uint16_t>(Bytes());
    return Kind == TValueKind::String ? static_cast<uint16_t>(Length) : 0;
}

std::string TS7Address::TypeName() const {
    // INT[10]: the element's name with Count cleared, then the count in brackets.
    if (IsArray()) {
        TS7Address element = *this;
        element.Count = 0;
        return element.TypeName() + "[" + std::to_string(Count) + "]";
    }
    switch (Kind) {
        case TValueKind::String:
            return "STRING[" + std::to_string(Length) + "]";
        case TValueKind::Bytes:
            return "BYTES[" + std::to_string(Length) + "]";
        // COUNTER has no entry in kTypeNames, which lists only the types an address may be given.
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

TNotation NotationOf(const std::string& cpuFamily) {
    // Any family but "200" reads the S7-300 notation.
    return cpuFamily == "200" ? TNotation::S7200 : TNotation::S7300;
}

std::string ParseS7Address(const std::string& text, TS7Address& address, TNotation notation) {
    // Parsed into a fresh address, so the caller's is replaced only on success.
    TS7Address parsed;
    // Newer STEP 7 versions write absolute addresses with a leading %: "%MW20".
    const bool percent = !text.empty() && text[0] == '%';
    const std::string problem = ParseAll(percent ? text.substr(1) : text, parsed, notation);
    // The message quotes the text as given, with any leading % included.
    if (!problem.empty()) return "bad address \"" + text + "\": " + problem;
    parsed.Text = CanonicalText(parsed);
    address = parsed;
    return "";
}

const char* AddressNotationHelp() {
    return "Addresses: DB10.DBW4, DB10.DBX4.1, DB1.DBD8:REAL, DB1.DBB10:STRING[20], MW20, MB0,\n"
           "M10.0, IB0, I0.3, QW2, Q2.7, T5 (timer), C3 (counter); E and A stand for I and Q;\n"
           "a leading % is allowed (%MW20, %DB1.DBW0).\n"
           "Types after ':': BOOL on a bit; BYTE, CHAR, SINT, USINT, STRING[n] (n <= 254),\n"
           "BYTES[n], DATE_AND_TIME (DT) on a byte (DBB, MB ...); WORD, INT, UINT, DATE, S5TIME\n"
           "on a word; DWORD, DINT, UDINT, REAL, LREAL (8 bytes; a byte address too), TIME,\n"
           "TIME_OF_DAY (TOD) on a double word. TYPE[n] is an array of n (DB1.DBW0:INT[10], "
           "DB1.DBX0.0:BOOL[16]), read\n"
           "as a list and written from one: [1, 2, 3].\n"
           "With --cpu 200 the S7-200 notation: V10.3, VB10, VW10, VD10 (V memory is DB1), I, Q,\n"
           "M, AIW0, AQW0, T, C.";
}

}  // namespace corvane::cli
