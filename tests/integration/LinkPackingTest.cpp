// Several items per request, seen in the simulator's request log: scattered
// items of several areas and data blocks share one request, each item is
// judged by its own return code, calls and writes are served by the next
// request ahead of a long refresh backlog, and a PLC that refuses requests of
// several items gets one item per request.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "LinkJournal.h"
#include "LinkSimFixture.h"
#include "api/PlexaGroup.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* kSingleItemsText =
    "The PLC refused a request of 3 items: one item per request for now";

int16_t WordOf(uint32_t id) {
    int16_t value = 0;
    EXPECT_EQ(1u, ReadWord(id, &value)) << id;
    return value;
}

class LinkPackingTest : public LinkSimTest {
  protected:
    // A simulator of another PDU size and more data blocks in place of the fixture's.
    void RestartSim(uint16_t pduSize, const std::vector<std::pair<int, int>>& blocks) {
        Sim->Stop();
        plcsim::TSimConfig config;
        config.PduSize = pduSize;
        config.DataBlocks = blocks;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Configure(1000, 2);
    }

    // The logged read or write requests, in order.
    std::vector<plcsim::TLoggedRequest> VarRequests(uint8_t function) const {
        std::vector<plcsim::TLoggedRequest> found;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
            if (request.Function == function) found.push_back(request);
        }
        return found;
    }

    // Position in the whole log of the first request from `from` on that
    // carries the byte address of DB db at start; -1 if none does.
    long FirstCarrying(size_t from, int db, int start) const {
        const auto requests = Sim->Requests().Requests();
        for (size_t i = from; i < requests.size(); ++i) {
            for (const plcsim::TLoggedItem& item : requests[i].Items) {
                if (item.Area == kSimDbArea && item.DbNumber == db &&
                    item.Start / 8 <= static_cast<uint32_t>(start) &&
                    static_cast<uint32_t>(start) < item.Start / 8 + item.Length)
                    return static_cast<long>(i);
            }
        }
        return -1;
    }
};

// Items of data blocks, flags and inputs, none next to another: one read
// request for all, and later one write request for all that were written.
TEST_F(LinkPackingTest, ScatteredItemsOfSeveralAreasShareOneRequest) {
    Sim->Memory().SetBytes(kSimDbArea, 1, 100, {0x11, 0x22});
    Sim->Memory().SetBytes(kSimDbArea, 10, 4, {0x33, 0x44});
    Sim->Memory().SetBytes(plcsim::kAreaFlags, 0, 10, {0x55, 0x66});
    Sim->Memory().SetBytes(plcsim::kAreaInputs, 0, 2, {0x77, 0x88});
    const std::vector<TTestItem> items = {
        Item(1).At(1, 100).Refresh(kNoRefresh),
        Item(2).At(10, 4).Refresh(kNoRefresh),
        Item(3).At(0, 10).InArea(CV_AREA_FLAGS).Refresh(kNoRefresh),
        Item(4).At(0, 2).InArea(CV_AREA_INPUTS).InMode(CV_MODE_CYCLIC_READ).Refresh(kNoRefresh),
    };
    for (const TTestItem& item : items) ASSERT_TRUE(Register(0, item));
    ASSERT_EQ(1, OpenLink(0));
    for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE)) << item.Id;
    const auto reads = VarRequests(plcsim::kFuncReadVar);
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(4u, reads[0].Items.size());
    EXPECT_EQ(0x1122, WordOf(1));
    EXPECT_EQ(0x3344, WordOf(2));
    EXPECT_EQ(0x5566, WordOf(3));
    EXPECT_EQ(0x7788, WordOf(4));

    ASSERT_EQ(1, CloseLink(0));  // the writes meet in one pass
    for (const uint32_t id : {1u, 2u, 3u}) {
        ASSERT_EQ(1u, WriteWord(id, static_cast<int16_t>(0x0100 * id + id)));
    }
    Sim->Requests().Clear();
    ASSERT_EQ(1, OpenLink(0));
    for (const uint32_t id : {1u, 2u, 3u}) ASSERT_TRUE(WaitState(id, CV_STATE_DONE)) << id;
    const auto writes = VarRequests(plcsim::kFuncWriteVar);
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(3u, writes[0].Items.size());
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x01}), SimBytes(1, 100, 2));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x02}), SimBytes(10, 4, 2));
    std::vector<uint8_t> flags;
    Sim->Memory().GetBytes(plcsim::kAreaFlags, 0, 10, 2, flags);
    EXPECT_EQ((std::vector<uint8_t>{0x03, 0x03}), flags);
}

