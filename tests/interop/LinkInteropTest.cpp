// A link of the library against snap7's S7 server, through the C exports only:
// the road of one read, the direct requests and a set of cyclic items.
// The peer runs with its pattern: byte i of DB n holds (n + i) mod 256.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Snap7Peer.h"
#include "corvane.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr int kTimeoutMs = 1000;

// The peer's pattern value of a byte of DB `db`.
uint8_t Pattern(int db, int offset) {
    return static_cast<uint8_t>(db + offset);
}

int16_t PatternWord(int db, int offset) {
    return static_cast<int16_t>(Pattern(db, offset) << 8 | Pattern(db, offset + 1));
}

class LinkInteropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!TSnap7Peer::Available(&why)) {
            if (TSnap7Peer::Required()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(Peer.Start(true, &why)) << why;
        ASSERT_EQ(1, LinkCount(1));
        const std::string host = "127.0.0.1:" + std::to_string(Peer.Port());
        ASSERT_EQ(1, SetConnParamTCP(0, host.c_str(), kTimeoutMs, 0));
        // ISO-on-TCP, rack 0, slot 2, S7-300, 2 retries, 10 ms scan interval.
        ASSERT_EQ(1, SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, ""));
    }

    void TearDown() override {
        LinkCount(0);  // closes the link before the peer goes
        Peer.Stop();
    }

    static bool AddCyclic(uint32_t id, int area, int db, int start, int type, uint8_t bit = 0) {
        return Register(0, Item(id).InArea(area).At(db, start).AtBit(bit).Typed(type).Refresh(50));
    }

    // Opens the link and waits until it is connected.
    static void OpenAndConnect() {
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; })) << "no connection to snap7";
    }

    static bool Updated(uint32_t id) {
        uint8_t updated = 0;
        return GetUpdated(id, &updated) && updated == 1;
    }

    static TBytes PeerBytes(int area, int db, int start, int amount) {
        TBytes bytes(static_cast<size_t>(amount));
        const int32_t result = ReadBytes(0, area, db, start, amount, bytes.data());
        EXPECT_EQ(0, result) << "reading " << amount << " bytes at " << start;
        return bytes;
    }

    TSnap7Peer Peer;
};

TEST_F(LinkInteropTest, RoadOfOneRead) {
    ASSERT_TRUE(AddCyclic(1, CV_AREA_DB, 1, 4, CV_TYPE_WORD));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Eventually([] { return Updated(1); })) << "the item was never read";
    int16_t value = 0;
    ASSERT_TRUE(ReadWord(1, &value));
    EXPECT_EQ(PatternWord(1, 4), value);
    int32_t code = -1;
    ASSERT_TRUE(GetErrorCode(1, &code));
    EXPECT_EQ(0, code);
    EXPECT_TRUE(IsConnected(0));
    EXPECT_TRUE(IsOnLine(0));
}

TEST_F(LinkInteropTest, DirectAreaRequests) {
    OpenAndConnect();
    if (HasFatalFailure()) return;

    EXPECT_EQ((TBytes{1, 2, 3, 4}), PeerBytes(CV_AREA_DB, 1, 0, 4));
    EXPECT_EQ((TBytes{0x40, 0x41}), PeerBytes(CV_AREA_FLAGS, 0, 0, 2));

    const TBytes written = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, 10, 30, 5, written.data()));
    EXPECT_EQ(written, PeerBytes(CV_AREA_DB, 10, 30, 5));
    EXPECT_EQ(Pattern(10, 35), PeerBytes(CV_AREA_DB, 10, 35, 1)[0]) << "a byte past the write";

    // DB1 byte 1 holds 0x02: bit address 9 is set, 8 and 10 are not.
    const struct {
        int BitAddress;
        uint8_t Expected;
    } bits[] = {{8, 0}, {9, 1}, {10, 0}};
    for (const auto& bit : bits) {
        uint8_t value = 0xFF;
        EXPECT_EQ(0, ReadBits(0, CV_AREA_DB, 1, bit.BitAddress, 1, &value));
        EXPECT_EQ(bit.Expected, value) << "bit address " << bit.BitAddress;
    }
}

