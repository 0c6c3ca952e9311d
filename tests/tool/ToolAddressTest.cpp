// The S7 address notation of the tool: what each valid form resolves to for
// the C interface, its canonical text, and the one-line complaint that each
// invalid form gets.
#include <gtest/gtest.h>

#include <string>

#include "S7Address.h"
#include "corvane.h"

namespace corvane::testing {

namespace {

using cli::ParseS7Address;
using cli::TS7Address;
using cli::TValueKind;

// One address text and everything the parser must derive from it: the area, block, byte and bit
// position, the value kind, the declared length and canonical spelling, and the byte size and item
// type handed to AddItem.
struct TValidCase {
    const char* Text;
    int32_t Area;
    int32_t DbNumber;
    int32_t Start;
    uint8_t Bit;
    TValueKind Kind;
    // The declared character or byte count for STRING and BYTES, and 0 for every fixed-width kind.
    // The test also requires ItemLength() to equal it.
    int32_t Length;
    const char* Canonical;
    // Size in PLC memory. A STRING takes two header bytes more than its length, so STRING[20] is
    // 22 and the default STRING[254] is 256. BYTES[16] is exactly 16, and timers and counters are
    // 2.
    int32_t Bytes;
    int32_t ItemType;
};

// Areas other than DB carry DbNumber 0. Lower case, leading zeros, a % prefix, a type the width
// already implies and the German mnemonics all normalise to one canonical text, which is why Text
// and Canonical differ in several rows.
constexpr TValidCase kValid[] = {
    {"DB10.DBW4", CV_AREA_DB, 10, 4, 0, TValueKind::Word, 0, "DB10.DBW4", 2, CV_TYPE_WORD},
    {"db10.dbx4.1", CV_AREA_DB, 10, 4, 1, TValueKind::Bit, 0, "DB10.DBX4.1", 1, CV_TYPE_BIT},
    {"DB10.DBB7", CV_AREA_DB, 10, 7, 0, TValueKind::Byte, 0, "DB10.DBB7", 1, CV_TYPE_BYTE},
    {"DB10.DBD0", CV_AREA_DB, 10, 0, 0, TValueKind::DWord, 0, "DB10.DBD0", 4, CV_TYPE_DWORD},
    {"DB1.DBD8:REAL", CV_AREA_DB, 1, 8, 0, TValueKind::Real, 0, "DB1.DBD8:REAL", 4, CV_TYPE_REAL},
    {"DB1.DBD8:dint", CV_AREA_DB, 1, 8, 0, TValueKind::DInt, 0, "DB1.DBD8:DINT", 4, CV_TYPE_DINT},
    {"DB2.DBW0:INT", CV_AREA_DB, 2, 0, 0, TValueKind::Int, 0, "DB2.DBW0:INT", 2, CV_TYPE_INT},
    {"DB2.DBW6:S5TIME", CV_AREA_DB, 2, 6, 0, TValueKind::S5Time, 0, "DB2.DBW6:S5TIME", 2,
     CV_TYPE_S5TIME},
    {"DB1.DBB3:CHAR", CV_AREA_DB, 1, 3, 0, TValueKind::Char, 0, "DB1.DBB3:CHAR", 1, CV_TYPE_CHAR},
    {"DB1.DBB10:STRING[20]", CV_AREA_DB, 1, 10, 0, TValueKind::String, 20, "DB1.DBB10:STRING[20]",
     22, CV_TYPE_STRING},
    // A STRING without its length holds 254 characters, as in a PLC program.
    {"db1.dbb10:string", CV_AREA_DB, 1, 10, 0, TValueKind::String, 254, "DB1.DBB10:STRING[254]",
     256, CV_TYPE_STRING},
    {"DB1.DBB0:BYTES[16]", CV_AREA_DB, 1, 0, 0, TValueKind::Bytes, 16, "DB1.DBB0:BYTES[16]", 16,
     CV_TYPE_BLOCK},
    // A type that the width implies anyway is dropped from the canonical text.
    {"DB2.DBW0:WORD", CV_AREA_DB, 2, 0, 0, TValueKind::Word, 0, "DB2.DBW0", 2, CV_TYPE_WORD},
    {"DB2.DBX0.0:BOOL", CV_AREA_DB, 2, 0, 0, TValueKind::Bit, 0, "DB2.DBX0.0", 1, CV_TYPE_BIT},
    {"DB007.DBW010", CV_AREA_DB, 7, 10, 0, TValueKind::Word, 0, "DB7.DBW10", 2, CV_TYPE_WORD},
    {"DB65535.DBB0", CV_AREA_DB, 65535, 0, 0, TValueKind::Byte, 0, "DB65535.DBB0", 1, CV_TYPE_BYTE},
    {"MW20", CV_AREA_FLAGS, 0, 20, 0, TValueKind::Word, 0, "MW20", 2, CV_TYPE_WORD},
    // The newer STEP 7 notation puts a % before an absolute address.
    {"%MW20", CV_AREA_FLAGS, 0, 20, 0, TValueKind::Word, 0, "MW20", 2, CV_TYPE_WORD},
    {"%DB1.DBW0", CV_AREA_DB, 1, 0, 0, TValueKind::Word, 0, "DB1.DBW0", 2, CV_TYPE_WORD},
    {"MB0", CV_AREA_FLAGS, 0, 0, 0, TValueKind::Byte, 0, "MB0", 1, CV_TYPE_BYTE},
    {"md4:real", CV_AREA_FLAGS, 0, 4, 0, TValueKind::Real, 0, "MD4:REAL", 4, CV_TYPE_REAL},
    {"M10.0", CV_AREA_FLAGS, 0, 10, 0, TValueKind::Bit, 0, "M10.0", 1, CV_TYPE_BIT},
    {"MX10.7", CV_AREA_FLAGS, 0, 10, 7, TValueKind::Bit, 0, "M10.7", 1, CV_TYPE_BIT},
    {"IB0", CV_AREA_INPUTS, 0, 0, 0, TValueKind::Byte, 0, "IB0", 1, CV_TYPE_BYTE},
    {"I0.3", CV_AREA_INPUTS, 0, 0, 3, TValueKind::Bit, 0, "I0.3", 1, CV_TYPE_BIT},
    {"ID8", CV_AREA_INPUTS, 0, 8, 0, TValueKind::DWord, 0, "ID8", 4, CV_TYPE_DWORD},
    {"QW2", CV_AREA_OUTPUTS, 0, 2, 0, TValueKind::Word, 0, "QW2", 2, CV_TYPE_WORD},
    {"Q2.7", CV_AREA_OUTPUTS, 0, 2, 7, TValueKind::Bit, 0, "Q2.7", 1, CV_TYPE_BIT},
    // German mnemonics: E (inputs), A (outputs), Z (counters).
    {"EB1", CV_AREA_INPUTS, 0, 1, 0, TValueKind::Byte, 0, "IB1", 1, CV_TYPE_BYTE},
    {"A4.1", CV_AREA_OUTPUTS, 0, 4, 1, TValueKind::Bit, 0, "Q4.1", 1, CV_TYPE_BIT},
    {"T5", CV_AREA_TIMERS, 0, 5, 0, TValueKind::S5Time, 0, "T5", 2, CV_TYPE_S5TIME},
    {"C3", CV_AREA_COUNTERS, 0, 3, 0, TValueKind::Counter, 0, "C3", 2, CV_TYPE_COUNTER},
    {"z7", CV_AREA_COUNTERS, 0, 7, 0, TValueKind::Counter, 0, "C7", 2, CV_TYPE_COUNTER},
    // The last bytes and bits one request can address.
    {"DB1.DBB2097151", CV_AREA_DB, 1, 2097151, 0, TValueKind::Byte, 0, "DB1.DBB2097151", 1,
     CV_TYPE_BYTE},
    {"M2097151.7", CV_AREA_FLAGS, 0, 2097151, 7, TValueKind::Bit, 0, "M2097151.7", 1, CV_TYPE_BIT},
    {"T16777215", CV_AREA_TIMERS, 0, 16777215, 0, TValueKind::S5Time, 0, "T16777215", 2,
     CV_TYPE_S5TIME},
};

TEST(ToolAddressTest, ValidAddressesResolveToTheirFieldsAndCanonicalText) {
    for (const TValidCase& c : kValid) {
        SCOPED_TRACE(c.Text);
        TS7Address address;
        // An empty string from the parser means success; anything else is the complaint, and
        // ASSERT stops this case with it.
        ASSERT_EQ("", ParseS7Address(c.Text, address));
        EXPECT_EQ(c.Area, address.Area);
        EXPECT_EQ(c.DbNumber, address.DbNumber);
        EXPECT_EQ(c.Start, address.Start);
        EXPECT_EQ(c.Bit, address.Bit);
        EXPECT_EQ(c.Kind, address.Kind);
        EXPECT_EQ(c.Length, address.Length);
        EXPECT_EQ(c.Canonical, address.Text);
        EXPECT_EQ(c.Bytes, address.Bytes());
        EXPECT_EQ(c.ItemType, address.ItemType());
        // ItemLength() is checked against the same Length column, so a fixed-width kind passes 0
        // to AddItem and a STRING or BYTES passes its count.
        EXPECT_EQ(c.Length, static_cast<int32_t>(address.ItemLength()));

        // The canonical text reads back as the same address.
        TS7Address again;
        // Comparing Text and Bytes() catches a canonical form that parses to a different kind or
        // size, such as a type suffix dropped where the width does not imply it.
        ASSERT_EQ("", ParseS7Address(address.Text, again));
        EXPECT_EQ(address.Text, again.Text);
        EXPECT_EQ(address.Bytes(), again.Bytes());
    }
}

// Every registered item type the tool can produce is one AddItem accepts.
TEST(ToolAddressTest, ValidAddressesAreItemsTheLibraryTakes) {
    // AddItem below targets link 0, so one link is set up first, and the test stops if that fails.
    ASSERT_EQ(1, LinkCount(1));
    // Each case gets the next id, starting at 1, so no two registrations share an id.
    uint32_t id = 1;
    for (const TValidCase& c : kValid) {
        SCOPED_TRACE(c.Text);
        TS7Address address;
        ASSERT_EQ("", ParseS7Address(c.Text, address));
        // Registered as a cyclic item with a 1000 ms refresh. Only area, block, start, bit, type
        // and length come from the parsed address, and AddItem returns 1 when it accepts the item.
        EXPECT_EQ(
            1u, AddItem(0, id++, address.Area, address.DbNumber, address.Start, address.Bit, "",
                        address.ItemType(), address.ItemLength(), CV_MODE_CYCLIC, 0, 0, 1000, ""));
    }
    // Sets the link count back to 0 so later tests in this program start with none; the result is
    // not checked.
    LinkCount(0);
}

// An address the parser must refuse, and the exact cause it must report after the fixed prefix.
struct TInvalidCase {
    const char* Text;
    const char* Problem;
};

// Limits checked here: DB numbers 1..65535, bits 0..7, and byte addresses up to 2097151 counting
// the value's whole width. DBW2097151 fails because its second byte would be 2097152, and
// STRING[100] at 2097100 needs 102 bytes, ending at 2097201. Timers go up to 16777215, STRING
// 1..254 and BYTES 1..1024. Leading and trailing spaces are not trimmed, and a 20-digit number is
// refused as out of range.
constexpr TInvalidCase kInvalid[] = {
    {"", "empty"},
    {"X10", "unknown area X (DB, I, Q, M, T or C)"},
    {"PIW256", "unknown area PIW (DB, I, Q, M, T or C)"},
    {"10", "an address begins with its area: DB, I, Q, M, T or C"},
    {" DB1.DBW0", "an address begins with its area: DB, I, Q, M, T or C"},
    {"DB.DBW4", "missing data block number after DB"},
    {"DB0.DBW0", "data block number 0 is not in 1..65535"},
    {"DB65536.DBW0", "data block number 65536 is not in 1..65535"},
    {"DB10", "expected .DBX, .DBB, .DBW or .DBD after DB10"},
    {"DB10.DBQ4", "expected .DBX, .DBB, .DBW or .DBD after DB10"},
    {"DB10.W4", "expected .DBX, .DBB, .DBW or .DBD after DB10"},
    {"DB10.DBW", "missing byte address"},
    {"MW", "missing byte address"},
    {"DB10.DBX4", "missing bit number (a bit address ends in .0 to .7)"},
    {"M10", "missing bit number (a bit address ends in .0 to .7)"},
    {"DB10.DBX4.", "missing bit number after '.'"},
    {"DB10.DBX4.8", "bit 8 is not in 0..7"},
    {"I0.9", "bit 9 is not in 0..7"},
    {"DB10.DBW4.1", "a bit number belongs on a bit address only (DBX, M10.0 ...)"},
    {"MB4.0", "a bit number belongs on a bit address only (DBX, M10.0 ...)"},
    {"T", "missing timer number"},
    {"C", "missing counter number"},
    {"T16777216", "timer number beyond what one request can carry (at most 16777215)"},
    {"DB1.DBB2097152", "beyond what one request can carry (byte addresses end at 2097151)"},
    {"DB1.DBW2097151", "beyond what one request can carry (byte addresses end at 2097151)"},
    {"DB1.DBB2097100:STRING[100]",
     "beyond what one request can carry (byte addresses end at 2097151)"},
    {"MW99999999999999999999", "beyond what one request can carry (byte addresses end at 2097151)"},
    {"DB1.DBB0:STRING[0]", "STRING length 0 is not in 1..254"},
    {"DB1.DBB0:STRING[255]", "STRING length 255 is not in 1..254"},
    {"DB1.DBB0:STRING[]", "missing length in STRING[...]"},
    {"DB1.DBB0:STRING[20", "missing ']' after STRING[20"},
    {"DB1.DBB0:BYTES", "BYTES needs its count, as in BYTES[4]"},
    {"DB1.DBB0:BYTES[1025]", "BYTES length 1025 is not in 1..1024"},
    {"DB1.DBW0:REAL", "REAL needs a double word address (DBD, MD, ID, QD)"},
    {"DB1.DBD0:INT", "INT needs a word address (DBW, MW, IW, QW)"},
    {"MW0:STRING[5]", "STRING needs a byte address (DBB, MB, IB, QB)"},
    {"DB1.DBB0:BOOL", "BOOL needs a bit address (DBX, M10.0 ...)"},
    {"M0.0:REAL", "REAL needs a double word address (DBD, MD, ID, QD)"},
    {"DB1.DBW0:", "missing type after ':'"},
    {"DB1.DBW0:FLOAT",
     "unknown type FLOAT (BOOL, BYTE, CHAR, SINT, USINT, WORD, INT, UINT, DATE, S5TIME, DWORD, "
     "DINT, UDINT, REAL, LREAL, TIME, TIME_OF_DAY, DATE_AND_TIME, STRING[n], BYTES[n]; TYPE[n] "
     "for an array)"},
    {"T5:INT", "timers and counters take no type"},
    {"DB1.DBW0x", "unexpected \"x\" at the end"},
    {"DB1.DBW0 ", "unexpected \" \" at the end"},
    {"DB1.DBB0:STRING[5]abc", "unexpected \"abc\" at the end"},
    {"T5.1", "unexpected \".1\" at the end"},
};

TEST(ToolAddressTest, InvalidAddressesAreRefusedWithTheirCause) {
    for (const TInvalidCase& c : kInvalid) {
        SCOPED_TRACE(c.Text);
        TS7Address address;
        // Preset so the check after the call can show that a refused address leaves the output's
        // text as it was, not half filled.
        address.Text = "untouched";
        // The whole message is compared, prefix and quoted input included, so any change of
        // wording fails here.
        EXPECT_EQ(std::string("bad address \"") + c.Text + "\": " + c.Problem,
                  ParseS7Address(c.Text, address));
        EXPECT_EQ("untouched", address.Text);
    }
}

}  // namespace

}  // namespace corvane::testing
