// The types and notations of issue 26 in the address parser: the IEC types,
// arrays TYPE[n], the S7-200 notation of --cpu 200, each with its fields and
// canonical text, and the forms that are refused with their exact causes.
#include <gtest/gtest.h>

#include <string>

#include "S7Address.h"
#include "corvane.h"

namespace corvane::testing {

namespace {

using cli::ParseS7Address;
using cli::TNotation;
using cli::TS7Address;
using cli::TValueKind;

// One row of the expected parse result. Bytes is what the address covers on the PLC and ValueBytes
// what the tool's buffer holds; here they differ only for BOOL arrays, which hold one byte per
// element: DB1.DBX0.3:BOOL[10] spans bits 0.3 to 1.4, so 2 bytes, but 10 held.
struct TTypeCase {
    const char* Text;
    TNotation Notation;
    int32_t Area;
    int32_t DbNumber;
    int32_t Start;
    uint8_t Bit;
    TValueKind Kind;
    int32_t Count;
    const char* Canonical;
    int32_t Bytes;       // on the PLC
    int32_t ValueBytes;  // as the tool holds the value
    // Every scalar row keeps a type code of its own width with ItemLength 0; arrays, LREAL and
    // DATE_AND_TIME use CV_TYPE_BLOCK with ItemLength equal to Bytes.
    int32_t ItemType;
    int32_t ItemLength;
};

// Short aliases that keep each table row to a line or two; S2 is the notation that --cpu 200
// selects.
constexpr TNotation S3 = TNotation::S7300;
constexpr TNotation S2 = TNotation::S7200;

// Canonical text upper-cases type names, spells TOD and DT as TIME_OF_DAY and DATE_AND_TIME, drops
// a leading %, writes VX10.3 as V10.3, and moves LREAL on DBB to DBD while DT keeps DBB. STRING[5]
// is 5 + 2 = 7 bytes, spaced 8 apart, so STRING[5][3] covers 8 + 8 + 7 = 23. INT[512] is 1024
// bytes, the largest array here. Under S2, V memory is area DB number 1, and DB1.DBW10 is still
// accepted.
const TTypeCase kTypes[] = {
    {"DB1.DBB0:SINT", S3, CV_AREA_DB, 1, 0, 0, TValueKind::SInt, 0, "DB1.DBB0:SINT", 1, 1,
     CV_TYPE_BYTE, 0},
    {"DB1.DBB1:usint", S3, CV_AREA_DB, 1, 1, 0, TValueKind::USInt, 0, "DB1.DBB1:USINT", 1, 1,
     CV_TYPE_BYTE, 0},
    {"MW2:UINT", S3, CV_AREA_FLAGS, 0, 2, 0, TValueKind::UInt, 0, "MW2:UINT", 2, 2, CV_TYPE_WORD,
     0},
    {"DB1.DBD4:UDINT", S3, CV_AREA_DB, 1, 4, 0, TValueKind::UDInt, 0, "DB1.DBD4:UDINT", 4, 4,
     CV_TYPE_DWORD, 0},
    {"DB1.DBD8:LREAL", S3, CV_AREA_DB, 1, 8, 0, TValueKind::LReal, 0, "DB1.DBD8:LREAL", 8, 8,
     CV_TYPE_BLOCK, 8},
    // Eight bytes have no width letter: a byte address takes LREAL too.
    {"DB1.DBB8:LREAL", S3, CV_AREA_DB, 1, 8, 0, TValueKind::LReal, 0, "DB1.DBD8:LREAL", 8, 8,
     CV_TYPE_BLOCK, 8},
    {"DB1.DBD16:TIME", S3, CV_AREA_DB, 1, 16, 0, TValueKind::Time, 0, "DB1.DBD16:TIME", 4, 4,
     CV_TYPE_DINT, 0},
    {"DB1.DBW20:DATE", S3, CV_AREA_DB, 1, 20, 0, TValueKind::Date, 0, "DB1.DBW20:DATE", 2, 2,
     CV_TYPE_WORD, 0},
    {"DB1.DBD22:TOD", S3, CV_AREA_DB, 1, 22, 0, TValueKind::TimeOfDay, 0, "DB1.DBD22:TIME_OF_DAY",
     4, 4, CV_TYPE_DWORD, 0},
    {"DB1.DBD22:TIME_OF_DAY", S3, CV_AREA_DB, 1, 22, 0, TValueKind::TimeOfDay, 0,
     "DB1.DBD22:TIME_OF_DAY", 4, 4, CV_TYPE_DWORD, 0},
    {"DB1.DBB26:DT", S3, CV_AREA_DB, 1, 26, 0, TValueKind::DateTime, 0, "DB1.DBB26:DATE_AND_TIME",
     8, 8, CV_TYPE_BLOCK, 8},
    // Arrays: one item of raw bytes each.
    {"DB1.DBW0:INT[10]", S3, CV_AREA_DB, 1, 0, 0, TValueKind::Int, 10, "DB1.DBW0:INT[10]", 20, 20,
     CV_TYPE_BLOCK, 20},
    {"DB1.DBW1:WORD[3]", S3, CV_AREA_DB, 1, 1, 0, TValueKind::Word, 3, "DB1.DBW1:WORD[3]", 6, 6,
     CV_TYPE_BLOCK, 6},
    {"DB1.DBD4:REAL[2]", S3, CV_AREA_DB, 1, 4, 0, TValueKind::Real, 2, "DB1.DBD4:REAL[2]", 8, 8,
     CV_TYPE_BLOCK, 8},
    {"DB1.DBX0.3:BOOL[10]", S3, CV_AREA_DB, 1, 0, 3, TValueKind::Bit, 10, "DB1.DBX0.3:BOOL[10]", 2,
     10, CV_TYPE_BLOCK, 2},
    {"M0.0:BOOL[8]", S3, CV_AREA_FLAGS, 0, 0, 0, TValueKind::Bit, 8, "M0.0:BOOL[8]", 1, 8,
     CV_TYPE_BLOCK, 1},
    // A STRING element starts at an even offset: STRING[5] takes 7 bytes, 8 apart.
    {"DB1.DBB0:STRING[5][3]", S3, CV_AREA_DB, 1, 0, 0, TValueKind::String, 3,
     "DB1.DBB0:STRING[5][3]", 23, 23, CV_TYPE_BLOCK, 23},
    {"DB1.DBB0:DT[2]", S3, CV_AREA_DB, 1, 0, 0, TValueKind::DateTime, 2,
     "DB1.DBB0:DATE_AND_TIME[2]", 16, 16, CV_TYPE_BLOCK, 16},
    {"DB1.DBB0:CHAR[4]", S3, CV_AREA_DB, 1, 0, 0, TValueKind::Char, 4, "DB1.DBB0:CHAR[4]", 4, 4,
     CV_TYPE_BLOCK, 4},
    {"DB1.DBW0:INT[512]", S3, CV_AREA_DB, 1, 0, 0, TValueKind::Int, 512, "DB1.DBW0:INT[512]", 1024,
     1024, CV_TYPE_BLOCK, 1024},
    {"%DB1.DBD0:LREAL[2]", S3, CV_AREA_DB, 1, 0, 0, TValueKind::LReal, 2, "DB1.DBD0:LREAL[2]", 16,
     16, CV_TYPE_BLOCK, 16},
    // S7-200 notation: V memory is DB1.
    {"VW10", S2, CV_AREA_DB, 1, 10, 0, TValueKind::Word, 0, "VW10", 2, 2, CV_TYPE_WORD, 0},
    {"vb3", S2, CV_AREA_DB, 1, 3, 0, TValueKind::Byte, 0, "VB3", 1, 1, CV_TYPE_BYTE, 0},
    {"VD100:REAL", S2, CV_AREA_DB, 1, 100, 0, TValueKind::Real, 0, "VD100:REAL", 4, 4, CV_TYPE_REAL,
     0},
    {"V10.3", S2, CV_AREA_DB, 1, 10, 3, TValueKind::Bit, 0, "V10.3", 1, 1, CV_TYPE_BIT, 0},
    {"VX10.3", S2, CV_AREA_DB, 1, 10, 3, TValueKind::Bit, 0, "V10.3", 1, 1, CV_TYPE_BIT, 0},
    {"%VW10:INT[2]", S2, CV_AREA_DB, 1, 10, 0, TValueKind::Int, 2, "VW10:INT[2]", 4, 4,
     CV_TYPE_BLOCK, 4},
    {"AIW0", S2, CV_AREA_ANALOG_INPUTS_200, 0, 0, 0, TValueKind::Word, 0, "AIW0", 2, 2,
     CV_TYPE_WORD, 0},
    {"AQW4:INT", S2, CV_AREA_ANALOG_OUTPUTS_200, 0, 4, 0, TValueKind::Int, 0, "AQW4:INT", 2, 2,
     CV_TYPE_INT, 0},
    {"I0.1", S2, CV_AREA_INPUTS, 0, 0, 1, TValueKind::Bit, 0, "I0.1", 1, 1, CV_TYPE_BIT, 0},
    {"QB0", S2, CV_AREA_OUTPUTS, 0, 0, 0, TValueKind::Byte, 0, "QB0", 1, 1, CV_TYPE_BYTE, 0},
    {"MW4", S2, CV_AREA_FLAGS, 0, 4, 0, TValueKind::Word, 0, "MW4", 2, 2, CV_TYPE_WORD, 0},
    {"T37", S2, CV_AREA_TIMERS, 0, 37, 0, TValueKind::S5Time, 0, "T37", 2, 2, CV_TYPE_S5TIME, 0},
    {"C5", S2, CV_AREA_COUNTERS, 0, 5, 0, TValueKind::Counter, 0, "C5", 2, 2, CV_TYPE_COUNTER, 0},
    {"DB1.DBW10", S2, CV_AREA_DB, 1, 10, 0, TValueKind::Word, 0, "DB1.DBW10", 2, 2, CV_TYPE_WORD,
     0},
};

// Each row's canonical text is parsed again under the same notation and must reproduce itself, so
// for example the row for DB1.DBD22:TOD also proves that DB1.DBD22:TIME_OF_DAY parses.
TEST(ToolTypeAddressTest, TypesArraysAndS7200NotationResolve) {
    for (const TTypeCase& c : kTypes) {
        SCOPED_TRACE(c.Text);
        TS7Address address;
        // An empty return means success; any other return is the error message, as the refused
        // cases below show.
        ASSERT_EQ("", ParseS7Address(c.Text, address, c.Notation));
        EXPECT_EQ(c.Area, address.Area);
        EXPECT_EQ(c.DbNumber, address.DbNumber);
        EXPECT_EQ(c.Start, address.Start);
        EXPECT_EQ(c.Bit, address.Bit);
        EXPECT_EQ(c.Kind, address.Kind);
        EXPECT_EQ(c.Count, address.Count);
        EXPECT_EQ(c.Canonical, address.Text);
        EXPECT_EQ(c.Bytes, address.Bytes());
        EXPECT_EQ(c.ValueBytes, address.ValueBytes());
        EXPECT_EQ(c.ItemType, address.ItemType());
        EXPECT_EQ(c.ItemLength, static_cast<int32_t>(address.ItemLength()));
        TS7Address again;
        ASSERT_EQ("", ParseS7Address(address.Text, again, c.Notation));
        EXPECT_EQ(address.Text, again.Text);
    }
}

// Passes every parsed row to the library's AddItem and expects a return of 1. This checks each
// type code and length pair against the library as well as the parser.
TEST(ToolTypeAddressTest, EveryFormIsAnItemTheLibraryTakes) {
    ASSERT_EQ(1, LinkCount(1));
    uint32_t id = 1;
    for (const TTypeCase& c : kTypes) {
        SCOPED_TRACE(c.Text);
        TS7Address address;
        ASSERT_EQ("", ParseS7Address(c.Text, address, c.Notation));
        EXPECT_EQ(
            1u, AddItem(0, id++, address.Area, address.DbNumber, address.Start, address.Bit, "",
                        address.ItemType(), address.ItemLength(), CV_MODE_CYCLIC, 0, 0, 1000, ""));
    }
    // This undoes the LinkCount(1) at the start. An ASSERT that fails in the loop returns before
    // this line is reached.
    LinkCount(0);
}

// Element(i) gives the i-th element's address, with no array count in its text. Strides are
// counted from the array's start: STRING[5] from DBB1 starts at 1, 9 and 17. Bits carry into the
// next byte (3.6, 3.7, 4.0), and element 3 of INT[4] at DBW3 is at 3 + 3 * 2 = 9.
TEST(ToolTypeAddressTest, ArrayElementsLieWhereTheDataBlockHasThem) {
    TS7Address strings;
    ASSERT_EQ("", ParseS7Address("DB1.DBB1:STRING[5][3]", strings));
    EXPECT_EQ(1, strings.Element(0).Start);
    EXPECT_EQ(9, strings.Element(1).Start);
    EXPECT_EQ(17, strings.Element(2).Start);
    EXPECT_EQ("DB1.DBB17:STRING[5]", strings.Element(2).Text);
    TS7Address bits;
    ASSERT_EQ("", ParseS7Address("DB1.DBX3.6:BOOL[4]", bits));
    EXPECT_EQ("DB1.DBX3.7", bits.Element(1).Text);
    EXPECT_EQ("DB1.DBX4.0", bits.Element(2).Text);
    TS7Address words;
    ASSERT_EQ("", ParseS7Address("DB1.DBW3:INT[4]", words));
    EXPECT_EQ("DB1.DBW9:INT", words.Element(3).Text);
}

// The cause expected after the fixed "bad address" prefix.
struct TRefusedCase {
    const char* Text;
    TNotation Notation;
    const char* Problem;
};

// LREAL and TIME need DBD, DATE needs DBW, and DT needs DBB. Sizes are checked against 1024 bytes
// per item: INT[513] is 1026 bytes, and BOOL[8193] is 8193 bits against 8192. SM0.0 is refused
// under both notations, for different causes. AIW3 fails for its odd address, and a second bracket
// after BYTES[4] counts as trailing text.
const TRefusedCase kRefused[] = {
    {"DB1.DBW0:LREAL", S3, "LREAL needs a double word address (DBD, MD, ID, QD)"},
    {"DB1.DBD0:DT", S3, "DT needs a byte address (DBB, MB, IB, QB)"},
    {"DB1.DBD0:DATE", S3, "DATE needs a word address (DBW, MW, IW, QW)"},
    {"DB1.DBB0:TIME", S3, "TIME needs a double word address (DBD, MD, ID, QD)"},
    {"DB1.DBW0:INT[0]", S3, "an array holds at least 1 element"},
    {"DB1.DBW0:INT[]", S3, "missing element count in INT[...]"},
    {"DB1.DBW0:INT[3", S3, "missing ']' after INT[3"},
    {"DB1.DBW0:INT[513]", S3, "INT[513] takes 1026 bytes, more than an item holds (1024 bytes)"},
    {"DB1.DBX0.0:BOOL[8193]", S3,
     "BOOL[8193] takes 8193 bits, more than an item holds (1024 bytes)"},
    {"DB1.DBB0:BYTES[4][2]", S3, "unexpected \"[2]\" at the end"},
    {"T5:INT[2]", S3, "timers and counters take no type"},
    {"VW10", S3, "VW is S7-200 notation: add --cpu 200"},
    {"V10.3", S3, "V is S7-200 notation: add --cpu 200"},
    {"AIW0", S3, "AIW is S7-200 notation: add --cpu 200"},
    {"SM0.0", S3, "SM is S7-200 notation: add --cpu 200"},
    {"SM0.0", S2,
     "the special memory SM cannot be addressed through the library (its area code 5 stands for "
     "timers there)"},
    {"HC0", S2, "the high-speed counters HC are no area the library can address"},
    {"AIW3", S2, "analog words lie at even addresses (AIW0, AIW2 ...)"},
    {"AIB0", S2, "analog values are words: AIW0, AIW2 ..."},
    {"AQW0:REAL", S2, "REAL needs a double word address (DBD, MD, ID, QD)"},
    {"VW", S2, "missing byte address"},
    {"V10", S2, "missing bit number (a bit address ends in .0 to .7)"},
    {"X0", S2, "unknown area X (V, I, Q, M, AIW, AQW, T, C or DB)"},
};

// The whole message is compared, so a change to the prefix or to the quoting fails every row.
TEST(ToolTypeAddressTest, FormsThatDoNotFitAreRefusedWithTheirCause) {
    for (const TRefusedCase& c : kRefused) {
        SCOPED_TRACE(c.Text);
        TS7Address address;
        EXPECT_EQ(std::string("bad address \"") + c.Text + "\": " + c.Problem,
                  ParseS7Address(c.Text, address, c.Notation));
    }
}

}  // namespace

}  // namespace corvane::testing
