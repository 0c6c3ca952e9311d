// A link of the library against snap7's S7 server, through the C exports only:
// the road of one read, the direct requests, a set of cyclic items, many mixed
// items with overlapping writes, and timer and counter writes among others.
// The peer runs with its pattern: byte i of DB n holds (n + i) mod 256.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerMemoryModel.h"
#include "Snap7Peer.h"
#include "corvane.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

constexpr int kTimeoutMs = 1000;
// A cyclic item read once and then not again within a test: a write that ended
// stays done (a scan would set a ripe item back to "read wanted").
constexpr uint16_t kNoRefresh = 60000;

// The peer's pattern value of a byte of DB `db`.
uint8_t Pattern(int db, int offset) {
    return static_cast<uint8_t>(db + offset);
}

int16_t PatternWord(int db, int offset) {
    return static_cast<int16_t>(Pattern(db, offset) << 8 | Pattern(db, offset + 1));
}

TBytes BigEndian(uint32_t value, size_t bytes) {
    TBytes out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    return out;
}

uint32_t FromBigEndian(const TBytes& bytes) {
    uint32_t value = 0;
    for (uint8_t byte : bytes) value = value << 8 | byte;
    return value;
}

// ---- Many items of mixed areas, types and lengths ------------------------------

struct TMixedItem {
    uint32_t Id;
    int Area;
    int Db;
    int Start;
    int Type;
    uint16_t Length;  // string capacity, block bytes; 0 otherwise
    uint8_t Bit;
};

// DB1 holds neighbours and overlaps: a word, an int across it and the dword
// after, bits of one byte, a block inside a block, a string of capacity 4 that
// the PLC declares with 254 and fills with 6 characters, DB1's last bytes.
const TMixedItem kMixedItems[] = {
    {101, CV_AREA_DB, 1, 0, CV_TYPE_BYTE, 0, 0},
    {102, CV_AREA_DB, 1, 1, CV_TYPE_BYTE, 0, 0},
    {103, CV_AREA_DB, 1, 2, CV_TYPE_WORD, 0, 0},
    {104, CV_AREA_DB, 1, 3, CV_TYPE_INT, 0, 0},
    {105, CV_AREA_DB, 1, 4, CV_TYPE_DWORD, 0, 0},
    {106, CV_AREA_DB, 1, 6, CV_TYPE_DINT, 0, 0},
    {107, CV_AREA_DB, 1, 8, CV_TYPE_REAL, 0, 0},
    {108, CV_AREA_DB, 1, 12, CV_TYPE_CHAR, 0, 0},
    {109, CV_AREA_DB, 1, 13, CV_TYPE_BIT, 0, 0},
    {110, CV_AREA_DB, 1, 13, CV_TYPE_BIT, 0, 7},
    {111, CV_AREA_DB, 1, 13, CV_TYPE_BIT, 0, 4},
    {112, CV_AREA_DB, 1, 14, CV_TYPE_BLOCK, 5, 0},
    {113, CV_AREA_DB, 1, 15, CV_TYPE_BLOCK, 3, 0},
    {114, CV_AREA_DB, 1, 19, CV_TYPE_WORD, 0, 0},
    {115, CV_AREA_DB, 1, 21, CV_TYPE_DWORD, 0, 0},
    {116, CV_AREA_DB, 1, 40, CV_TYPE_STRING, 4, 0},
    {117, CV_AREA_DB, 1, 41, CV_TYPE_BYTE, 0, 0},
    {118, CV_AREA_DB, 1, 40, CV_TYPE_BLOCK, 8, 0},
    {119, CV_AREA_DB, 1, 100, CV_TYPE_REAL, 0, 0},
    {120, CV_AREA_DB, 1, 254, CV_TYPE_WORD, 0, 0},
    {121, CV_AREA_DB, 1, 255, CV_TYPE_BYTE, 0, 0},
    {122, CV_AREA_DB, 10, 0, CV_TYPE_WORD, 0, 0},
    {123, CV_AREA_DB, 10, 2, CV_TYPE_DWORD, 0, 0},
    {124, CV_AREA_DB, 10, 5, CV_TYPE_BIT, 0, 3},
    {125, CV_AREA_DB, 10, 6, CV_TYPE_INT, 0, 0},
    {126, CV_AREA_DB, 10, 10, CV_TYPE_REAL, 0, 0},
    {127, CV_AREA_DB, 10, 60, CV_TYPE_STRING, 8, 0},
    {128, CV_AREA_DB, 10, 90, CV_TYPE_BLOCK, 10, 0},
    {129, CV_AREA_DB, 100, 1000, CV_TYPE_DWORD, 0, 0},
    {130, CV_AREA_DB, 100, 1022, CV_TYPE_WORD, 0, 0},
    {131, CV_AREA_FLAGS, 0, 0, CV_TYPE_BYTE, 0, 0},
    {132, CV_AREA_FLAGS, 0, 1, CV_TYPE_WORD, 0, 0},
    {133, CV_AREA_FLAGS, 0, 3, CV_TYPE_DWORD, 0, 0},
    {134, CV_AREA_FLAGS, 0, 7, CV_TYPE_BIT, 0, 1},
    {135, CV_AREA_FLAGS, 0, 7, CV_TYPE_BIT, 0, 6},
    {136, CV_AREA_FLAGS, 0, 10, CV_TYPE_BLOCK, 7, 0},
    {137, CV_AREA_FLAGS, 0, 20, CV_TYPE_REAL, 0, 0},
    {138, CV_AREA_INPUTS, 0, 0, CV_TYPE_BYTE, 0, 0},
    {139, CV_AREA_INPUTS, 0, 1, CV_TYPE_WORD, 0, 0},
    {140, CV_AREA_INPUTS, 0, 3, CV_TYPE_BIT, 0, 5},
    {141, CV_AREA_INPUTS, 0, 4, CV_TYPE_DWORD, 0, 0},
    {142, CV_AREA_OUTPUTS, 0, 0, CV_TYPE_BYTE, 0, 0},
    {143, CV_AREA_OUTPUTS, 0, 2, CV_TYPE_WORD, 0, 0},
    {144, CV_AREA_OUTPUTS, 0, 4, CV_TYPE_BIT, 0, 0},
    {145, CV_AREA_OUTPUTS, 0, 5, CV_TYPE_BLOCK, 9, 0},
};

