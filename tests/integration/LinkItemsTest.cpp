// Item access through the exports against the simulator: writes and reads of
// the cyclic and on-demand modes, refused writes, pages and scan classes.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;

long MsSince(TClock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
}

size_t CountAt(const std::vector<TSpan>& spans, uint32_t byte) {
    return static_cast<size_t>(
        std::count_if(spans.begin(), spans.end(), [&](const TSpan& s) { return s.Byte == byte; }));
}

class LinkItemsTest : public LinkSimTest {
  protected:
    void TearDown() override {
        SetCurrentPage(0);  // the registry's page outlives the links
        LinkSimTest::TearDown();
    }

    // Waits until the cyclic marker item at DB1.DBW0 has been read `more` times more.
    bool MarkerReadsGrowBy(size_t more) {
        const size_t target = CountAt(Reads(1), 0) + more;
        return Eventually([&] { return CountAt(Reads(1), 0) >= target; });
    }
};

// ---- Writes and reads of every value width, on-demand -----------------------------

struct TTypedCase {
    const char* Name;
    TTestItem Definition;
    std::function<bool(uint32_t)> Write;
    std::vector<uint8_t> Written;  // PLC bytes after the write
    std::vector<uint8_t> Fresh;    // PLC bytes put in place before the read
    std::function<bool(uint32_t)> ReadsFresh;
};

std::vector<TTypedCase> TypedCases() {
    std::vector<TTypedCase> cases;
    cases.push_back({"byte",
                     Item(1).At(1, 10).Typed(CV_TYPE_BYTE),
                     [](uint32_t id) { return WriteByte(id, 0xAB) == 1; },
                     {0xAB},
                     {0x5C},
                     [](uint32_t id) {
                         uint8_t v = 0;
                         return ReadByte(id, &v) == 1 && v == 0x5C;
                     }});
    cases.push_back({"word",
                     Item(2).At(1, 12).Typed(CV_TYPE_WORD),
                     [](uint32_t id) { return WriteWord(id, 0x1234) == 1; },
                     {0x12, 0x34},
                     {0xFE, 0xDC},
                     [](uint32_t id) {
                         int16_t v = 0;
                         return ReadWord(id, &v) == 1 && v == static_cast<int16_t>(0xFEDC);
                     }});
    cases.push_back({"dword",
                     Item(3).At(1, 14).Typed(CV_TYPE_DWORD),
                     [](uint32_t id) { return WriteDWord(id, 0x01020304) == 1; },
                     {0x01, 0x02, 0x03, 0x04},
                     {0x80, 0x00, 0x00, 0x01},
                     [](uint32_t id) {
                         int32_t v = 0;
                         return ReadDWord(id, &v) == 1 && v == static_cast<int32_t>(0x80000001u);
                     }});
    cases.push_back({"real",
                     Item(4).At(1, 18).Typed(CV_TYPE_REAL),
                     [](uint32_t id) { return WriteReal(id, 1.5f) == 1; },
                     {0x3F, 0xC0, 0x00, 0x00},
                     {0xC1, 0x20, 0x00, 0x00},
                     [](uint32_t id) {
                         float v = 0;
                         return ReadReal(id, &v) == 1 && v == -10.0f;
                     }});
    cases.push_back({"bit",
                     Item(5).At(1, 22).AtBit(3).Typed(CV_TYPE_BIT),
                     [](uint32_t id) { return WriteBool(id, 2) == 1; },
                     {0x08},
                     {0xF7},
                     [](uint32_t id) {
                         uint8_t v = 1;
                         return ReadBool(id, &v) == 1 && v == 0;
                     }});
    cases.push_back({"string",
                     Item(6).At(1, 24).Typed(CV_TYPE_STRING, 4),
                     [](uint32_t id) { return WriteString(id, "hello") == 1; },
                     {4, 4, 'h', 'e', 'l', 'l'},
                     {4, 2, 'o', 'k', 'x', 'x'},
                     [](uint32_t id) {
                         char text[8] = {};
                         return ReadString(id, text) == 1 && std::string(text) == "ok";
                     }});
    cases.push_back({"counter",
                     Item(7).At(1, 30).Typed(CV_TYPE_WORD),
                     [](uint32_t id) { return WriteCounter(id, 123) == 1; },
                     {0x01, 0x23},
                     {0x09, 0x87},
                     [](uint32_t id) {
                         int16_t v = 0;
                         return ReadCounter(id, &v) == 1 && v == 987;
                     }});
    cases.push_back({"block",
                     Item(8).At(1, 40).Typed(CV_TYPE_BLOCK, 3),
                     [](uint32_t id) {
                         const uint8_t bytes[] = {7, 8, 9};
                         return WriteAny(id, bytes, 3) == 1;
                     },
                     {7, 8, 9},
                     {1, 2, 3},
                     [](uint32_t id) {
                         uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
                         return ReadAny(id, bytes, 4) == 1 && bytes[0] == 1 && bytes[1] == 2 &&
                                bytes[2] == 3 && bytes[3] == 0;
                     }});
    return cases;
}

