/*
 * Unit tests for the general helpers in util/Generic.h, covering tick arithmetic, bit helpers,
 * binary search, text helpers, modem port names, file version lookup and the replaceable tick
 * source. Most tests are table-driven: each case runs through one helper, and the case is named in
 * the failure message. The binary search test goes through CompareKey, which records every index
 * probed so the test can check that the search stays inside its half-open range. The tick source
 * test sets a fixed source, then passes nullptr before it ends so that later tests read a running
 * clock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/Generic.h"

namespace corvane::testing {
namespace {

TEST(GenericTest, TicksElapsedIsWrapSafe) {
    struct Case {
        uint32_t start, now, elapsed;
    };
    // Unsigned subtraction wraps: for start 0xFFFFFFF0 and now 0x10, 0x10 - 0xFFFFFFF0 gives 0x20,
    // which is 32.
    const Case cases[] = {
        {0xFFFFFFF0u, 0x00000010u, 32},
        {100, 100, 0},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0, 1},
        {1000, 5000, 4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TicksElapsed(c.start, c.now), c.elapsed) << c.start << " -> " << c.now;
}

TEST(GenericTest, BitHelpersTakeBitModulo32) {
    EXPECT_EQ(BitOf(6, 1), 1u);
    EXPECT_EQ(BitOf(6, 0), 0u);
    // Bit numbers are taken modulo 32: bit 33 is bit 1, which is set in 2.
    EXPECT_EQ(BitOf(2, 33), 1u);
    EXPECT_EQ(BitOf(0x80000000u, 31), 1u);
    EXPECT_EQ(WithBit(0, 31), 0x80000000u);
    EXPECT_EQ(WithBit(1, 32), 1u);
    EXPECT_EQ(WithoutBit(0xFFFFFFFFu, 0), 0xFFFFFFFEu);
    // 63 modulo 32 is 31, so the top bit is cleared.
    EXPECT_EQ(WithoutBit(0xFFFFFFFFu, 63), 0x7FFFFFFFu);
}

// Searches Keys for *Sought and records every probed index.
struct SearchProbe {
    std::vector<int> Keys;
    std::vector<int> Probed;
};

// context1 is the probe and context2 the sought key. The result is -1 when the sought key lies
// below the key at index and +1 when it lies above. Keys.at throws for an index outside the
// vector, so a stray probe fails the test even before the range checks.
int CompareKey(const void* context1, const void* context2, int index) {
    auto* probe = static_cast<SearchProbe*>(const_cast<void*>(context1));
    const int sought = *static_cast<const int*>(context2);
    probe->Probed.push_back(index);
    const int key = probe->Keys.at(static_cast<size_t>(index));
    return sought < key ? -1 : (sought > key ? 1 : 0);
}

TEST(GenericTest, BinarySearchStaysInsideRange) {
    struct Case {
        std::vector<int> keys;
        int first, end, sought, expected;
    };
    const std::vector<int> odd = {1, 3, 5, 7, 9, 11, 13};
    // Each case gives the keys, the range [first, end), the sought key and the expected index.
    // With end exclusive, 11 at index 5 is not found in [2,5). The empty range [3,3) and the
    // reversed range [5,2) must both give -1.
    const Case cases[] = {
        {odd, 0, 7, 1, 0},       {odd, 0, 7, 13, 6},       {odd, 0, 7, 7, 3},
        {odd, 0, 7, 0, -1},      {odd, 0, 7, 14, -1},      {odd, 0, 7, 6, -1},
        {odd, 2, 5, 5, 2},       {odd, 2, 5, 9, 4},        {odd, 2, 5, 11, -1},
        {odd, 2, 5, 1, -1},      {odd, 3, 3, 7, -1},       {odd, 5, 2, 7, -1},
        {{42}, 0, 1, 42, 0},     {{42}, 0, 1, 41, -1},     {{42}, 0, 1, 43, -1},
        {{10, 20}, 0, 2, 20, 1}, {{10, 20}, 0, 2, 15, -1},
    };
    for (const Case& c : cases) {
        SearchProbe probe{c.keys, {}};
        EXPECT_EQ(BinarySearch(c.first, c.end, CompareKey, &probe, &c.sought), c.expected)
            << "sought " << c.sought << " in [" << c.first << "," << c.end << ")";
        for (const int index : probe.Probed) {
            EXPECT_GE(index, c.first);
            EXPECT_LT(index, c.end);
        }
    }
}

TEST(GenericTest, SplitTextPieces) {
    struct Case {
        std::string text, sep1, sep2;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"OK\r\nCONNECT", "\r", "\n", {"OK", "", "CONNECT"}},
        {"AT\r", "\r", "\n", {"AT"}},
        {"", "\r", "\n", {}},
        {"A\r\rB", "\r", "", {"A", "", "B"}},
        {"\rA", "\r", "", {"", "A"}},
        {"no separator", "\r", "\n", {"no separator"}},
        {"A,B", "", "", {"A,B"}},
        // Both separators match at one position: the second one is taken.
        {"A\r\nB", "\r", "\r\n", {"A", "B"}},
        {"A\r\nB", "\r\n", "\r", {"A", "\nB"}},
        {"one--two-", "--", "-", {"one", "", "two"}},
    };
    for (const Case& c : cases) {
        // The list starts with "kept" to show that SplitText appends its pieces and leaves earlier
        // entries alone.
        std::vector<std::string> list = {"kept"};
        SplitText(list, c.text, c.sep1, c.sep2);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << "text '" << c.text << "'";
    }
}

TEST(GenericTest, SubTextBounds) {
    struct Case {
        int start, count;
        std::string expected;
    };
    // Start counts from 1 and is raised to 1 when lower, without shortening count: (-5, 2) still
    // gives "AT". A count running past the end is cut, and a start past the 6 characters gives "".
    const Case cases[] = {
        {1, 3, "ATD"}, {3, 2, "D1"}, {0, 2, "AT"}, {-5, 2, "AT"}, {4, 100, "123"},
        {6, 1, "3"},   {7, 1, ""},   {100, 1, ""}, {1, 0, ""},    {1, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubText("ATD123", c.start, c.count), c.expected)
            << "start " << c.start << " count " << c.count;
}

TEST(GenericTest, CaseMappingTouchesOnlyAsciiLetters) {
    // The bytes \xE9 and \xC9 lie outside ASCII and must stay as they are. The characters @ [ ` {
    // sit next to the letter ranges and test their bounds.
    const std::string mixed = "aZ09 \xE9\xC9@[`{";
    EXPECT_EQ(UpperText(mixed), "AZ09 \xE9\xC9@[`{");
    EXPECT_EQ(LowerText(mixed), "az09 \xE9\xC9@[`{");
}

TEST(GenericTest, PrintableTextKeeps32To127) {
    EXPECT_EQ(PrintableText("O\rK\n!\xC8x"), "OK!x");
    // The length of 7 keeps the embedded NUL in the string. 0x20 and 0x7F are kept, while NUL,
    // 0x1F and 0x80 are dropped.
    EXPECT_EQ(PrintableText(std::string("a\0b\x1F\x20\x7F\x80", 7)), "ab \x7F");
    EXPECT_EQ(PrintableText(""), "");
}

TEST(GenericTest, FormatTextHasExactLength) {
    EXPECT_EQ(FormatText("ATD%s%s", "T", "0123"), "ATDT0123");
    EXPECT_EQ(FormatText("%04X%04X", 0x407, 0x4E4), "040704E4");
    EXPECT_EQ(FormatText("%d|%5.2f|%c", -12, 3.14159, 'z'), "-12| 3.14|z");
    EXPECT_EQ(FormatText("%s", ""), "");
    const std::string longText(1000, 'x');
    // A result over 1000 characters long must come back whole.
    EXPECT_EQ(FormatText("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(GenericTest, UnknownPortIsNoModem) {
    EXPECT_FALSE(IsModemPort("COM1"));
    EXPECT_FALSE(IsModemPort("no such modem device"));
    std::vector<std::string> list = {"stale"};
    // The result depends on the machine. When devices are found, each upper-cased name must count
    // as a modem port. When none are found, the "stale" entry must have been cleared.
    if (ListRasDevices(list, "modem")) {
        for (const std::string& name : list) EXPECT_TRUE(IsModemPort(UpperText(name)));
    } else {
        EXPECT_TRUE(list.empty());
    }
}

TEST(GenericTest, ModemPrefixMarksAModemOnEveryPlatform) {
    struct TCase {
        const char* Name;
        bool Modem;
        const char* Device;
    };
    // Only a leading "modem:" in any letter case marks a modem, and the device is the rest of the
    // name. Any other name is returned whole.
    const TCase cases[] = {
        {"modem:/dev/ttyACM0", true, "/dev/ttyACM0"},
        {"MODEM:COM3", true, "COM3"},
        {"Modem:", true, ""},
        {"modem", false, "modem"},
        {"modem/dev/ttyS0", false, "modem/dev/ttyS0"},
        {" modem:COM1", false, " modem:COM1"},
        {"COM1", false, "COM1"},
        {"/dev/modem:1", false, "/dev/modem:1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsModemPort(c.Name), c.Modem);
        EXPECT_EQ(PortDeviceName(c.Name), c.Device);
    }
}

TEST(GenericTest, FileVersionStringWithoutResourceLeavesFixedInfo) {
    unsigned char fixedInfo[kFixedFileInfoSize];
    // The 0xA5 fill shows whether a lookup of a missing file writes into fixedInfo.
    std::memset(fixedInfo, 0xA5, sizeof fixedInfo);
    EXPECT_EQ(FileVersionString("no-such-file-here.dll", "FileVersion", fixedInfo), "");
    for (const unsigned char byte : fixedInfo) ASSERT_EQ(byte, 0xA5);
    EXPECT_EQ(FileVersionString("no-such-file-here.dll", "FileVersion", nullptr), "");
}

uint32_t FixedTick() {
    return 0x12345678u;
}

TEST(GenericTest, TickSourceReplacesBothClocks) {
    SetTickSource(FixedTick);
    EXPECT_EQ(TickCount(), 0x12345678u);
    EXPECT_EQ(PreciseTickCount(), 0x12345678u);
    SetTickSource(nullptr);
    const uint32_t start = TickCount();
    // The 60000-tick bound is loose, so any running clock meets it.
    EXPECT_LT(TicksElapsed(start, TickCount()), 60000u);
}

}  // namespace
}  // namespace corvane::testing
