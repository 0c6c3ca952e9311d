// Where requests and items may point: timers and counters move whole two-byte
// elements and never more than the caller's amount of bytes; addresses that a
// variable item cannot carry are refused before anything is sent. Run under
// AddressSanitizer as well: the element faults were stack overflows.
#include <chrono>
#include <cstring>
#include <thread>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

constexpr int32_t kByteAddressRange = 1 << 21;  // byte addresses travel as 24-bit bit addresses
constexpr int32_t kBitAddressRange = 1 << 24;

class LinkAddressTest : public LinkSimTest {
  protected:
    void OpenConnected() {
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1 && IsOnLine(0) == 1; }));
        Sim->Requests().Clear();
    }
};

// ---- Timers and counters: two-byte elements ------------------------------------------

TEST_F(LinkAddressTest, ElementReadsFillExactlyTheAmount) {
    OpenConnected();
    Sim->Memory().SetTimer(7, 0x0123);
    Sim->Memory().SetTimer(8, 0x4567);
    Sim->Memory().SetCounter(3, 0x0042);
    // The amount counts bytes: 2 bytes are one element, and nothing beyond them is touched.
    uint8_t timer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_TIMERS, 0, 7, 2, timer));
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x23, 0xAA, 0xAA}),
              std::vector<uint8_t>(timer, timer + 4));
    uint8_t both[4] = {};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_TIMERS, 0, 7, 4, both));
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67}), std::vector<uint8_t>(both, both + 4));
    uint8_t counter[2] = {};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_COUNTERS, 0, 3, 2, counter));
    EXPECT_EQ(0x42, counter[1]);
    const auto logged = Sim->Requests().Requests();
    ASSERT_EQ(3u, logged.size());
    EXPECT_EQ(1, logged[0].Items[0].Length);  // one element asked for
    EXPECT_EQ(2, logged[1].Items[0].Length);
}

TEST_F(LinkAddressTest, ElementWritesTouchOnlyTheirElements) {
    OpenConnected();
    Sim->Memory().SetTimer(6, 0x1111);
    Sim->Memory().SetTimer(7, 0x2222);
    Sim->Memory().SetTimer(8, 0x3333);
    const uint8_t word[] = {0x01, 0x99};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_TIMERS, 0, 7, 2, word));
    EXPECT_EQ(0x1111, Sim->Memory().Timer(6));
    EXPECT_EQ(0x0199, Sim->Memory().Timer(7));
    EXPECT_EQ(0x3333, Sim->Memory().Timer(8));

    // The masked word of a timer is that timer's one element.
    ASSERT_EQ(0, WriteWordMask(0, CV_AREA_TIMERS, 0, 8, CV_MASK_OR, 0x0004));
    EXPECT_EQ(0x0199, Sim->Memory().Timer(7));
    EXPECT_EQ(0x3337, Sim->Memory().Timer(8));
    Sim->Memory().SetCounter(9, 0x0010);
    Sim->Memory().SetCounter(10, 0x0020);
    ASSERT_EQ(0, WriteWordMask(0, CV_AREA_COUNTERS, 0, 9, CV_MASK_OR, 0x0001));
    EXPECT_EQ(0x0011, Sim->Memory().Counter(9));
    EXPECT_EQ(0x0020, Sim->Memory().Counter(10));
}

TEST_F(LinkAddressTest, PartElementAmountsAreRefusedUnsent) {
    OpenConnected();
    uint8_t bytes[4] = {};
    for (const int area : {CV_AREA_TIMERS, CV_AREA_COUNTERS, CV_AREA_ANALOG_INPUTS_200}) {
        EXPECT_EQ(CV_ERR_PDU_SIZE, ReadBytes(0, area, 0, 1, 1, bytes)) << area;
        EXPECT_EQ(CV_ERR_PDU_SIZE, ReadBytes(0, area, 0, 1, 3, bytes)) << area;
        EXPECT_EQ(CV_ERR_PDU_SIZE, WriteBytes(0, area, 0, 1, 1, bytes)) << area;
    }
    EXPECT_EQ(0u, Sim->Requests().Count());
}

// Items that cannot move as whole elements are refused on the two-byte areas;
// a bit item on a counter or a byte item on a timer would otherwise read and
// write a neighbour along with it.
TEST_F(LinkAddressTest, AddItemTakesOnlyWholeElementsOnTwoByteAreas) {
    struct TCase {
        int Area;
        int Type;
        uint16_t Length;
        bool Accepted;
    };
    const TCase cases[] = {
        {CV_AREA_COUNTERS, CV_TYPE_BIT, 0, false},
        {CV_AREA_TIMERS, CV_TYPE_BYTE, 0, false},
        {CV_AREA_TIMERS, CV_TYPE_CHAR, 0, false},
        {CV_AREA_ANALOG_INPUTS_200, CV_TYPE_BYTE, 0, false},
        {CV_AREA_TIMERS, CV_TYPE_STRING, 3, false},  // 5 bytes
        {CV_AREA_COUNTERS, CV_TYPE_BLOCK, 7, false},
        {CV_AREA_TIMERS, CV_TYPE_WORD, 0, true},
        {CV_AREA_COUNTERS, CV_TYPE_DWORD, 0, true},
        {CV_AREA_TIMERS, CV_TYPE_BLOCK, 8, true},
        {CV_AREA_TIMERS, CV_TYPE_STRING, 4, true},
        {CV_AREA_ANALOG_INPUTS_200, CV_TYPE_WORD, 0, true},
        {CV_AREA_FLAGS, CV_TYPE_BIT, 0, true},
    };
    uint32_t id = 1;
    for (const TCase& c : cases) {
        const TTestItem item = Item(id++).InArea(c.Area).At(0, 7).Typed(c.Type, c.Length);
        EXPECT_EQ(c.Accepted, Register(0, item)) << "area " << c.Area << " type " << c.Type;
    }
}