// Mode 2: the write call returns once the value is in the PLC, and a read call
// fetches what the PLC holds at that moment.
TEST_F(LinkItemsTest, OnDemandWritesLandBeforeTheCallReturnsAndReadsAreFresh) {
    const auto cases = TypedCases();
    for (const TTypedCase& c : cases) {
        TTestItem definition = c.Definition;
        definition.Mode = CV_MODE_ON_DEMAND;
        ASSERT_TRUE(Register(0, definition)) << c.Name;
    }
    ASSERT_EQ(1, OpenLink(0));
    for (const TTypedCase& c : cases) {
        const size_t start = static_cast<size_t>(c.Definition.Start);
        EXPECT_TRUE(c.Write(c.Definition.Id)) << c.Name;
        EXPECT_EQ(c.Written, SimBytes(1, start, c.Written.size())) << c.Name;
        EXPECT_EQ(CV_STATE_DONE, StateOf(c.Definition.Id)) << c.Name;
        Sim->Memory().SetBytes(kSimDbArea, 1, start, c.Fresh);
        EXPECT_TRUE(c.ReadsFresh(c.Definition.Id)) << c.Name;
    }
}

// Mode 1: the write returns at once and the exchange thread sends it; the next
// cyclic read then shows the PLC's value again.
TEST_F(LinkItemsTest, CyclicWriteIsSentInTheBackground) {
    ASSERT_TRUE(Register(0, Item(1).At(1, 50)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    EXPECT_EQ(1u, WriteWord(1, 0x0BCD));
    EXPECT_TRUE(Eventually([&] { return SimBytes(1, 50, 2) == std::vector<uint8_t>{0x0B, 0xCD}; }));
    Sim->Memory().SetBytes(kSimDbArea, 1, 50, {0x00, 0x42});
    int16_t value = 0;
    EXPECT_TRUE(Eventually([&] { return ReadWord(1, &value) == 1 && value == 0x42; }));
}

// A second write while the first is on its way is not lost: the item is sent
// again with the newer value once the first transfer is done.
TEST_F(LinkItemsTest, WriteDuringAWriteIsSentAfterIt) {
    ASSERT_TRUE(Register(0, Item(1).At(1, 50).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    Sim->Faults().SetReplyFault(
        plcsim::TReplyFault::Stall(300).OnlyFunction(plcsim::kFuncWriteVar));
    Sim->Requests().Clear();
    ASSERT_EQ(1u, WriteWord(1, 0x0101));
    ASSERT_TRUE(Sim->Requests().WaitForCount(1, 2000));  // the first write is under way
    ASSERT_EQ(1u, WriteWord(1, 0x0202));
    EXPECT_TRUE(WaitState(1, CV_STATE_DONE));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x02}), SimBytes(1, 50, 2));
    EXPECT_EQ((std::vector<TSpan>{{50, 2}, {50, 2}}), Writes(1));
}

// The index is built by OpenLink: an item added later is found after the next one.
TEST_F(LinkItemsTest, ItemAddedAfterOpenLinkIsFoundAfterTheNextOpen) {
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Register(0, Item(2).At(1, 10)));
    EXPECT_FALSE(Register(0, Item(1).At(1, 20)));  // indexed already
    EXPECT_EQ(2, ItemsCount());
    int16_t value = 5;
    EXPECT_EQ(0u, ReadWord(2, &value));
    ASSERT_EQ(1, OpenLink(0));
    EXPECT_EQ(1u, ReadWord(2, &value));
    EXPECT_EQ(0, value);  // not read yet: the value of a fresh item
}

