// Failures seen through the exports: item errors against connection errors,
// reconnection after a reset or a restarted PLC, and CloseLink during a read
// that the PLC does not answer.
#include <chrono>
#include <cstring>
#include <string>

#include "LinkJournal.h"
#include "LinkSimFixture.h"
#include "api/PlexaGroup.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using plcsim::TReplyFault;

class LinkFaultsTest : public LinkSimTest {
  protected:
    size_t SetupCount() const {
        size_t count = 0;
        for (const auto& request : Sim->Requests().Requests())
            count += request.Function == plcsim::kFuncSetupComm ? 1 : 0;
        return count;
    }

    // Position in the log of the last setup communication and of the first write.
    void LastSetupAndFirstWrite(long& setup, long& write) const {
        setup = write = -1;
        const auto requests = Sim->Requests().Requests();
        for (size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].Function == plcsim::kFuncSetupComm) setup = static_cast<long>(i);
            if (requests[i].Function == plcsim::kFuncWriteVar && write < 0)
                write = static_cast<long>(i);
        }
    }
};

// An item error ends the attempts of the item that the PLC refused, at once,
// and leaves the link online and connected: the range that a good item shared
// with it is read again item by item, so the good item keeps its value.
// SetStatus re-arms the bad item, which fails alone again.
TEST_F(LinkFaultsTest, ItemErrorStopsTheItemButNotTheLink) {
    Sim->Memory().SetBytes(kSimDbArea, 10, 98, {0x98, 0x99});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    // Read once each: a refresh would add reads that the last check does not expect.
    ASSERT_TRUE(Register(0, Item(2).At(10, 98).Refresh(60000)));   // DB10 has 100 bytes:
    ASSERT_TRUE(Register(0, Item(3).At(10, 100).Refresh(60000)));  // this one lies past its end
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitState(3, CV_STATE_IDLE));
    EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE, ErrorCodeOf(3));
    EXPECT_EQ(1, ErrorCountOf(3));
    ASSERT_TRUE(WaitState(2, CV_STATE_DONE));
    EXPECT_EQ(0, ErrorCodeOf(2));
    const size_t marker = Reads(1).size();
    ASSERT_TRUE(Eventually([&] { return Reads(1).size() >= marker + 10; }));
    const std::vector<TSpan> reads = Reads(10);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ((TSpan{98, 4}), reads.front());  // together, refused
    EXPECT_EQ(1, std::count(reads.begin(), reads.end(), TSpan{98, 2}));
    EXPECT_EQ(1u, IsOnLine(0));
    EXPECT_EQ(1u, IsConnected(0));
    EXPECT_EQ(1u, SetupCount());
    int16_t value = 7;
    EXPECT_EQ(1u, ReadWord(2, &value));
    EXPECT_EQ(static_cast<int16_t>(0x9899), value);
    EXPECT_EQ(0u, ReadWord(3, &value));  // the last transfer failed

    const size_t before = Reads(10).size();
    ASSERT_EQ(1u, SetStatus(3, CV_STATE_READ));
    EXPECT_EQ(0, ErrorCodeOf(3));
    ASSERT_TRUE(Eventually([] { return ErrorCodeOf(3) == CV_ITEM_ADDRESS_OUT_OF_RANGE; }));
    EXPECT_EQ(CV_STATE_IDLE, StateOf(3));
    EXPECT_EQ(1, ErrorCountOf(3));
    const std::vector<TSpan> again = Reads(10);
    for (size_t k = before; k < again.size(); ++k) EXPECT_EQ((TSpan{100, 2}), again[k]) << k;
}

// An on-demand write that the PLC refuses for its address returns false at
// once, with the item's error code, rather than after the time-out.
TEST_F(LinkFaultsTest, OnDemandWriteRefusedByThePlc) {
    Configure(3000, 2);
    ASSERT_TRUE(Register(0, Item(1).At(10, 99).InMode(CV_MODE_ON_DEMAND).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitState(1, CV_STATE_IDLE));  // its first read failed as well
    const auto start = TClock::now();
    EXPECT_EQ(0u, WriteWord(1, 0x1111));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    EXPECT_LT(took.count(), 2000);
    EXPECT_EQ(CV_STATE_IDLE, StateOf(1));
    EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE, ErrorCodeOf(1));
    EXPECT_EQ(1u, IsConnected(0));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1; }));
    EXPECT_EQ(1u, SetupCount());
}