// Bytes set over the noise: finite reals (a NaN need not keep its bits through a
// float) and the two strings, "abcdef" declared 254 long and "xyz" declared 10.
const struct {
    int Area;
    int Db;
    int Start;
    TBytes Bytes;
} kMixedFixedBytes[] = {
    {CV_AREA_DB, 1, 8, {0x40, 0x49, 0x0F, 0xDB}},
    {CV_AREA_DB, 1, 100, {0xC2, 0xF6, 0xE9, 0x79}},
    {CV_AREA_DB, 10, 10, {0x3F, 0xC0, 0x00, 0x00}},
    {CV_AREA_FLAGS, 0, 20, {0x47, 0xC3, 0x50, 0x00}},
    {CV_AREA_DB, 1, 40, {254, 6, 'a', 'b', 'c', 'd', 'e', 'f'}},
    {CV_AREA_DB, 10, 60, {10, 3, 'x', 'y', 'z'}},
};

const TMixedItem& MixedItem(uint32_t id) {
    for (const TMixedItem& item : kMixedItems)
        if (item.Id == id) return item;
    ADD_FAILURE() << "no mixed item " << id;
    return kMixedItems[0];
}

std::string Describe(const TMixedItem& item) {
    std::ostringstream text;
    text << "item " << item.Id << " (area " << item.Area << " DB" << item.Db << " at " << item.Start
         << " type " << item.Type << " length " << item.Length << " bit " << int(item.Bit) << ")";
    return text.str();
}

// Bytes the item covers in the PLC.
int PlcBytes(const TMixedItem& item) {
    switch (item.Type) {
        case CV_TYPE_WORD:
        case CV_TYPE_INT:
            return 2;
        case CV_TYPE_DWORD:
        case CV_TYPE_DINT:
        case CV_TYPE_REAL:
            return 4;
        case CV_TYPE_STRING:
            return item.Length + 2;
        case CV_TYPE_BLOCK:
            return item.Length;
        default:
            return 1;
    }
}