// Mode 4 reads wait for a fresh value; writes of modes 3, 4 and unknown modes are
// refused, store nothing and send nothing.
TEST_F(LinkItemsTest, ReadOnlyModesRefuseWrites) {
    Sim->Memory().SetBytes(kSimDbArea, 1, 60, {0x11, 0x22});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));  // keeps the exchange going
    for (const int mode : {int{CV_MODE_CYCLIC_READ}, int{CV_MODE_ON_DEMAND_READ}, 7}) {
        ASSERT_TRUE(Register(0, Item(static_cast<uint32_t>(10 + mode)).At(1, 60).InMode(mode)));
    }
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(10 + CV_MODE_CYCLIC_READ));
    int16_t value = 0;
    ASSERT_TRUE(ReadWord(10 + CV_MODE_ON_DEMAND_READ, &value));
    EXPECT_EQ(0x1122, value);
    Sim->Memory().SetBytes(kSimDbArea, 1, 60, {0x33, 0x44});
    ASSERT_TRUE(ReadWord(10 + CV_MODE_ON_DEMAND_READ, &value));
    EXPECT_EQ(0x3344, value);

    for (const int mode : {int{CV_MODE_CYCLIC_READ}, int{CV_MODE_ON_DEMAND_READ}, 7}) {
        const uint32_t id = static_cast<uint32_t>(10 + mode);
        EXPECT_EQ(0u, WriteWord(id, 0x7777)) << "mode " << mode;
        EXPECT_NE(CV_STATE_WRITE, StateOf(id)) << "mode " << mode;
    }
    ASSERT_TRUE(Eventually([&] {
        int16_t v = 0;
        return ReadWord(10 + CV_MODE_CYCLIC_READ, &v) == 1 && v == 0x3344;
    }));
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ((std::vector<uint8_t>{0x33, 0x44}), SimBytes(1, 60, 2));
}

// On a link that cannot connect, on-demand calls give up after about TimeoutMs;
// the read stays wanted and the write stays queued.
TEST_F(LinkItemsTest, OnDemandCallsTimeOutWhileNotConnected) {
    constexpr int kTimeoutMs = 300;
    Sim->Faults().SetRefuseConnections(true);
    Configure(kTimeoutMs, 0);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).InMode(CV_MODE_ON_DEMAND_READ)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 10).InMode(CV_MODE_ON_DEMAND)));
    ASSERT_EQ(1, OpenLink(0));

    for (const uint32_t id : {1u, 2u}) {
        int16_t value = 99;
        const auto start = TClock::now();
        EXPECT_EQ(0u, ReadWord(id, &value)) << id;
        const long waited = MsSince(start);
        EXPECT_GE(waited, kTimeoutMs - 20) << id;
        EXPECT_LT(waited, kTimeoutMs + 3000) << id;
        EXPECT_EQ(0, value) << id;
        EXPECT_EQ(CV_STATE_READ, StateOf(id)) << id;
    }
    const auto start = TClock::now();
    EXPECT_EQ(0u, WriteWord(2, 0x0102));
    EXPECT_GE(MsSince(start), kTimeoutMs - 20);
    EXPECT_EQ(CV_STATE_WRITE, StateOf(2));
    EXPECT_FALSE(IsConnected(0));
    EXPECT_EQ(0u, IsOnLine(0));
}

// Timer and counter items are read one element each, so that the last timer
// and the last counter of the PLC can be items too.
TEST_F(LinkItemsTest, TimerAndCounterItemsReadOneElement) {
    Sim->Memory().SetTimer(5, 0x1111);    // 111 x 100 ms
    Sim->Memory().SetTimer(255, 0x0123);  // 123 x 10 ms, the last timer
    Sim->Memory().SetCounter(255, 0x0045);
    const TTestItem timer = Item(1).InArea(CV_AREA_TIMERS).At(0, 5).InMode(CV_MODE_ON_DEMAND_READ);
    const TTestItem lastTimer =
        Item(2).InArea(CV_AREA_TIMERS).At(0, 255).InMode(CV_MODE_ON_DEMAND_READ);
    const TTestItem lastCounter =
        Item(3).InArea(CV_AREA_COUNTERS).At(0, 255).InMode(CV_MODE_ON_DEMAND_READ);
    for (const TTestItem& item : {timer, lastTimer, lastCounter}) ASSERT_TRUE(Register(0, item));
    ASSERT_EQ(1, OpenLink(0));

    float seconds = 0;
    EXPECT_TRUE(ReadTimer(1, &seconds));
    EXPECT_FLOAT_EQ(11.1f, seconds);
    EXPECT_TRUE(ReadTimer(2, &seconds));
    EXPECT_FLOAT_EQ(1.23f, seconds);
    int16_t count = 0;
    EXPECT_TRUE(ReadCounter(3, &count));
    EXPECT_EQ(45, count);
    for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
        for (const plcsim::TLoggedItem& item : request.Items) EXPECT_EQ(1, item.Length);
    }
}