// ClearItems while the exchange thread waits for the PLC on a batch of them:
// the call does not wait for the PLC, and the link goes on without the items.
TEST_F(LinkFaultsTest, ClearItemsDuringATransfer) {
    for (uint32_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(Register(0, Item(id).At(1, static_cast<int>(2 * id))));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(3));
    Sim->Faults().SetReplyFault(TReplyFault::Stall(300).OnlyFunction(plcsim::kFuncReadVar));
    Sim->Requests().Clear();
    ASSERT_TRUE(Sim->Requests().WaitForCount(1, 2000));
    ASSERT_EQ(1, ClearItems(0));
    EXPECT_EQ(0, ItemsCount());
    int16_t value = 0;
    EXPECT_EQ(0u, ReadWord(1, &value));
    // A direct request waits for the driver, so it returns after the stalled read.
    uint8_t bytes[2] = {};
    EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1 && IsConnected(0) == 1; }));
    EXPECT_EQ(0u, SetupCount());  // the same connection all along
}

// A PLC that stops answering takes the link offline; the item counts one
// failure per attempt, stays wanted after three and gives up at the fourth.
TEST_F(LinkFaultsTest, StalledReadsCountTowardsTheItemsLimit) {
    Configure(100, 0);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    Sim->Faults().SetReplyFault(TReplyFault::Stall(1000)
                                    .Times(TReplyFault::kUntilCleared)
                                    .OnlyFunction(plcsim::kFuncReadVar));

    ASSERT_TRUE(Eventually([] { return ErrorCountOf(1) == 1; }));
    EXPECT_EQ(CV_STATE_READ, StateOf(1));
    EXPECT_NE(0, ErrorCodeOf(1));
    EXPECT_EQ(0u, IsOnLine(0));
    EXPECT_TRUE(Eventually([] { return IsConnected(0) == 0; }));

    for (const uint16_t failures : {2, 3}) {
        ASSERT_TRUE(Eventually([&] { return ErrorCountOf(1) == failures; }, kReconnectWaitMs));
        EXPECT_EQ(CV_STATE_READ, StateOf(1)) << failures;
    }
    ASSERT_TRUE(Eventually([] { return ErrorCountOf(1) == 4; }, kReconnectWaitMs));
    EXPECT_EQ(CV_STATE_IDLE, StateOf(1));

    // The PLC answers again: the link comes back by itself, the item only when re-armed.
    Sim->Faults().Clear();
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 1; }, kReconnectWaitMs));
    EXPECT_EQ(CV_STATE_IDLE, StateOf(1));
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x0A, 0x0B});
    ASSERT_EQ(1u, SetStatus(1, CV_STATE_READ));
    ASSERT_TRUE(WaitState(1, CV_STATE_DONE));
    int16_t value = 0;
    EXPECT_TRUE(ReadWord(1, &value));
    EXPECT_EQ(0x0A0B, value);
}

// After a connection reset the link reconnects by itself; a write made while it
// was down is kept and sent on the new connection.
TEST_F(LinkFaultsTest, WriteQueuedDuringResetLandsAfterReconnection) {
    Configure(200, 2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 20).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(2));
    Sim->Faults().ResetAfter(0);
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 0; }));
    EXPECT_EQ(1u, WriteWord(2, 0x4321));
    EXPECT_EQ(CV_STATE_WRITE, StateOf(2));

    ASSERT_TRUE(Eventually(
        [&] {
            return SimBytes(1, 20, 2) == std::vector<uint8_t>{0x43, 0x21};
        },
        kReconnectWaitMs));
    EXPECT_TRUE(WaitState(2, CV_STATE_DONE));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1; }));
    long setup = 0;
    long write = 0;
    LastSetupAndFirstWrite(setup, write);
    EXPECT_EQ(2u, SetupCount());
    EXPECT_GT(write, setup);
}

