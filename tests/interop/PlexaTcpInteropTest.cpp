// TPlexaTCP against snap7's S7 server, a peer written by others: the client
// scenarios of the simulator tests once more, so that a mistake made twice,
// once in the client and once in our simulator, cannot hide.
//
// Where snap7's server does not behave like a CPU, these tests pin down what
// it does, and the simulator does not copy it:
// - it accepts any called TSAP, so a wrong rack or slot connects all the same;
// - it grants whatever PDU size is asked for and does not hold requests or
//   replies to it;
// - it keeps timers and counters as plain bytes and takes element n from byte
//   n >> 1, so neighbouring elements overlap (a write to element n lands
//   where element n reads, and changes what element n + 1 reads);
// - an error item carries the length 4 where a CPU sends 0, and error replies
//   are padded with zeros past the lengths they state;
// - it confirms a set-clock request but ignores the value, and its clock has
//   no milliseconds and counts the weekday from 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Snap7Peer.h"
#include "net/PlexaTCP.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr int32_t kTimeoutMs = 2000;  // snap7 answers at once; this only bounds a failure
constexpr int32_t kCpu300 = 2;
constexpr int32_t kBusSpeed = 2;
constexpr int32_t kRetries = 1;

// Area indexes of the services.
constexpr int32_t kInputs = 0;
constexpr int32_t kOutputs = 1;
constexpr int32_t kFlags = 2;
constexpr int32_t kDb = 3;
constexpr int32_t kCounters = 4;
constexpr int32_t kTimers = 5;

constexpr uint8_t kUntouched = 0xEE;

// The runner's --pattern: byte i of an area holds seed + i.
uint8_t Pattern(int seed, int i) {
    return static_cast<uint8_t>(seed + i);
}
constexpr int kSeedFlags = 0x40;
constexpr int kSeedInputs = 0x80;
constexpr int kSeedOutputs = 0xC0;
constexpr int kSeedTimers = 0x20;
constexpr int kSeedCounters = 0x30;

class PlexaTcpInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!TSnap7Peer::Available(&why)) {
            if (TSnap7Peer::Required()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(Peer.Start(true, &why)) << why;
        Aim(Driver, 0, 2);
        ASSERT_EQ(Driver.Connect(), 0);
    }

    void Aim(TPlexaTCP& driver, int32_t rack, int32_t slot) {
        driver.SetTcpParams("127.0.0.1", kTimeoutMs, Peer.Port(), false);
        driver.Configure(kCpu300, CV_LINK_ISO_TCP, kBusSpeed, 2, 0, rack, slot,
                         kRetries);
    }

    // Reads count bytes (timers, counters: two per element) into a buffer with
    // room for two more, which must stay untouched.
    TBytes Read(int32_t area, int32_t dbNumber, int32_t start, int32_t count, int* result) {
        const int32_t bytes = area == kTimers || area == kCounters ? 2 * count : count;
        TBytes buffer(static_cast<size_t>(bytes) + 2, kUntouched);
        *result = Driver.ReadArea(area, dbNumber, start, count, buffer.data());
        return buffer;
    }

    TSnap7Peer Peer;
    TPlexaTCP Driver;  // after Peer: disconnects before the peer stops
};

TEST_F(PlexaTcpInteropTest, ConnectsAndKeepsTheGrantedPduSize) {
    EXPECT_TRUE(Driver.Connected());
    EXPECT_EQ(Driver.PlcFrame.MaxPduSize, 960) << "snap7 grants the size asked for";

    TPlexaTCP other;
    Aim(other, 3, 7);
    EXPECT_EQ(other.Connect(), 0) << "snap7 accepts any TSAP";
}