// A closed link keeps its items: cyclic reads give the last value, on-demand
// calls time out, cyclic writes wait in the item for the next OpenLink.
TEST_F(LinkItemsTest, ItemsOfAClosedLink) {
    constexpr int kTimeoutMs = 200;
    Configure(kTimeoutMs, 2);
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x12, 0x34});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 10).InMode(CV_MODE_ON_DEMAND)));
    ASSERT_TRUE(Register(0, Item(3).At(1, 20).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    ASSERT_TRUE(WaitUpdated(3));
    ASSERT_EQ(1, CloseLink(0));
    const int32_t percent = ReadWritePercent(0);
    const int32_t linkTime = LinkTime(0);
    Sim->Requests().Clear();

    int16_t value = 0;
    EXPECT_TRUE(ReadWord(1, &value));
    EXPECT_EQ(0x1234, value);
    const auto start = TClock::now();
    EXPECT_EQ(0u, ReadWord(2, &value));
    EXPECT_EQ(0u, WriteWord(2, 0x0202));
    EXPECT_GE(MsSince(start), 2 * (kTimeoutMs - 20));
    EXPECT_EQ(1u, WriteWord(3, 0x0303));
    EXPECT_EQ(CV_STATE_WRITE, StateOf(3));
    EXPECT_EQ(0u, IsConnected(0));
    EXPECT_EQ(percent, ReadWritePercent(0));
    EXPECT_EQ(linkTime, LinkTime(0));
    EXPECT_EQ(0u, Sim->Requests().Count());

    ASSERT_EQ(1, OpenLink(0));
    EXPECT_TRUE(Eventually([&] { return SimBytes(1, 20, 2) == std::vector<uint8_t>{0x03, 0x03}; }));
}

// ---- Pages ------------------------------------------------------------------------

TEST_F(LinkItemsTest, CyclicItemOfAnotherPageWaitsForItsPage) {
    SetCurrentPage(2);
    Sim->Memory().SetBytes(kSimDbArea, 1, 100, {0x01, 0x02});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));  // page 0: every page
    ASSERT_TRUE(Register(0, Item(2).At(1, 100).OnPage(3)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(MarkerReadsGrowBy(5));
    EXPECT_EQ(0u, CountAt(Reads(1), 100));
    EXPECT_EQ(CV_STATE_READ, StateOf(2));

    SetCurrentPage(3);
    ASSERT_TRUE(WaitUpdated(2));
    int16_t value = 0;
    EXPECT_TRUE(ReadWord(2, &value));
    EXPECT_EQ(0x0102, value);
    EXPECT_EQ(3, static_cast<int16_t>(GetCurrentPage()));
}

// An on-demand item is read once each time its page is selected, and otherwise
// only when the application asks.
TEST_F(LinkItemsTest, OnDemandItemIsReadOnceWhenItsPageIsSelected) {
    SetCurrentPage(2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 100).InMode(CV_MODE_ON_DEMAND).OnPage(3)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(MarkerReadsGrowBy(3));
    EXPECT_EQ(0u, CountAt(Reads(1), 100));

    SetCurrentPage(3);
    ASSERT_TRUE(WaitUpdated(2));
    ASSERT_TRUE(MarkerReadsGrowBy(10));
    EXPECT_EQ(1u, CountAt(Reads(1), 100));

    SetCurrentPage(2);
    SetCurrentPage(3);
    ASSERT_TRUE(WaitUpdated(2));
    ASSERT_TRUE(MarkerReadsGrowBy(10));
    EXPECT_EQ(2u, CountAt(Reads(1), 100));

    int16_t value = 0;
    EXPECT_TRUE(ReadWord(2, &value));
    EXPECT_EQ(3u, CountAt(Reads(1), 100));
}

// ---- Scan classes -----------------------------------------------------------------

TEST_F(LinkItemsTest, HigherScanClassIsRefreshedLessOften) {
    TTestItem slow = Item(2).At(1, 100);
    slow.ScanClass = 1;
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, slow));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Eventually([&] { return CountAt(Reads(1), 0) >= 40; }, 10000));
    const auto reads = Reads(1);
    const size_t fast = CountAt(reads, 0);
    const size_t slowReads = CountAt(reads, 100);
    // About half as often: well above none, well below as often.
    EXPECT_GE(slowReads * 4, fast) << fast << " / " << slowReads;
    EXPECT_LE(slowReads * 4, fast * 3) << fast << " / " << slowReads;
}

// A class without done items sends the rotation back to class 0, so a class
// above the gap is never refreshed.
TEST_F(LinkItemsTest, ScanClassAboveAnEmptyClassIsNotRefreshed) {
    TTestItem high = Item(2).At(1, 100);
    high.ScanClass = 2;
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, high));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(2));
    ASSERT_TRUE(MarkerReadsGrowBy(20));
    EXPECT_EQ(1u, CountAt(Reads(1), 100));
}

}  // namespace
}  // namespace corvane::testing