// An item the PLC has no address for gets its own error code and count, and
// gives up; its neighbours in the request get their values; the link stays online.
TEST_F(LinkPackingTest, BadItemInAPackedRequestSpoilsNoNeighbour) {
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x12, 0x34});
    Sim->Memory().SetBytes(plcsim::kAreaFlags, 0, 4, {0x56, 0x78});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).Refresh(kNoRefresh)));
    ASSERT_TRUE(Register(0, Item(2).At(10, 200).Refresh(kNoRefresh)));  // DB10 has 100 bytes
    ASSERT_TRUE(Register(0, Item(3).At(99, 0).Refresh(kNoRefresh)));    // no DB99
    ASSERT_TRUE(Register(0, Item(4).At(0, 4).InArea(CV_AREA_FLAGS).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    struct TExpected {
        uint32_t Id;
        int32_t State;
        int32_t Code;
        uint16_t Count;
    };
    const TExpected expected[] = {
        {1, CV_STATE_DONE, 0, 0},
        {2, CV_STATE_IDLE, CV_ITEM_ADDRESS_OUT_OF_RANGE, 1},
        {3, CV_STATE_IDLE, CV_ITEM_NOT_AVAILABLE, 1},
        {4, CV_STATE_DONE, 0, 0},
    };
    for (const TExpected& e : expected) {
        ASSERT_TRUE(WaitState(e.Id, e.State)) << e.Id;
        EXPECT_EQ(e.Code, ErrorCodeOf(e.Id)) << e.Id;
        EXPECT_EQ(e.Count, ErrorCountOf(e.Id)) << e.Id;
    }
    EXPECT_EQ(0x1234, WordOf(1));
    EXPECT_EQ(0x5678, WordOf(4));
    int16_t value = 7;
    EXPECT_EQ(0u, ReadWord(2, &value));
    EXPECT_EQ(0, value);
    const auto reads = VarRequests(plcsim::kFuncReadVar);
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(4u, reads[0].Items.size());
    EXPECT_EQ(1u, IsOnLine(0));
}

// 1,000 scattered words refreshed all the time keep the link busy; a read call
// and a write call are each served by the request after the one under way.
TEST_F(LinkPackingTest, CallsGoAheadOfALongRefreshBacklog) {
    std::vector<std::pair<int, int>> blocks;
    for (int db = 1; db <= 50; ++db) blocks.push_back({db, 400});
    blocks.push_back({200, 16});
    RestartSim(240, blocks);
    if (HasFatalFailure()) return;
    Sim->Memory().SetBytes(kSimDbArea, 200, 6, {0x4D, 0x34});
    uint32_t id = 1;
    for (int db = 1; db <= 50; ++db) {
        for (int start = 0; start < 400; start += 20)
            ASSERT_TRUE(Register(0, Item(id++).At(db, start)));
    }
    const uint32_t reader = id++;
    const uint32_t writer = id++;
    ASSERT_TRUE(Register(0, Item(reader).At(200, 6).InMode(CV_MODE_ON_DEMAND_READ)));
    ASSERT_TRUE(Register(0, Item(writer).At(200, 8).InMode(CV_MODE_ON_DEMAND)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(reader));
    ASSERT_TRUE(WaitUpdated(999));  // the backlog is under way

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int16_t expected = static_cast<int16_t>(0x4D00 + round);
        Sim->Memory().SetBytes(kSimDbArea, 200, 6, {0x4D, static_cast<uint8_t>(round)});
        size_t marker = Sim->Requests().Count();
        int16_t value = 0;
        ASSERT_EQ(1u, ReadWord(reader, &value));
        EXPECT_EQ(expected, value);
        const long read = FirstCarrying(marker, 200, 6);
        ASSERT_GE(read, 0);
        EXPECT_LE(static_cast<size_t>(read), marker + 1) << "of " << Sim->Requests().Count();

        marker = Sim->Requests().Count();
        ASSERT_EQ(1u, WriteWord(writer, expected));
        const long write = FirstCarrying(marker, 200, 8);
        ASSERT_GE(write, 0);
        EXPECT_LE(static_cast<size_t>(write), marker + 1) << "of " << Sim->Requests().Count();
        EXPECT_EQ((std::vector<uint8_t>{0x4D, static_cast<uint8_t>(round)}), SimBytes(200, 8, 2));
    }
}

// A full read of 1,000 scattered words (20 in each of 50 data blocks, 18
// bytes apart): no more than the 20 items a PLC takes per request, and once
// a request has no item left, near words of a block share one item that
// reads the bytes between them, so that fewer requests carry them all and
// every word gets its own value. The time is printed, not judged.
TEST_F(LinkPackingTest, ThousandScatteredWordsTakeOneRequestPerPduFull) {
    struct TCase {
        uint16_t PduSize;
        size_t Requests;
    };
    const TCase cases[] = {{240, 42}, {480, 28}, {960, 17}};
    std::vector<std::pair<int, int>> blocks;
    for (int db = 1; db <= 50; ++db) blocks.push_back({db, 400});
    for (const TCase& c : cases) {
        SCOPED_TRACE("PDU " + std::to_string(c.PduSize));
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        RestartSim(c.PduSize, blocks);
        if (HasFatalFailure()) return;
        uint32_t id = 1;
        for (int db = 1; db <= 50; ++db) {
            for (int start = 0; start < 400; start += 20) {
                Sim->Memory().SetBytes(kSimDbArea, db, start,
                                       {static_cast<uint8_t>(db), static_cast<uint8_t>(start)});
                ASSERT_TRUE(Register(
                    0, Item(id++).At(db, start).InMode(CV_MODE_CYCLIC_READ).Refresh(kNoRefresh)));
            }
        }
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
        const auto start = TClock::now();
        for (uint32_t k = 1; k < id; ++k) ASSERT_TRUE(WaitUpdated(k)) << k;
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start);
        const auto reads = VarRequests(plcsim::kFuncReadVar);
        EXPECT_EQ(c.Requests, reads.size());
        for (const auto& request : reads) EXPECT_LE(request.Items.size(), 20u);
        for (uint32_t k = 1; k < id; ++k) {
            const int db = 1 + static_cast<int>(k - 1) / 20;
            const int at = 20 * static_cast<int>((k - 1) % 20);
            EXPECT_EQ(static_cast<int16_t>(db << 8 | (at & 0xFF)), WordOf(k)) << k;
        }
        std::cout << "[ figure   ] 1000 scattered words, PDU " << c.PduSize << ": " << reads.size()
                  << " requests, about " << took.count() / 1000.0 << " ms\n";
    }
}