// A PLC that goes away and comes back on the same port: the link reconnects and
// delivers the write queued meanwhile.
TEST_F(LinkFaultsTest, LinkComesBackAfterThePlcRestarts) {
    Configure(200, 2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 20).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(2));
    Sim->Stop();
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 0; }));
    EXPECT_EQ(1u, WriteWord(2, 0x1357));
    ASSERT_TRUE(RestartSimOnSamePort()) << Sim->LastError();

    ASSERT_TRUE(Eventually(
        [&] {
            return SimBytes(1, 20, 2) == std::vector<uint8_t>{0x13, 0x57};
        },
        kReconnectWaitMs));
    EXPECT_TRUE(WaitState(2, CV_STATE_DONE));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1 && IsConnected(0) == 1; }));
    EXPECT_TRUE(WaitUpdated(1));
}

// CloseLink stops a read in progress: it returns long before the PLC would
// answer or the read would time out, and leaves the link closed.
TEST_F(LinkFaultsTest, CloseLinkStopsALongRead) {
    constexpr int kStallMs = 6000;
    Configure(4000, 0);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    Sim->Faults().SetReplyFault(TReplyFault::Stall(kStallMs)
                                    .Times(TReplyFault::kUntilCleared)
                                    .OnlyFunction(plcsim::kFuncReadVar));
    Sim->Requests().Clear();
    ASSERT_TRUE(Sim->Requests().WaitForCount(1, 2000));  // the read is under way

    const auto start = TClock::now();
    EXPECT_EQ(1, CloseLink(0));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
    EXPECT_LT(took.count(), 3000);
    EXPECT_EQ(0, LinkOpened(0));
    EXPECT_EQ(0u, IsOnLine(0));
    EXPECT_EQ(0u, IsConnected(0));
    const auto journal = LinkJournal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ("Disconnected", journal.back());
}

// A newer value written while an older one is still queued, and then four
// failed transfers in a row: the item is not stranded. Its write is reported
// failed (state 0) or delivered once the PLC answers again, and the next write
// goes through.
TEST_F(LinkFaultsTest, QueuedWriteIsNotStrandedByFailures) {
    Configure(200, 1);
    ASSERT_TRUE(Register(0, Item(1).At(1, 30).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    Sim->Faults().SetReplyFault(TReplyFault::HeaderError(0x81, 0x04)
                                    .Times(TReplyFault::kUntilCleared)
                                    .OnlyFunction(plcsim::kFuncWriteVar));
    ASSERT_EQ(1u, WriteWord(1, 0x1111));
    ASSERT_EQ(1u, WriteWord(1, 0x2222));  // queued behind the first

    // A direct request reconnects at once, where the exchange thread would wait
    // for its retry delay after each failure.
    const auto keepConnected = [] {
        uint8_t bytes[2] = {};
        if (IsConnected(0) == 0) ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes);
    };
    ASSERT_TRUE(Eventually(
        [&] {
            keepConnected();
            return ErrorCountOf(1) >= 4 || StateOf(1) != CV_STATE_WRITE;
        },
        20000));
    Sim->Faults().Clear();

    const auto delivered = [&] {
        return StateOf(1) == CV_STATE_DONE &&
               SimBytes(1, 30, 2) == std::vector<uint8_t>{0x22, 0x22};
    };
    const auto reportedFailed = [] { return StateOf(1) == CV_STATE_IDLE && ErrorCodeOf(1) != 0; };
    EXPECT_TRUE(Eventually([&] {
        keepConnected();
        return delivered() || reportedFailed();
    })) << "state "
        << StateOf(1) << ", error count " << ErrorCountOf(1);

    ASSERT_EQ(1u, WriteWord(1, 0x3333));
    // As long as the first wait: the exchange may still sit in a retry delay (slow under wine).
    EXPECT_TRUE(Eventually(
        [&] {
            keepConnected();
            return SimBytes(1, 30, 2) == std::vector<uint8_t>{0x33, 0x33};
        },
        20000));
    EXPECT_TRUE(WaitState(1, CV_STATE_DONE));
}

}  // namespace
}  // namespace corvane::testing