TEST_F(PlexaTcpInteropTest, ReadsBytesOfEveryArea) {
    struct TCase {
        const char* What;
        int32_t Area, DbNumber, Start, Count, Seed;
    };
    const TCase cases[] = {
        {"DB1", kDb, 1, 0, 4, 1},
        {"DB10", kDb, 10, 4, 3, 10},
        {"DB100, 200 bytes", kDb, 100, 800, 200, 100},
        {"flags", kFlags, 0, 10, 3, kSeedFlags},
        {"inputs", kInputs, 0, 0, 2, kSeedInputs},
        {"outputs", kOutputs, 0, 2, 2, kSeedOutputs},
    };
    for (const TCase& c : cases) {
        int result = -1;
        const TBytes got = Read(c.Area, c.DbNumber, c.Start, c.Count, &result);
        ASSERT_EQ(result, 0) << c.What;
        TBytes expected;
        for (int i = 0; i < c.Count; ++i) expected.push_back(Pattern(c.Seed, c.Start + i));
        expected.insert(expected.end(), {kUntouched, kUntouched});
        EXPECT_EQ(got, expected) << c.What;
    }
}

TEST_F(PlexaTcpInteropTest, WritesBytesAndReadsThemBack) {
    struct TCase {
        const char* What;
        int32_t Area, DbNumber, Start, Seed;
    };
    const TCase cases[] = {
        {"DB100", kDb, 100, 500, 100},
        {"flags", kFlags, 0, 200, kSeedFlags},
        {"outputs", kOutputs, 0, 100, kSeedOutputs},
    };
    const TBytes values = {0x11, 0x22, 0x33, 0x44, 0x55};  // odd: the request carries a fill byte
    for (const TCase& c : cases) {
        ASSERT_EQ(Driver.WriteArea(c.Area, c.DbNumber, c.Start, 5, values.data()), 0) << c.What;
        int result = -1;
        const TBytes got = Read(c.Area, c.DbNumber, c.Start - 1, 7, &result);
        ASSERT_EQ(result, 0) << c.What;
        EXPECT_EQ(TBytes(got.begin() + 1, got.begin() + 6), values) << c.What;
        EXPECT_EQ(got[6], Pattern(c.Seed, c.Start + 5)) << c.What << ": the byte after stays";
    }
}

TEST_F(PlexaTcpInteropTest, ReadsAndWritesSingleBits) {
    uint8_t bits[2] = {kUntouched, kUntouched};
    ASSERT_EQ(Driver.ReadAreaBits(kDb, 1, 9, 1, bits), 0);  // DB1 byte 1 holds 0x02
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], kUntouched) << "one byte per bit";
    ASSERT_EQ(Driver.ReadAreaBits(kDb, 1, 8, 1, bits), 0);
    EXPECT_EQ(bits[0], 0);

    // Flag byte 5 holds 0x45: set bit 3, clear bit 0.
    const uint8_t one = 1;
    const uint8_t zero = 0;
    ASSERT_EQ(Driver.WriteAreaBits(kFlags, 0, 5 * 8 + 3, 1, &one), 0);
    ASSERT_EQ(Driver.WriteAreaBits(kFlags, 0, 5 * 8 + 0, 1, &zero), 0);
    int result = -1;
    EXPECT_EQ(Read(kFlags, 0, 5, 1, &result), (TBytes{0x4C, kUntouched, kUntouched}));
    EXPECT_EQ(result, 0);
}