// A PLC that refuses requests of several items: the items that the refused
// request left unanswered are tried again item by item, the link keeps to one
// item per request for a while, journals it once, and every value is right;
// reads and writes alike.
TEST_F(LinkPackingTest, RefusingPlcGetsOneItemPerRequest) {
    struct TCase {
        const char* Name;
        plcsim::TMultiItemRefusal Refusal;
        bool Writes;
        size_t Requests;  // the refused request, then one per item it left unanswered
    };
    const TCase cases[] = {
        {"reads, header error", plcsim::TMultiItemRefusal::HeaderError, false, 4},
        {"reads, first item only", plcsim::TMultiItemRefusal::FirstItemOnly, false, 3},
        {"writes, header error", plcsim::TMultiItemRefusal::HeaderError, true, 4},
        {"writes, first item only", plcsim::TMultiItemRefusal::FirstItemOnly, true, 3},
    };
    const std::vector<TTestItem> items = {Item(1).At(1, 0).Refresh(kNoRefresh),
                                          Item(2).At(1, 10).Refresh(kNoRefresh),
                                          Item(3).At(10, 4).Refresh(kNoRefresh)};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Configure(1000, 2);
        Sim->Faults().Clear();
        Sim->Requests().Clear();
        Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x01, 0x02});
        Sim->Memory().SetBytes(kSimDbArea, 1, 10, {0x03, 0x04});
        Sim->Memory().SetBytes(kSimDbArea, 10, 4, {0x05, 0x06});
        for (const TTestItem& item : items) ASSERT_TRUE(Register(0, item));
        if (!c.Writes) Sim->Faults().SetMultiItemRefusal(c.Refusal);
        ASSERT_EQ(1, OpenLink(0));
        for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE));
        EXPECT_EQ(0x0102, WordOf(1));
        EXPECT_EQ(0x0304, WordOf(2));
        EXPECT_EQ(0x0506, WordOf(3));
        uint8_t function = plcsim::kFuncReadVar;
        if (c.Writes) {
            function = plcsim::kFuncWriteVar;
            ASSERT_EQ(1, CloseLink(0));
            for (const TTestItem& item : items) {
                ASSERT_EQ(1u, WriteWord(item.Id, static_cast<int16_t>(0x7070 + item.Id)));
            }
            Sim->Faults().SetMultiItemRefusal(c.Refusal);
            LinkJournal();  // what came before
            ASSERT_EQ(1, OpenLink(0));
            for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE));
            EXPECT_EQ((std::vector<uint8_t>{0x70, 0x71}), SimBytes(1, 0, 2));
            EXPECT_EQ((std::vector<uint8_t>{0x70, 0x72}), SimBytes(1, 10, 2));
            EXPECT_EQ((std::vector<uint8_t>{0x70, 0x73}), SimBytes(10, 4, 2));
        }
        // One refused request of three items, then one item per request.
        const auto requests = VarRequests(function);
        ASSERT_EQ(c.Requests, requests.size());
        EXPECT_EQ(3u, requests[0].Items.size());
        for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(1u, requests[i].Items.size());
        const auto journal = LinkJournal();
        EXPECT_EQ(1, std::count(journal.begin(), journal.end(), std::string(kSingleItemsText)));
        for (const TTestItem& item : items) EXPECT_EQ(0, ErrorCountOf(item.Id)) << item.Id;
    }
}