// What the item must give, in PLC byte order; a bit as 0 or 1, a string as
// its characters: the PLC's current length, cut to the item's capacity.
TBytes ExpectedValue(const TMixedItem& item, TPeerModel& model) {
    const uint8_t* at = model.At(item.Area, item.Db, item.Start, PlcBytes(item));
    if (at == nullptr) {
        ADD_FAILURE() << Describe(item) << " lies outside the model";
        return {};
    }
    if (item.Type == CV_TYPE_BIT) return {static_cast<uint8_t>(at[0] >> item.Bit & 1)};
    if (item.Type == CV_TYPE_STRING)
        return TBytes(at + 2, at + 2 + std::min<int>(at[1], item.Length));
    return TBytes(at, at + PlcBytes(item));
}

// The string item's characters; its buffer is the capacity, and a guard byte
// after it must stay as it was.
bool ReadStringValue(const TMixedItem& item, TBytes& value) {
    constexpr char kGuard = '#';
    std::vector<char> text(item.Length + 1u, 0);
    text[item.Length] = kGuard;
    const bool ok = ReadString(item.Id, text.data()) == 1;
    EXPECT_EQ(kGuard, text[item.Length]) << Describe(item) << " wrote past its capacity";
    const auto end = std::find(text.begin(), text.begin() + item.Length, 0);
    value.assign(text.begin(), end);
    return ok;
}

// The item's value through the export of its type, in PLC byte order.
bool ReadItemValue(const TMixedItem& item, TBytes& value) {
    switch (item.Type) {
        case CV_TYPE_WORD:
        case CV_TYPE_INT: {
            int16_t word = 0;
            const bool ok = ReadWord(item.Id, &word) == 1;
            value = BigEndian(static_cast<uint16_t>(word), 2);
            return ok;
        }
        case CV_TYPE_DWORD:
        case CV_TYPE_DINT: {
            int32_t dword = 0;
            const bool ok = ReadDWord(item.Id, &dword) == 1;
            value = BigEndian(static_cast<uint32_t>(dword), 4);
            return ok;
        }
        case CV_TYPE_REAL: {
            float real = 0;
            uint32_t bits = 0;
            const bool ok = ReadReal(item.Id, &real) == 1;
            std::memcpy(&bits, &real, sizeof bits);
            value = BigEndian(bits, 4);
            return ok;
        }
        case CV_TYPE_BIT: {
            uint8_t bit = 0xFF;
            const bool ok = ReadBool(item.Id, &bit) == 1;
            value = {bit};
            return ok;
        }
        case CV_TYPE_BLOCK:
            value.assign(item.Length, 0);
            return ReadAny(item.Id, value.data(), item.Length) == 1;
        case CV_TYPE_STRING:
            return ReadStringValue(item, value);
        default: {
            uint8_t byte = 0;
            const bool ok = ReadByte(item.Id, &byte) == 1;
            value = {byte};
            return ok;
        }
    }
}

// Queues a write of the item's value (PLC byte order, a bit as 0 or 1).
bool QueueItemWrite(const TMixedItem& item, const TBytes& value) {
    switch (item.Type) {
        case CV_TYPE_WORD:
        case CV_TYPE_INT:
            return WriteWord(item.Id, static_cast<int16_t>(FromBigEndian(value))) == 1;
        case CV_TYPE_DWORD:
        case CV_TYPE_DINT:
            return WriteDWord(item.Id, static_cast<int32_t>(FromBigEndian(value))) == 1;
        case CV_TYPE_REAL: {
            const uint32_t bits = FromBigEndian(value);
            float real = 0;
            std::memcpy(&real, &bits, sizeof real);
            return WriteReal(item.Id, real) == 1;
        }
        case CV_TYPE_BIT:
            return WriteBool(item.Id, value.at(0)) == 1;
        case CV_TYPE_BLOCK:
            return WriteAny(item.Id, value.data(), static_cast<uint16_t>(value.size())) == 1;
        default:
            return WriteByte(item.Id, value.at(0)) == 1;
    }
}

