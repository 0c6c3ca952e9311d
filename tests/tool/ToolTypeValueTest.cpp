// The values of the new types as text and JSON, both ways: the PLC's bytes
// each form stands for, and the values refused with their exact causes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "S7Address.h"
#include "ValueText.h"

namespace corvane::testing {

namespace {

using Bytes = std::vector<uint8_t>;

// Uses EXPECT because ASSERT needs a void function. A failed parse is still recorded, and whatever
// the parser left in the address is returned.
cli::TS7Address Address(const std::string& text) {
    cli::TS7Address address;
    EXPECT_EQ("", cli::ParseS7Address(text, address));
    return address;
}

// One value in three forms: the typed text, the bytes ParseValue must produce, and FormatValue's
// text for those bytes.
struct TRoundCase {
    const char* Address;
    const char* Typed;  // what a user types
    Bytes Plc;          // what lands on the PLC
    const char* Shown;  // how the tool shows it
};

// Values are big-endian: INT -2 is FF FE, and LREAL is an IEEE 754 double, so -2.5 is C0 04
// followed by zeros. TIME is signed 32-bit milliseconds: 1d2h3m4s5ms is 93,784,005 = 0x059707C5,
// and a bare 1500 means 1500 ms. DATE counts days from 1990-01-01, so 1990-01-02 is 1. TOD counts
// milliseconds from midnight, so 8:30 is 30,600,000 = 0x01D2EB40.
const TRoundCase kRounds[] = {
    {"DB1.DBB0:SINT", "-128", {0x80}, "-128"},
    {"DB1.DBB0:SINT", "127", {0x7F}, "127"},
    {"DB1.DBB0:USINT", "200", {0xC8}, "200"},
    {"DB1.DBW0:UINT", "65535", {0xFF, 0xFF}, "65535"},
    {"DB1.DBD0:UDINT", "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
    {"DB1.DBD0:LREAL", "-2.5", {0xC0, 0x04, 0, 0, 0, 0, 0, 0}, "-2.5"},
    {"DB1.DBD0:LREAL", "0.1", {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, "0.1"},
    {"DB1.DBD0:TIME", "T#1d2h3m4s5ms", {0x05, 0x97, 0x07, 0xC5}, "T#1d2h3m4s5ms"},
    {"DB1.DBD0:TIME", "TIME#-1s", {0xFF, 0xFF, 0xFC, 0x18}, "T#-1s"},
    {"DB1.DBD0:TIME", "1500", {0, 0, 0x05, 0xDC}, "T#1s500ms"},
    {"DB1.DBD0:TIME", "t#1.5s", {0, 0, 0x05, 0xDC}, "T#1s500ms"},
    {"DB1.DBD0:TIME", "T#2h_30m", {0x00, 0x89, 0x54, 0x40}, "T#2h30m"},
    {"DB1.DBD0:TIME", "T#0ms", {0, 0, 0, 0}, "T#0ms"},
    {"DB1.DBD0:TIME", "T#24d20h31m23s647ms", {0x7F, 0xFF, 0xFF, 0xFF}, "T#24d20h31m23s647ms"},
    {"DB1.DBD0:TIME", "T#-24d20h31m23s648ms", {0x80, 0, 0, 0}, "T#-24d20h31m23s648ms"},
    {"DB1.DBW0:DATE", "D#1990-01-01", {0, 0}, "D#1990-01-01"},
    {"DB1.DBW0:DATE", "2024-02-29", {0x30, 0xBD}, "D#2024-02-29"},
    {"DB1.DBW0:DATE", "DATE#2168-12-31", {0xFF, 0x62}, "D#2168-12-31"},
    {"DB1.DBD0:TOD", "TOD#12:34:56.789", {0x02, 0xB3, 0x2C, 0x95}, "TOD#12:34:56.789"},
    {"DB1.DBD0:TOD", "TIME_OF_DAY#23:59:59.999", {0x05, 0x26, 0x5B, 0xFF}, "TOD#23:59:59.999"},
    {"DB1.DBD0:TOD", "8:30", {0x01, 0xD2, 0xEB, 0x40}, "TOD#08:30:00.000"},
    {"DB1.DBD0:TOD", "00:00:00.5", {0, 0, 0x01, 0xF4}, "TOD#00:00:00.500"},
    // DATE_AND_TIME: BCD, the weekday (1 Sunday .. 7 Saturday) in the last nibble.
    {"DB1.DBB0:DT",
     "DT#2024-05-01-12:34:56.789",
     {0x24, 0x05, 0x01, 0x12, 0x34, 0x56, 0x78, 0x94},
     "DT#2024-05-01-12:34:56.789"},
    {"DB1.DBB0:DT",
     "1999-12-31 23:59:59",
     {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x00, 0x06},
     "DT#1999-12-31-23:59:59.000"},
    {"DB1.DBB0:DATE_AND_TIME",
     "DATE_AND_TIME#2011-03-05T14:51:42.123",
     {0x11, 0x03, 0x05, 0x14, 0x51, 0x42, 0x12, 0x37},
     "DT#2011-03-05-14:51:42.123"},
    // Arrays from lists, shown as lists.
    {"DB1.DBW0:INT[3]", "[1, -2, 3]", {0, 1, 0xFF, 0xFE, 0, 3}, "[1, -2, 3]"},
    {"DB1.DBW0:INT[3]", "1,-2,3", {0, 1, 0xFF, 0xFE, 0, 3}, "[1, -2, 3]"},
    {"DB1.DBX0.0:BOOL[4]", "[1, 0, true, false]", {1, 0, 1, 0}, "[1, 0, 1, 0]"},
    {"DB1.DBB0:CHAR[3]", "['a', ',', \"b\"]", {'a', ',', 'b'}, "['a', ',', 'b']"},
    {"DB1.DBB0:STRING[3][2]",
     "[\"ab\", \"c,d\"]",
     {3, 2, 'a', 'b', 0, 0, 3, 3, 'c', ',', 'd'},
     "[\"ab\", \"c,d\"]"},
    {"DB1.DBW0:DATE[2]",
     "[D#1990-01-02, 1990-01-03]",
     {0, 1, 0, 2},
     "[D#1990-01-02, D#1990-01-03]"},
};

// The shown text is parsed again and must give the same bytes, so every shown form, including
// normalised ones such as T#1s500ms, is valid input.
TEST(ToolTypeValueTest, ValuesGoToThePlcsBytesAndBack) {
    for (const TRoundCase& c : kRounds) {
        SCOPED_TRACE(std::string(c.Address) + " " + c.Typed);
        const cli::TS7Address address = Address(c.Address);
        // For arrays the buffer holds ValueBytes: BOOL[4] becomes 1, 0, 1, 0, and STRING[3][2]
        // pads element 0 to 6 bytes but not the last one, 11 bytes in all.
        Bytes bytes;
        ASSERT_EQ("", cli::ParseValue(address, c.Typed, bytes));
        // DT is BCD: 2024-05-01-12:34:56.789 gives 24 05 01 12 34 56, then 78 9 for the
        // milliseconds, with weekday 4 (Wednesday) in the last nibble.
        EXPECT_EQ(c.Plc, bytes);
        EXPECT_EQ(c.Shown, cli::FormatValue(address, bytes.data()));
        // What the tool shows, it takes back.
        Bytes again;
        ASSERT_EQ("", cli::ParseValue(address, c.Shown, again));
        EXPECT_EQ(bytes, again);
    }
}

// Integers, LREAL and TIME become JSON numbers, with TIME in milliseconds. DATE, TOD and DT become
// strings without their prefixes, and DT puts a T between date and time. Arrays become JSON
// arrays, with BOOL elements as true and false. The DT row with first byte 0x50 yields null.
TEST(ToolTypeValueTest, JsonCarriesNumbersTextsAndLists) {
    const struct {
        const char* Address;
        Bytes Plc;
        nlohmann::json Value;
    } cases[] = {
        {"DB1.DBB0:SINT", {0xFB}, -5},
        {"DB1.DBD0:UDINT", {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295u},
        {"DB1.DBD0:LREAL", {0xC0, 0x04, 0, 0, 0, 0, 0, 0}, -2.5},
        {"DB1.DBD0:TIME", {0xFF, 0xFF, 0xFC, 0x18}, -1000},
        {"DB1.DBW0:DATE", {0x30, 0xBD}, "2024-02-29"},
        {"DB1.DBD0:TOD", {0x02, 0xB3, 0x2C, 0x95}, "12:34:56.789"},
        {"DB1.DBB0:DT",
         {0x24, 0x05, 0x01, 0x12, 0x34, 0x56, 0x78, 0x94},
         "2024-05-01T12:34:56.789"},
        {"DB1.DBB0:DT", {0x50, 0x05, 0x01, 0x12, 0x34, 0x56, 0x78, 0x94}, nullptr},
        {"DB1.DBW0:INT[2]", {0xFF, 0xFF, 0, 7}, {-1, 7}},
        {"DB1.DBX0.0:BOOL[3]", {1, 0, 1}, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        EXPECT_EQ(c.Value, cli::ValueJson(Address(c.Address), c.Plc.data()));
    }
}

// For the same bytes the text form does not fail: it is DT#? followed by all 8 bytes in hex, in
// parentheses.
TEST(ToolTypeValueTest, ADateAndTimeTheLibraryCannotConvertShowsItsBytes) {
    const Bytes plc = {0x50, 0x05, 0x01, 0x12, 0x34, 0x56, 0x78, 0x94};
    EXPECT_EQ("DT#? (50 05 01 12 34 56 78 94)",
              cli::FormatValue(Address("DB1.DBB0:DT"), plc.data()));
}

struct TRefusedValue {
    const char* Address;
    const char* Typed;
    const char* Problem;
};

// A plain DB1.DBB0 is unsigned, so its cause adds a hint to use SINT. TIME units must come in the
// order d, h, m, s, ms, and T#24d20h31m23s648ms is 1 ms past the maximum. Array elements are
// counted from 0, so in [1, 40000] the bad value is element 1.
const TRefusedValue kRefused[] = {
    {"DB1.DBB0:SINT", "128", "not in -128..127"},
    {"DB1.DBB0:USINT", "-1", "not in 0..255"},
    {"DB1.DBB0", "-1", "not in 0..255; for a signed value write DB1.DBB0:SINT"},
    {"DB1.DBW0:UINT", "65536", "not in 0..65535"},
    {"DB1.DBD0:UDINT", "-1", "not in 0..4294967295"},
    {"DB1.DBD0:LREAL", "1e400", "beyond the range of an LREAL"},
    {"DB1.DBD0:LREAL", "x", "not a number"},
    {"DB1.DBD0:TIME", "T#24d20h31m23s648ms", "not in T#-24d20h31m23s648ms..T#24d20h31m23s647ms"},
    {"DB1.DBD0:TIME", "T#1s2m", "a time is written T#1d2h3m4s5ms (units d, h, m, s, ms in order)"},
    {"DB1.DBD0:TIME", "T#", "not a time"},
    {"DB1.DBW0:DATE", "D#1989-12-31", "not in D#1990-01-01..D#2168-12-31"},
    {"DB1.DBW0:DATE", "D#2023-02-29", "no such day"},
    {"DB1.DBW0:DATE", "1.5.2024", "a date is written YYYY-MM-DD"},
    {"DB1.DBD0:TOD", "24:00:00", "no such time of day"},
    {"DB1.DBD0:TOD", "noon", "a time of day is written HH:MM:SS.mmm"},
    {"DB1.DBB0:DT", "DT#2038-01-01-00:00:00",
     "not in DT#1990-01-01-00:00:00..DT#2037-12-31-23:59:59.999"},
    {"DB1.DBB0:DT", "DT#2024-13-01-00:00:00", "no such day"},
    {"DB1.DBB0:DT", "DT#2024-05-01 25:00", "no such time of day"},
    {"DB1.DBB0:DT", "yesterday", "a date and time is written DT#YYYY-MM-DD-HH:MM:SS.mmm"},
    {"DB1.DBW0:INT[3]", "[1, 2]", "INT[3] takes 3 values, not 2"},
    {"DB1.DBW0:INT[2]", "[1, 40000]", "element 1 \"40000\": not in -32768..32767"},
    {"DB1.DBW0:INT[2]", "[1, 2", "a list is written [1, 2, 3]"},
    {"DB1.DBX0.0:BOOL[2]", "[1, 2]", "element 1 \"2\": a bit takes 0, 1, true or false"},
};

// The prefix uses the parsed address's canonical Text and TypeName(), not the table's text.
TEST(ToolTypeValueTest, ValuesThatDoNotFitAreRefusedWithTheirCause) {
    for (const TRefusedValue& c : kRefused) {
        SCOPED_TRACE(std::string(c.Address) + " " + c.Typed);
        const cli::TS7Address address = Address(c.Address);
        Bytes bytes;
        EXPECT_EQ("bad value \"" + std::string(c.Typed) + "\" for " + address.Text + " (" +
                      address.TypeName() + "): " + c.Problem,
                  cli::ParseValue(address, c.Typed, bytes));
    }
}

}  // namespace

}  // namespace corvane::testing