// A PLC that answers every read with a header error does not refuse several
// items: the items count the error (the link's, so they stay wanted), the
// link does not fall back, and once the PLC answers they share a request again.
TEST_F(LinkPackingTest, HeaderErrorForEveryRequestIsNoRefusal) {
    using plcsim::TReplyFault;
    Sim->Faults().SetReplyFault(TReplyFault::HeaderError(0x81, 0x04)
                                    .Times(TReplyFault::kUntilCleared)
                                    .OnlyFunction(plcsim::kFuncReadVar));
    const std::vector<TTestItem> items = {Item(1).At(1, 0).Refresh(kNoRefresh),
                                          Item(2).At(1, 10).Refresh(kNoRefresh),
                                          Item(3).At(10, 4).Refresh(kNoRefresh)};
    for (const TTestItem& item : items) ASSERT_TRUE(Register(0, item));
    ASSERT_EQ(1, OpenLink(0));
    for (const TTestItem& item : items) {
        ASSERT_TRUE(Eventually([&] { return ErrorCountOf(item.Id) >= 1; })) << item.Id;
        EXPECT_EQ(0x8104, ErrorCodeOf(item.Id)) << item.Id;
        EXPECT_EQ(CV_STATE_READ, StateOf(item.Id)) << item.Id;
    }
    Sim->Faults().Clear();
    for (const TTestItem& item : items) {
        ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE, kReconnectWaitMs)) << item.Id;
    }
    const auto journal = LinkJournal();
    for (const std::string& text : journal) EXPECT_NE(0u, text.rfind("The PLC refuse", 0)) << text;
    // Read again, they share requests. The exchange thread may set off between
    // two SetStatus calls, so a round may split them; one item per request in
    // every round would mean the link took the errors for a refusal.
    size_t mostItems = 0;
    for (int round = 0; round < 5 && mostItems < 2; ++round) {
        Sim->Requests().Clear();
        for (const TTestItem& item : items) ASSERT_EQ(1u, SetStatus(item.Id, CV_STATE_READ));
        for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE));
        for (const auto& read : VarRequests(plcsim::kFuncReadVar))
            mostItems = std::max(mostItems, read.Items.size());
    }
    EXPECT_GE(mostItems, 2u);
}

}  // namespace
}  // namespace corvane::testing