// What the PLC keeps after the write: the value's bytes, or the one bit.
void ApplyItemWrite(const TMixedItem& item, const TBytes& value, TPeerModel& model) {
    if (item.Type != CV_TYPE_BIT) return model.Store(item.Area, item.Db, item.Start, value);
    uint8_t* at = model.At(item.Area, item.Db, item.Start, 1);
    ASSERT_NE(nullptr, at) << Describe(item);
    const uint8_t mask = static_cast<uint8_t>(1u << item.Bit);
    *at = static_cast<uint8_t>(value.at(0) != 0 ? *at | mask : *at & ~mask);
}

// ---- Timer and counter writes among data block writes ----------------------

struct TElementWrite {
    int Area;  // CV_AREA_TIMERS, CV_AREA_COUNTERS or CV_AREA_DB
    int Db;
    int Start;  // timer or counter number, or byte address
    int Type;   // CV_TYPE_S5TIME, CV_TYPE_COUNTER, CV_TYPE_WORD or CV_TYPE_DWORD
    float Seconds;
    int32_t Value;  // counter, word or dword
    TBytes Held;    // what the peer must hold: at byte Start >> 1 for timers and counters
};

bool QueueElementWrite(uint32_t id, const TElementWrite& write) {
    switch (write.Type) {
        case CV_TYPE_S5TIME:
            return WriteTimer(id, write.Seconds) == 1;
        case CV_TYPE_COUNTER:
            return WriteCounter(id, static_cast<int16_t>(write.Value)) == 1;
        case CV_TYPE_WORD:
            return WriteWord(id, static_cast<int16_t>(write.Value)) == 1;
        default:
            return WriteDWord(id, write.Value) == 1;
    }
}

std::string Describe(const TElementWrite& write) {
    if (write.Area == CV_AREA_TIMERS) return "timer " + std::to_string(write.Start);
    if (write.Area == CV_AREA_COUNTERS) return "counter " + std::to_string(write.Start);
    return "DB" + std::to_string(write.Db) + " at " + std::to_string(write.Start);
}