TEST_F(LinkInteropTest, WriteWordMaskCombinesWithThePeersWord) {
    OpenAndConnect();
    if (HasFatalFailure()) return;
    const TBytes start = {0x12, 0x34};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, 10, 40, 2, start.data()));

    const struct {
        int Operation;
        uint16_t Mask;
        TBytes Expected;
    } cases[] = {
        {1, 0x0001, {0x12, 0x35}},  // OR
        {0, 0xFF0F, {0x12, 0x05}},  // AND
        {7, 0x0000, {0x12, 0x05}},  // any other operation writes the word back
    };
    for (const auto& step : cases) {
        EXPECT_EQ(0, WriteWordMask(0, CV_AREA_DB, 10, 40, step.Operation, step.Mask))
            << "operation " << step.Operation;
        EXPECT_EQ(step.Expected, PeerBytes(CV_AREA_DB, 10, 40, 2))
            << "operation " << step.Operation;
    }
    EXPECT_EQ((TBytes{Pattern(10, 39), 0x12, 0x05, Pattern(10, 42)}),
              PeerBytes(CV_AREA_DB, 10, 39, 4))
        << "the neighbours stay as they were";
}

TEST_F(LinkInteropTest, DataBlockLengthAndClock) {
    OpenAndConnect();
    if (HasFatalFailure()) return;

    const struct {
        int DbNumber;
        int16_t Length;
    } blocks[] = {{1, 256}, {10, 100}, {100, 1024}};
    for (const auto& block : blocks) {
        int16_t length = -1;
        EXPECT_EQ(0, ReadDBLength(0, &length, block.DbNumber)) << "DB" << block.DbNumber;
        EXPECT_EQ(block.Length, length) << "DB" << block.DbNumber;
    }
    int16_t untouched = 77;
    EXPECT_NE(0, ReadDBLength(0, &untouched, 2)) << "DB2 does not exist";
    EXPECT_EQ(77, untouched);

    // snap7 answers with the host's clock.
    CvSystemTime now = {};
    ASSERT_EQ(0, ReadPLCTime(0, &now));
    EXPECT_GE(now.wYear, 2020);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_GE(now.wDay, 1);
    EXPECT_LE(now.wDay, 31);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMinute, 59);
    EXPECT_LE(now.wSecond, 59);
    EXPECT_LE(now.wDayOfWeek, 6);

    const CvSystemTime set = {2024, 3, 4, 14, 9, 26, 53, 589};  // a Thursday
    EXPECT_EQ(0, WritePLCTime(0, &set));
}

// Contiguous cyclic items are read, follow the peer when its memory changes, and
// a written word lands in the peer without disturbing its neighbours.
TEST_F(LinkInteropTest, CyclicItemsFollowThePeerAndWritesLand) {
    const int kWords = 8;
    for (int k = 0; k < kWords; ++k)
        ASSERT_TRUE(AddCyclic(10 + k, CV_AREA_DB, 100, 2 * k, CV_TYPE_WORD));
    ASSERT_TRUE(AddCyclic(30, CV_AREA_DB, 1, 20, CV_TYPE_DWORD));
    ASSERT_TRUE(AddCyclic(31, CV_AREA_DB, 1, 3, CV_TYPE_BYTE));
    ASSERT_TRUE(AddCyclic(32, CV_AREA_FLAGS, 0, 1, CV_TYPE_BIT, 0));  // MB1 = 0x41: bit 0 set
    OpenAndConnect();
    if (HasFatalFailure()) return;
    for (uint32_t id : {10u, 17u, 30u, 31u, 32u})
        ASSERT_TRUE(Eventually([id] { return Updated(id); })) << "item " << id << " never read";

    for (int k = 0; k < kWords; ++k) {
        int16_t value = 0;
        EXPECT_TRUE(ReadWord(10 + k, &value));
        EXPECT_EQ(PatternWord(100, 2 * k), value) << "item " << 10 + k;
    }
    int32_t dword = 0;
    EXPECT_TRUE(ReadDWord(30, &dword));
    EXPECT_EQ(0x15161718, dword);
    uint8_t byte = 0;
    EXPECT_TRUE(ReadByte(31, &byte));
    EXPECT_EQ(Pattern(1, 3), byte);
    uint8_t bit = 0;
    EXPECT_TRUE(ReadBool(32, &bit));
    EXPECT_EQ(1, bit);

    // The peer's memory changes behind the items: they are refreshed.
    const TBytes changed = {0x0A, 0x0B};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, 100, 4, 2, changed.data()));
    EXPECT_TRUE(Eventually([] {
        int16_t value = 0;
        return ReadWord(12, &value) && value == 0x0A0B;
    })) << "item 12 was not refreshed";

    ASSERT_TRUE(WriteWord(15, 0x7E57));
    EXPECT_TRUE(Eventually([] {
        int32_t state = 0;
        return GetStatus(15, &state) && state != 2;
    })) << "the write was never sent";
    EXPECT_EQ((TBytes{Pattern(100, 8), Pattern(100, 9), 0x7E, 0x57, Pattern(100, 12)}),
              PeerBytes(CV_AREA_DB, 100, 8, 5));
    EXPECT_TRUE(Eventually([] {
        int16_t value = 0;
        return ReadWord(15, &value) && value == 0x7E57;
    }));
    int16_t neighbour = 0;
    EXPECT_TRUE(ReadWord(16, &neighbour));
    EXPECT_EQ(PatternWord(100, 12), neighbour);
}