TEST_F(PlexaTcpInteropTest, TimersAndCountersAsSnap7KeepsThem) {
    int result = -1;
    // Element n from byte n >> 1: counters 2 and 3 read the same two bytes.
    for (int32_t counter : {2, 3}) {
        EXPECT_EQ(
            Read(kCounters, 0, counter, 1, &result),
            (TBytes{Pattern(kSeedCounters, 1), Pattern(kSeedCounters, 2), kUntouched, kUntouched}))
            << counter;
        EXPECT_EQ(result, 0);
    }
    TBytes timers = Read(kTimers, 0, 0, 3, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(TBytes(timers.begin(), timers.begin() + 6),
              (TBytes{0x20, 0x21, 0x22, 0x23, 0x24, 0x25}));

    // A write to timer 2 is addressed 2 and lands at byte 1, where timer 2 reads.
    const TBytes word = {0xAB, 0xCD};
    ASSERT_EQ(Driver.WriteArea(kTimers, 0, 2, 2, word.data()), 0);
    EXPECT_EQ(Read(kTimers, 0, 2, 1, &result), (TBytes{0xAB, 0xCD, kUntouched, kUntouched}));
    EXPECT_EQ(result, 0);
}

TEST_F(PlexaTcpInteropTest, ModifyWordReadsAndWritesTheWordBack) {
    struct TCase {
        int32_t Operation;
        uint16_t Mask;
        TBytes Result;
    };
    // DB10 word 4 starts as 0E 0F; the cases run in order.
    const TCase cases[] = {
        {CV_MASK_OR, 0x0100, {0x0F, 0x0F}},
        {CV_MASK_AND, 0x00FF, {0x00, 0x0F}},
        {7, 0xFFFF, {0x00, 0x0F}},
    };
    for (const TCase& c : cases) {
        ASSERT_EQ(Driver.ModifyWord(kDb, 10, 4, c.Operation, c.Mask), 0) << c.Operation;
        int result = -1;
        const TBytes got = Read(kDb, 10, 4, 2, &result);
        EXPECT_EQ(TBytes(got.begin(), got.begin() + 2), c.Result) << c.Operation;
    }
}

TEST_F(PlexaTcpInteropTest, BlockInfoGivesTheLengthOfADataBlock) {
    struct TCase {
        int32_t Number;
        uint16_t Length;
    };
    for (const TCase& c : {TCase{1, 256}, TCase{10, 100}, TCase{100, 1024}}) {
        uint8_t record[kBlockInfoSize] = {};
        ASSERT_EQ(Driver.ReadBlockInfo('A', record, c.Number), 0) << c.Number;
        EXPECT_EQ(HostWord(record + kBlockInfoNumberPos), c.Number);
        EXPECT_EQ(HostWord(record + kBlockInfoLengthPos), c.Length);
    }
    // This peer refuses a block that does not exist (0xD209) in a reply that
    // carries the PDU reference of the request before: a stale reply, never
    // taken as the answer. The request gets none and fails; the next one works.
    uint8_t record[kBlockInfoSize];
    std::memset(record, kUntouched, sizeof record);
    EXPECT_EQ(Driver.ReadBlockInfo('A', record, 7), 1005) << "block does not exist";
    EXPECT_EQ(record[kBlockInfoLengthPos], kUntouched);
    ASSERT_EQ(Driver.ReadBlockInfo('A', record, 10), 0);
    EXPECT_EQ(HostWord(record + kBlockInfoLengthPos), 100);
}

TEST_F(PlexaTcpInteropTest, ReadsAndSetsTheClock) {
    TSystemTime now{};
    ASSERT_EQ(Driver.ReadClock(&now), 0);
    EXPECT_GE(now.wYear, 2000);  // the host's clock
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_GE(now.wDay, 1);
    EXPECT_LE(now.wDay, 31);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMinute, 59);
    EXPECT_LE(now.wSecond, 59);

    const TSystemTime set = {2024, 2, 4, 29, 6, 7, 8, 9};
    EXPECT_EQ(Driver.WriteClock(&set), 0) << "confirmed with the item 0A 00 00 00";
}

TEST_F(PlexaTcpInteropTest, ItemReturnCodesOfThePeer) {
    struct TCase {
        const char* What;
        bool Write;
        int32_t DbNumber, Start, Count;
        int Expected;
    };
    const TCase cases[] = {
        {"read past the end of DB1", false, 1, 252, 8, 5},
        {"read of a missing DB", false, 2, 0, 1, 10},
        {"write past the end of DB10", true, 10, 99, 2, 5},
        {"write to a missing DB", true, 2, 0, 2, 10},
    };
    for (const TCase& c : cases) {
        TBytes buffer(10, kUntouched);
        const int result = c.Write
                               ? Driver.WriteArea(kDb, c.DbNumber, c.Start, c.Count, buffer.data())
                               : Driver.ReadArea(kDb, c.DbNumber, c.Start, c.Count, buffer.data());
        EXPECT_EQ(result, c.Expected) << c.What;
        EXPECT_EQ(buffer, TBytes(10, kUntouched)) << c.What;
    }
    EXPECT_TRUE(Driver.Connected()) << "an item error keeps the connection";
}

}  // namespace
}  // namespace corvane::testing