int HeldAddress(const TElementWrite& write) {
    const bool element = write.Area == CV_AREA_TIMERS || write.Area == CV_AREA_COUNTERS;
    return element ? write.Start >> 1 : write.Start;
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

    // Every byte of the span as the peer holds it, against the model.
    static void ExpectPeerHolds(const TPeerSpan& span, const TBytes& expected) {
        const TBytes held = PeerBytes(span.Area, span.Db, span.From, span.Size);
        EXPECT_EQ("", Differences(span, expected, held)) << "in " << span.Name;
    }

    static void ExpectPeerHoldsModel(TPeerModel& model) {
        for (size_t k = 0; k < model.Count(); ++k) ExpectPeerHolds(model.Span(k), model.Image(k));
    }

    // The model takes what the peer holds now (with the link open).
    static void LoadPeer(TPeerModel& model) {
        for (size_t k = 0; k < model.Count(); ++k) {
            const TPeerSpan& span = model.Span(k);
            model.Image(k) = PeerBytes(span.Area, span.Db, span.From, span.Size);
        }
    }

    // With the link open: the peer holds its pattern (the runner's memory as the
    // model has it), then the model's noise and fixed bytes written over it.
    // Closes the link after.
    static void FillPeer(TPeerModel& model) {
        OpenAndConnect();
        if (::testing::Test::HasFatalFailure()) return;
        ExpectPeerHoldsModel(model);
        for (size_t k = 0; k < model.Count(); ++k) {
            const TPeerSpan& span = model.Span(k);
            model.Image(k) = Noise(static_cast<size_t>(span.Size), 7u * span.Area + span.Db);
        }
        for (const auto& fixed : kMixedFixedBytes)
            model.Store(fixed.Area, fixed.Db, fixed.Start, fixed.Bytes);
        for (size_t k = 0; k < model.Count(); ++k) {
            const TPeerSpan& span = model.Span(k);
            ASSERT_EQ(
                0, WriteBytes(0, span.Area, span.Db, span.From, span.Size, model.Image(k).data()))
                << span.Name;
        }
        ExpectPeerHoldsModel(model);
        ASSERT_EQ(1, CloseLink(0));
    }

    static void RegisterMixedItems(uint16_t refreshMs) {
        for (const TMixedItem& item : kMixedItems) {
            ASSERT_TRUE(Register(0, Item(item.Id)
                                        .InArea(item.Area)
                                        .At(item.Db, item.Start)
                                        .AtBit(item.Bit)
                                        .Typed(item.Type, item.Length)
                                        .Refresh(refreshMs)))
                << Describe(item);
        }
    }

    // Opens the link and waits (bounded) until each item was read or failed.
    static void OpenAndRead(const std::vector<uint32_t>& ids) {
        OpenAndConnect();
        if (::testing::Test::HasFatalFailure()) return;
        for (uint32_t id : ids) {
            EXPECT_TRUE(Eventually([id] {
                int32_t code = 0;
                return Updated(id) || (GetErrorCode(id, &code) && code != 0);
            })) << "item "
                << id << " was never read";
        }
    }

    static std::vector<uint32_t> MixedIds() {
        std::vector<uint32_t> ids;
        for (const TMixedItem& item : kMixedItems) ids.push_back(item.Id);
        return ids;
    }

    // Waits (bounded) until the write under way on the item is over; then it
    // must have succeeded.
    static void ExpectWriteDone(uint32_t id, const std::string& what) {
        int32_t state = -1;
        EXPECT_TRUE(Eventually([&] { return GetStatus(id, &state) && state != CV_STATE_WRITE; }))
            << what << ": the write never ended";
        int32_t code = -1;
        EXPECT_TRUE(GetErrorCode(id, &code));
        EXPECT_TRUE(state == CV_STATE_DONE && code == 0)
            << what << ": state " << state << ", error code " << code << " (3 and 0 expected)";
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

// The CPU's identity and mode come from the lists snap7's server keeps for the
// CPU it plays; the PDU size is the one it granted.
TEST_F(LinkInteropTest, CpuIdentityModeAndPduSize) {
    OpenAndConnect();
    if (HasFatalFailure()) return;
    EXPECT_GE(GetLinkPduSize(0), 240);

    CvCpuIdentity cpu{};
    ASSERT_EQ(0, ReadCpuIdentity(0, &cpu));
    EXPECT_EQ(0, std::strncmp(cpu.OrderNumber, "6ES7 ", 5)) << cpu.OrderNumber;
    EXPECT_GT(cpu.FirmwareMajor, 0);
    for (const char* text : {cpu.ModuleTypeName, cpu.StationName, cpu.ModuleName, cpu.SerialNumber})
        EXPECT_NE('\0', text[0]);
    int32_t mode = -1;
    ASSERT_EQ(0, ReadCpuMode(0, &mode));
    EXPECT_EQ(CV_CPU_MODE_RUN, mode);

    // The same server with its CPU in STOP, reached by a new link.
    TSnap7Peer stopped;
    stopped.SetCpuStopped(true);
    std::string why;
    ASSERT_TRUE(stopped.Start(false, &why)) << why;
    LinkCount(0);
    ASSERT_EQ(1, LinkCount(1));
    const std::string host = "127.0.0.1:" + std::to_string(stopped.Port());
    ASSERT_EQ(1, SetConnParamTCP(0, host.c_str(), kTimeoutMs, 0));
    ASSERT_EQ(1, SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, ""));
    OpenAndConnect();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, ReadCpuMode(0, &mode));
    EXPECT_EQ(CV_CPU_MODE_STOP, mode);
    LinkCount(0);  // before the peer goes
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

// Many cyclic items on one link, of every area the peer has, of every type and
// of mixed lengths, several at neighbouring and overlapping addresses: once each
// is read, it gives exactly the peer's bytes.
TEST_F(LinkInteropTest, ManyMixedItemsGiveThePeersBytes) {
    TPeerModel model({kSpanDb1, kSpanDb10, kSpanDb100, kSpanFlags, kSpanInputs, kSpanOutputs});
    FillPeer(model);
    if (HasFatalFailure()) return;
    RegisterMixedItems(50);
    if (HasFatalFailure()) return;
    OpenAndRead(MixedIds());
    if (HasFatalFailure()) return;
    for (const TMixedItem& item : kMixedItems) {
        int32_t code = -1;
        GetErrorCode(item.Id, &code);
        TBytes value;
        EXPECT_TRUE(ReadItemValue(item, value)) << Describe(item) << ", error code " << code;
        const TBytes expected = ExpectedValue(item, model);
        EXPECT_EQ(Hex(expected), Hex(value)) << Describe(item);
    }
    TBytes text;
    ASSERT_TRUE(ReadStringValue(MixedItem(116), text));
    EXPECT_EQ("abcd", std::string(text.begin(), text.end()));
}

// Writes queued on a closed link, several over the same bytes, land when it
// opens again; the peer keeps what applying them in call order gives, the last
// value stored winning, and no other byte changes.
TEST_F(LinkInteropTest, QueuedOverlappingWritesLandInCallOrder) {
    TPeerModel model({kSpanDb1, kSpanDb10, kSpanDb100, kSpanFlags, kSpanInputs, kSpanOutputs});
    FillPeer(model);
    if (HasFatalFailure()) return;
    RegisterMixedItems(kNoRefresh);
    if (HasFatalFailure()) return;
    OpenAndRead(MixedIds());
    if (HasFatalFailure()) return;
    ASSERT_EQ(1, CloseLink(0));
    const uint8_t bit110 = *model.At(CV_AREA_DB, 1, 13, 1) >> 7 & 1;
    const uint8_t bit109 = *model.At(CV_AREA_DB, 1, 13, 1) & 1;
    const uint8_t bit135 = *model.At(CV_AREA_FLAGS, 0, 7, 1) >> 6 & 1;
    const struct {
        uint32_t Id;
        TBytes Value;
    } writes[] = {
        {106, {0x11, 0x22, 0x33, 0x44}},            // DB1.6-9
        {103, {0xB1, 0xB2}},                        // DB1.2-3
        {104, {0xC1, 0xC2}},                        // DB1.3-4: over the word's low byte
        {105, {0xA1, 0xA2, 0xA3, 0xA4}},            // DB1.4-7: over the int and the dint
        {112, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5}},      // DB1.14-18
        {113, {0xF1, 0xF2, 0xF3}},                  // DB1.15-17: inside the block before
        {102, {0xD1}},                              // DB1.1
        {110, {static_cast<uint8_t>(bit110 ^ 1)}},  // DB1.13.7
        {109, {static_cast<uint8_t>(bit109 ^ 1)}},  // DB1.13.0
        {126, {0xC0, 0x20, 0x00, 0x00}},            // DB10.10: -2.5
        {122, {0x5A, 0x5B}},                        // DB10.0-1
        {132, {0x6A, 0x6B}},                        // MW1
        {135, {static_cast<uint8_t>(bit135 ^ 1)}},  // M7.6
        {142, {0x7C}},                              // QB0
        {145, {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99}},  // QB5-13
        {103, {0xB3, 0xB4}},  // DB1.2-3 once more, after the int: its low byte wins
        {122, {0x5C, 0x5D}},  // DB10.0-1 once more
    };
    for (const auto& write : writes) {
        const TMixedItem& item = MixedItem(write.Id);
        ASSERT_TRUE(QueueItemWrite(item, write.Value)) << Describe(item);
        ApplyItemWrite(item, write.Value, model);
    }
    OpenAndConnect();
    if (HasFatalFailure()) return;
    for (const auto& write : writes) ExpectWriteDone(write.Id, Describe(MixedItem(write.Id)));
    ExpectPeerHoldsModel(model);
}

