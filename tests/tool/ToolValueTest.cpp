// Values as the tool shows and takes them, per kind: the PLC's bytes as text
// and as JSON, text back to bytes, and values that do not fit refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "S7Address.h"
#include "TextEncoding.h"
#include "ValueText.h"

namespace corvane::testing {

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the tool's value conversion against tables of addresses and PLC bytes. FormatValue turns
// bytes into display text, and ParseValue must turn that same text back into the same bytes.
// ParseValue also accepts other notations, and it refuses bad input with a message naming the
// address, type and cause while leaving its output vector untouched. ValueJson gives the JSON
// form, and two locale tests set LC_ALL through a scope guard to show that Latin-1 letters appear
// as UTF-8 only under a UTF-8 locale. Address parses an address text and records a failure if
// ParseS7Address returns an error, so every row rests on a valid address.
cli::TS7Address Address(const std::string& text) {
    cli::TS7Address address;
    EXPECT_EQ("", cli::ParseS7Address(text, address));
    return address;
}

// One display row: the address text, the bytes as the PLC holds them, and the exact text the tool
// shows for them; Plc must be as long as the address's byte count.
struct TFormatCase {
    const char* Address;
    Bytes Plc;
    const char* Text;
};

// Multi-byte values are big-endian: MW0 with 0x12, 0x34 reads 0x1234 = 4660, and MW0:INT with
// 0xFF, 0xFE is the two's complement -2. A STRING[8] row holds a maximum-length byte, a
// current-length byte and eight character bytes, ten in all, and only the current length shows.
// Quotes and backslashes are escaped, and bytes such as 0x07 and 0x85 show as \xNN. A counter
// holds three BCD digits, so 0x01, 0x23 shows as 123.
const TFormatCase kFormats[] = {
    {"DB1.DBX0.0", {1}, "1"},
    {"DB1.DBX0.0", {0}, "0"},
    {"MB0", {0xFF}, "255"},
    {"DB1.DBB0:CHAR", {'A'}, "'A'"},
    {"DB1.DBB0:CHAR", {'\''}, "'\\''"},
    {"DB1.DBB0:CHAR", {0x07}, "'\\x07'"},
    {"MW0", {0x12, 0x34}, "4660"},
    {"MW0:INT", {0xFF, 0xFE}, "-2"},
    {"MD0", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
    {"MD0:DINT", {0x80, 0x00, 0x00, 0x00}, "-2147483648"},
    {"MD0:REAL", {0xC0, 0x20, 0x00, 0x00}, "-2.5"},
    {"MD0:REAL", {0x42, 0xF6, 0xE6, 0x66}, "123.45"},
    {"T5", {0x11, 0x23}, "12.3 s"},  // time base 100 ms, 123
    {"T5", {0x39, 0x99}, "9990 s"},  // the longest S5TIME
    {"DB1.DBW0:S5TIME", {0x00, 0x05}, "0.05 s"},
    {"C3", {0x01, 0x23}, "123"},
    {"DB1.DBB0:STRING[8]", {8, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}, "\"hello\""},
    {"DB1.DBB0:STRING[8]", {8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\"\""},
    {"DB1.DBB0:STRING[8]", {8, 5, 'a', '"', '\\', '\n', 0x85, 0, 0, 0}, "\"a\\\"\\\\\\n\\x85\""},
    // A zero byte is a character like any other: the whole current length shows.
    {"DB1.DBB0:STRING[8]", {8, 4, 'a', 0, 'b', 'c', 0, 0, 0, 0}, "\"a\\x00bc\""},
    {"DB1.DBB0:BYTES[3]", {0x01, 0xAB, 0xFF}, "01 AB FF"},
};

TEST(ToolValueTest, PlcBytesShowAsTextAndReadBack) {
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(std::string(c.Address) + " " + c.Text);
        const cli::TS7Address address = Address(c.Address);
        // ASSERT ends the whole test before FormatValue could read beyond the row's bytes when the
        // vector is shorter than the address's width.
        ASSERT_EQ(static_cast<size_t>(address.Bytes()), c.Plc.size());
        EXPECT_EQ(c.Text, cli::FormatValue(address, c.Plc.data()));

        // What the tool shows, given back to it, writes the same bytes.
        Bytes parsed;
        // The shown text, quotes and escapes included, must be accepted as input, so a display
        // change that ParseValue cannot read back fails here.
        EXPECT_EQ("", cli::ParseValue(address, c.Text, parsed));
        EXPECT_EQ(c.Plc, parsed);
    }
}

// One parse row: input text and the bytes it must produce; unlike the display rows, the text need
// not be what the tool would show.
struct TParseCase {
    const char* Address;
    const char* Text;
    Bytes Plc;
};

// Accepted notations include the 0x, 16#, B#16#, W#16#, DW#16# and 2# prefixes, surrounding
// spaces, a leading +, true and false in any case, and strings with or without quotes, where only
// quoted ones take escapes. STRING[4] rows always give 2 + 4 bytes with unused characters zeroed:
// "a b" gives 4, 3, 'a', ' ', 'b', 0. A lone single quote for a CHAR is taken as the character
// itself.
const TParseCase kParses[] = {
    {"M0.0", "true", {1}},
    {"M0.0", "FALSE", {0}},
    {"MB0", "0x1F", {0x1F}},
    {"MB0", "16#1f", {0x1F}},
    {"MB0", "B#16#1F", {0x1F}},
    {"MB0", "2#101", {0x05}},
    {"MB0", " 7 ", {0x07}},
    {"MW0", "65535", {0xFF, 0xFF}},
    {"MW0", "W#16#1234", {0x12, 0x34}},
    {"MW0:INT", "-32768", {0x80, 0x00}},
    {"MW0:INT", "+5", {0x00, 0x05}},
    {"MD0", "DW#16#DEADBEEF", {0xDE, 0xAD, 0xBE, 0xEF}},
    {"MD0:DINT", "-1", {0xFF, 0xFF, 0xFF, 0xFF}},
    {"MD0:REAL", "1.5e0", {0x3F, 0xC0, 0x00, 0x00}},
    {"MD0:REAL", "-0", {0x80, 0x00, 0x00, 0x00}},
    {"T1", "12.3s", {0x11, 0x23}},
    {"T1", "0", {0x00, 0x00}},
    {"C1", "999", {0x09, 0x99}},
    {"C1", "0", {0x00, 0x00}},
    {"DB1.DBB0:CHAR", "Z", {'Z'}},
    {"DB1.DBB0:CHAR", "'\\x41'", {'A'}},
    {"DB1.DBB0:CHAR", "'", {'\''}},
    {"DB1.DBB0:STRING[4]", "abcd", {4, 4, 'a', 'b', 'c', 'd'}},
    {"DB1.DBB0:STRING[4]", "\"a b\"", {4, 3, 'a', ' ', 'b', 0}},
    {"DB1.DBB0:STRING[4]", "", {4, 0, 0, 0, 0, 0}},
    {"DB1.DBB0:STRING[4]", "\"\\t\\r\\x00\"", {4, 3, '\t', '\r', 0, 0}},
    {"DB1.DBB0:STRING[4]", "x=y", {4, 3, 'x', '=', 'y', 0}},
    {"DB1.DBB0:BYTES[3]", "01abFF", {0x01, 0xAB, 0xFF}},
    // Text typed in UTF-8 is stored as Latin-1; bytes that are no UTF-8 as they are.
    {"DB1.DBB0:STRING[4]", "Gr\xC3\xBC\xC3\x9F", {4, 4, 'G', 'r', 0xFC, 0xDF}},
    {"DB1.DBB0:CHAR", "\xC3\xA4", {0xE4}},
    {"DB1.DBB0:CHAR", "\xE4", {0xE4}},
    {"DB1.DBB0:STRING[4]", "\"\\xC3\\xA4\"", {4, 2, 0xC3, 0xA4, 0, 0}},
};

TEST(ToolValueTest, TextBecomesThePlcBytes) {
    for (const TParseCase& c : kParses) {
        SCOPED_TRACE(std::string(c.Address) + " " + c.Text);
        Bytes parsed;
        EXPECT_EQ("", cli::ParseValue(Address(c.Address), c.Text, parsed));
        EXPECT_EQ(c.Plc, parsed);
    }
}

// One refusal row; Problem is only the tail of the message, and the test builds the prefix from
// the parsed address.
struct TRefusalCase {
    const char* Address;
    const char* Text;
    const char* Problem;
};

// Limits follow the type: byte 0..255, word 0..65535, INT -32768..32767, DWORD up to 4294967295,
// S5TIME 0..9990 seconds, counter 0..999. A negative value for an unsigned type adds a hint naming
// the signed type at the same address, as MB0 points at MB0:SINT. Twenty nines are reported as out
// of range rather than as malformed text.
const TRefusalCase kRefusals[] = {
    {"MB0", "300", "not in 0..255"},
    {"MB0", "256", "not in 0..255"},
    {"MB0", "-1", "not in 0..255; for a signed value write MB0:SINT"},
    {"MB0", "", "not a whole number"},
    {"MB0", "12a", "not a whole number"},
    {"MB0", "1.5", "not a whole number"},
    {"MB0", "0x", "not a whole number"},
    {"MB0", "-0x1", "not a whole number; for a signed value write MB0:SINT"},
    {"MW0", "65536", "not in 0..65535"},
    // A negative value for an unsigned word points at the signed type.
    {"MW30", "-5", "not in 0..65535; for a signed value write MW30:INT"},
    {"DB1.DBD4:DWORD", "-1", "not in 0..4294967295; for a signed value write DB1.DBD4:DINT"},
    {"MW0:INT", "32768", "not in -32768..32767"},
    {"MW0:INT", "-32769", "not in -32768..32767"},
    {"MD0", "4294967296", "not in 0..4294967295"},
    {"MD0", "99999999999999999999", "not in 0..4294967295"},
    {"MD0:DINT", "2147483648", "not in -2147483648..2147483647"},
    {"MD0:REAL", "1e39", "beyond the range of a REAL"},
    {"MD0:REAL", "-1e300", "beyond the range of a REAL"},
    {"MD0:REAL", "nan", "not a finite number"},
    {"MD0:REAL", "inf", "not a finite number"},
    {"MD0:REAL", "1,5", "not a number"},
    {"T1", "-1", "not in 0..9990 seconds"},
    {"T1", "9991", "not in 0..9990 seconds"},
    {"T1", "soon", "not a number of seconds"},
    {"C1", "1000", "not in 0..999"},
    {"C1", "-1", "not in 0..999"},
    {"M0.0", "2", "a bit takes 0, 1, true or false"},
    {"M0.0", "on", "a bit takes 0, 1, true or false"},
    {"DB1.DBB0:CHAR", "AB", "a CHAR takes one character"},
    {"DB1.DBB0:CHAR", "", "a CHAR takes one character"},
    {"DB1.DBB0:STRING[4]", "hello", "5 characters do not fit STRING[4]"},
    {"DB1.DBB0:STRING[4]", "\"ab\\x4\"", "\\x needs two hex digits"},
    {"DB1.DBB0:STRING[4]", "\"ab\\\"", "a lone \\ at the end"},
    {"DB1.DBB0:STRING[4]", "\xE2\x82\xAC", "character U+20AC has no Latin-1 byte"},
    {"DB1.DBB0:BYTES[3]", "0102", "BYTES[3] takes 3 bytes, not 2"},
    {"DB1.DBB0:BYTES[3]", "01020304", "BYTES[3] takes 3 bytes, not 4"},
    {"DB1.DBB0:BYTES[3]", "01020", "bytes are given as hex digits, two per byte"},
    {"DB1.DBB0:BYTES[3]", "0102GG", "bytes are given as hex digits, two per byte"},
};

TEST(ToolValueTest, ValuesThatDoNotFitAreRefusedWithTheirCause) {
    for (const TRefusalCase& c : kRefusals) {
        SCOPED_TRACE(std::string(c.Address) + " " + c.Text);
        const cli::TS7Address address = Address(c.Address);
        // Prefilled with 0x55 so that the check after the call shows a refusal leaves the output
        // vector as it was.
        Bytes parsed = {0x55};
        // The full message reads: bad value "<text>" for <address text> (<type name>): <problem>.
        EXPECT_EQ(std::string("bad value \"") + c.Text + "\" for " + address.Text + " (" +
                      address.TypeName() + "): " + c.Problem,
                  cli::ParseValue(address, c.Text, parsed));
        EXPECT_EQ(Bytes{0x55}, parsed);
    }
}

// One JSON row: PLC bytes and the compact dump() of what ValueJson returns for them.
struct TJsonCase {
    const char* Address;
    Bytes Plc;
    const char* Json;
};

const TJsonCase kJson[] = {
    {"M0.0", {1}, "true"},
    {"MB0", {200}, "200"},
    {"MW0:INT", {0xFF, 0xFE}, "-2"},
    {"MD0", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
    {"MD0:REAL", {0x41, 0x44, 0xCC, 0xCD}, "12.3"},  // the float's shortest form
    {"MD0:REAL", {0x7F, 0xC0, 0x00, 0x00}, "null"},  // NaN has no JSON number
    {"T1", {0x11, 0x23}, "12.3"},
    {"C1", {0x01, 0x23}, "123"},
    {"DB1.DBB0:CHAR", {'"'}, "\"\\\"\""},
    {"DB1.DBB0:STRING[4]", {4, 2, 'o', 0xE4, 0, 0}, "\"o\xC3\xA4\""},  // Latin-1 in, UTF-8 out
    {"DB1.DBB0:STRING[4]", {4, 3, 'a', 0, 'b', 0}, "\"a\\u0000b\""},
    {"DB1.DBB0:BYTES[3]", {0x01, 0xAB, 0xFF}, "[1,171,255]"},
};

TEST(ToolValueTest, PlcBytesAsJson) {
    for (const TJsonCase& c : kJson) {
        SCOPED_TRACE(c.Address);
        // dump() with no indent gives compact JSON without spaces, which is why the array row
        // reads [1,171,255].
        EXPECT_EQ(c.Json, cli::ValueJson(Address(c.Address), c.Plc.data()).dump());
    }
}

// Sets LC_ALL for the life of a scope, as the tool's user would.
class TScopedLocale {
  public:
    // Records whether LC_ALL was set and to what, so the destructor can restore the exact prior
    // state, including the variable being absent.
    explicit TScopedLocale(const char* locale) {
        const char* before = getenv("LC_ALL");
        Had = before != nullptr;
        if (Had) Before = before;
        // The third argument 1 overwrites any existing value.
        setenv("LC_ALL", locale, 1);
    }
    ~TScopedLocale() {
        if (Had) {
            setenv("LC_ALL", Before.c_str(), 1);
        } else {
            // LC_ALL was unset before, so it is removed again rather than set to an empty string.
            unsetenv("LC_ALL");
        }
    }

  private:
    // Tells an unset LC_ALL from one set to an empty string, which Before alone cannot do.
    bool Had = false;
    std::string Before;
};

// Latin-1 letters show as themselves on a UTF-8 terminal (and read back the
// same); elsewhere as \xNN. Control bytes are escaped either way.
TEST(ToolValueTest, Latin1LettersShowAsTextWhereTheTerminalSpeaksUtf8) {
    const cli::TS7Address address = Address("DB1.DBB0:STRING[4]");
    // Under UTF-8, 0xFC and 0xDF show as UTF-8 letters while 0x9C stays escaped; under ISO-8859-1
    // all three are escaped.
    const Bytes plc = {4, 4, 'G', 0xFC, 0xDF, 0x9C};
    {
        // This guard lives in an inner block, so it restores LC_ALL before the second guard is
        // built.
        const TScopedLocale locale("de_DE.UTF-8");
        const std::string text = cli::FormatValue(address, plc.data());
        EXPECT_EQ("\"G\xC3\xBC\xC3\x9F\\x9C\"", text);
        Bytes parsed;
        EXPECT_EQ("", cli::ParseValue(address, text, parsed));
        EXPECT_EQ(plc, parsed);
    }
    // This guard lasts to the end of the test and restores LC_ALL on exit.
    const TScopedLocale locale("de_DE.ISO-8859-1");
    EXPECT_EQ("\"G\\xFC\\xDF\\x9C\"", cli::FormatValue(address, plc.data()));
}

// LocaleSpeaksUtf8 counts an empty name, C, and a name without a charset as UTF-8. Only a charset
// other than UTF-8 or utf8 gives false, and an @ modifier after the charset does not change the
// answer.
TEST(ToolValueTest, LocalesThatNameAnotherCharsetAreNoUtf8) {
    const struct {
        const char* Locale;
        bool Utf8;
    } cases[] = {{"", true},
                 {"C", true},
                 {"C.UTF-8", true},
                 {"en_US.utf8", true},
                 {"de_DE.UTF-8@euro", true},
                 {"de_DE.ISO-8859-1", false},
                 {"ru_RU.KOI8-R", false},
                 {"de_DE@euro", true}};
    for (const auto& c : cases) EXPECT_EQ(c.Utf8, cli::LocaleSpeaksUtf8(c.Locale)) << c.Locale;
}

}  // namespace

}  // namespace corvane::testing