// ---- Addresses beyond the fields of a variable item ------------------------------------

struct TAddressCase {
    const char* Name;
    int Area;
    int Db;
    int Start;
    int Amount;
};

// Each of these was sent cut to its field before, landing elsewhere with success.
const TAddressCase kMisplaced[] = {
    {"db above 65535", CV_AREA_DB, 65537, 0, 2},
    {"negative db", CV_AREA_DB, -1, 0, 2},
    {"start at 2^21", CV_AREA_DB, 1, kByteAddressRange, 2},
    {"start 2^21 + 4", CV_AREA_DB, 1, kByteAddressRange + 4, 2},
    {"last byte at 2^21", CV_AREA_DB, 1, kByteAddressRange - 1, 2},
    {"negative start", CV_AREA_DB, 1, -2, 2},
    {"area code above 0xFF", 0x184, 1, 0, 2},
    {"negative area", -1, 1, 0, 2},
    {"timer number past 24 bits", CV_AREA_TIMERS, 0, kBitAddressRange, 2},
};

TEST_F(LinkAddressTest, DirectRequestsRefuseAddressesUnsent) {
    OpenConnected();
    uint8_t bytes[2] = {0x55, 0x66};
    for (const TAddressCase& c : kMisplaced) {
        EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE,
                  ReadBytes(0, c.Area, c.Db, c.Start, c.Amount, bytes))
            << c.Name;
        EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE,
                  WriteBytes(0, c.Area, c.Db, c.Start, c.Amount, bytes))
            << c.Name;
        EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE,
                  WriteWordMask(0, c.Area, c.Db, c.Start, CV_MASK_OR, 1))
            << c.Name;
    }
    EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE, ReadBits(0, CV_AREA_DB, 1, kBitAddressRange, 1, bytes));
    EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE,
              WriteBits(0, CV_AREA_DB, 1, kBitAddressRange - 1, 2, bytes));
    EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE, WriteBits(0, CV_AREA_DB, 65536, 0, 1, bytes));
    EXPECT_EQ(0u, Sim->Requests().Count());
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), SimBytes(1, 0, 2));
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), SimBytes(1, 4, 2));

    // The last addresses that fit are sent (the PLC judges them).
    ReadBytes(0, CV_AREA_DB, 65535, kByteAddressRange - 2, 2, bytes);
    ReadBits(0, CV_AREA_DB, 1, kBitAddressRange - 1, 1, bytes);
    EXPECT_EQ(2u, Sim->Requests().Count());
}

TEST_F(LinkAddressTest, AddItemRefusesAddresses) {
    uint32_t id = 1;
    for (const TAddressCase& c : kMisplaced) {
        EXPECT_FALSE(Register(0, Item(id++).InArea(c.Area).At(c.Db, c.Start))) << c.Name;
    }
    TTestItem block = Item(id++).At(1, kByteAddressRange - 100).Typed(CV_TYPE_BLOCK, 101);
    EXPECT_FALSE(Register(0, block)) << "block reaching past 2^21";
    EXPECT_TRUE(Register(0, Item(id++).At(65535, kByteAddressRange - 2)));
    EXPECT_EQ(1, ItemsCount());
}

// ---- Replacing the links while other threads poll on-demand items ------------------

// Threads polling an on-demand item of a link that cannot connect keep the
// registry busy one call after another; LinkCount still gets its turn.
TEST_F(LinkAddressTest, LinkCountIsNotStarvedByPollingThreads) {
    constexpr int kTimeoutMs = 300;
    SetConnParamTCP(0, "127.0.0.1:1", kTimeoutMs, 0);  // nothing listens there
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).InMode(CV_MODE_ON_DEMAND_READ)));
    ASSERT_EQ(1, OpenLink(0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 2; ++i) {
        pollers.emplace_back([&] {
            int16_t value = 0;
            while (!stop) ReadWord(1, &value);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTimeoutMs));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, LinkCount(0));
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    for (auto& poller : pollers) poller.join();
    EXPECT_LT(waited, std::chrono::milliseconds(kTimeoutMs + 3000));
}

}  // namespace
}  // namespace corvane::testing