// Timer and counter writes queued with data block writes, in several orders,
// all land: each ends done, and the peer holds exactly the caller's bytes in
// every written timer, counter and data block byte, and nothing else changed.
// The timers and counters are far enough apart that their bytes do not overlap
// in the peer.
TEST_F(LinkInteropTest, TimerAndCounterWritesAmongOthersLand) {
    const struct {
        const char* Name;
        std::vector<TElementWrite> Writes;  // registered and queued in this order
    } cases[] = {
        {"timers and counters first",
         {{CV_AREA_TIMERS, 0, 10, CV_TYPE_S5TIME, 2.5f, 0, {0x02, 0x50}},
          {CV_AREA_COUNTERS, 0, 6, CV_TYPE_COUNTER, 0, 123, {0x01, 0x23}},
          {CV_AREA_TIMERS, 0, 20, CV_TYPE_S5TIME, 45.0f, 0, {0x14, 0x50}},
          {CV_AREA_DB, 1, 60, CV_TYPE_WORD, 0, 0x1357, {0x13, 0x57}},
          {CV_AREA_DB, 10, 70, CV_TYPE_DWORD, 0, 0x2468ACE0, {0x24, 0x68, 0xAC, 0xE0}}}},
        {"data blocks first",
         {{CV_AREA_DB, 1, 62, CV_TYPE_WORD, 0, 0x5A5B, {0x5A, 0x5B}},
          {CV_AREA_DB, 10, 74, CV_TYPE_DWORD, 0, 0x0BADF00D, {0x0B, 0xAD, 0xF0, 0x0D}},
          {CV_AREA_COUNTERS, 0, 30, CV_TYPE_COUNTER, 0, 999, {0x09, 0x99}},
          {CV_AREA_TIMERS, 0, 40, CV_TYPE_S5TIME, 120.0f, 0, {0x21, 0x20}},
          {CV_AREA_COUNTERS, 0, 50, CV_TYPE_COUNTER, 0, 5, {0x00, 0x05}}}},
        {"interleaved",
         {{CV_AREA_COUNTERS, 0, 70, CV_TYPE_COUNTER, 0, 42, {0x00, 0x42}},
          {CV_AREA_DB, 1, 64, CV_TYPE_WORD, 0, 0x7E7F, {0x7E, 0x7F}},
          {CV_AREA_TIMERS, 0, 80, CV_TYPE_S5TIME, 0.75f, 0, {0x00, 0x75}},
          {CV_AREA_DB, 10, 78, CV_TYPE_DWORD, 0, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
          {CV_AREA_TIMERS, 0, 90, CV_TYPE_S5TIME, 3.0f, 0, {0x03, 0x00}}}},
    };
    TPeerModel model({kSpanDb1, kSpanDb10, kSpanTimers, kSpanCounters});
    std::vector<std::vector<uint32_t>> ids;  // per case, in its order
    std::vector<uint32_t> all;
    for (const auto& c : cases) {
        ids.emplace_back();
        for (const TElementWrite& write : c.Writes) {
            const uint32_t id = 201 + static_cast<uint32_t>(all.size());
            ids.back().push_back(id);
            all.push_back(id);
            ASSERT_TRUE(Register(0, Item(id)
                                        .InArea(write.Area)
                                        .At(write.Db, write.Start)
                                        .Typed(write.Type)
                                        .Refresh(kNoRefresh)));
        }
    }
    OpenAndRead(all);
    if (HasFatalFailure()) return;
    ExpectPeerHoldsModel(model);  // the peer's pattern, timers and counters included
    for (size_t n = 0; n < ids.size(); ++n) {
        SCOPED_TRACE(cases[n].Name);
        const std::vector<TElementWrite>& writes = cases[n].Writes;
        LoadPeer(model);  // a case shows its own faults only, not those of the case before
        ASSERT_EQ(1, CloseLink(0));
        for (size_t k = 0; k < writes.size(); ++k) {
            ASSERT_TRUE(QueueElementWrite(ids[n][k], writes[k]));
            model.Store(writes[k].Area, writes[k].Db, HeldAddress(writes[k]), writes[k].Held);
        }
        OpenAndConnect();
        if (HasFatalFailure()) return;
        for (size_t k = 0; k < writes.size(); ++k) ExpectWriteDone(ids[n][k], Describe(writes[k]));
        ExpectPeerHoldsModel(model);
    }
}

}  // namespace
}  // namespace corvane::testing