// Writes queued on a closed link meet in one pass: scattered words, a byte and
// single bits (written with the bit transport size) land in the peer, and the
// bits' neighbours keep the peer's values.
TEST_F(LinkInteropTest, ScatteredWritesAndBitsLand) {
    ASSERT_TRUE(AddCyclic(1, CV_AREA_DB, 1, 10, CV_TYPE_WORD));
    ASSERT_TRUE(AddCyclic(2, CV_AREA_DB, 10, 40, CV_TYPE_WORD));
    ASSERT_TRUE(AddCyclic(3, CV_AREA_DB, 1, 7, CV_TYPE_BYTE));
    ASSERT_TRUE(AddCyclic(4, CV_AREA_FLAGS, 0, 5, CV_TYPE_BIT, 3));
    ASSERT_TRUE(AddCyclic(5, CV_AREA_FLAGS, 0, 5, CV_TYPE_BIT, 6));
    OpenAndConnect();
    if (HasFatalFailure()) return;
    for (uint32_t id = 1; id <= 5; ++id) ASSERT_TRUE(Eventually([id] { return Updated(id); }));
    const TBytes flagsBefore = PeerBytes(CV_AREA_FLAGS, 0, 5, 1);

    ASSERT_EQ(1, CloseLink(0));
    ASSERT_TRUE(WriteWord(1, 0x1234));
    ASSERT_TRUE(WriteWord(2, 0x5678));
    ASSERT_TRUE(WriteByte(3, 0x9A));
    const uint8_t bit3 = (flagsBefore[0] >> 3 & 1) ^ 1;
    const uint8_t bit6 = (flagsBefore[0] >> 6 & 1) ^ 1;
    ASSERT_TRUE(WriteBool(4, bit3));
    ASSERT_TRUE(WriteBool(5, bit6));
    OpenAndConnect();
    if (HasFatalFailure()) return;
    for (uint32_t id = 1; id <= 5; ++id) {
        EXPECT_TRUE(Eventually([id] {
            int32_t state = 0;
            return GetStatus(id, &state) && state == CV_STATE_DONE;
        })) << "item "
            << id;
    }
    EXPECT_EQ((TBytes{0x12, 0x34}), PeerBytes(CV_AREA_DB, 1, 10, 2));
    EXPECT_EQ((TBytes{0x56, 0x78}), PeerBytes(CV_AREA_DB, 10, 40, 2));
    EXPECT_EQ((TBytes{0x9A}), PeerBytes(CV_AREA_DB, 1, 7, 1));
    EXPECT_EQ((TBytes{static_cast<uint8_t>(flagsBefore[0] ^ 0x48)}),
              PeerBytes(CV_AREA_FLAGS, 0, 5, 1));
}

}  // namespace
}  // namespace corvane::testing
