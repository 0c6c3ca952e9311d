// Packing several items into one request must not cost a caller a value, the
// order of its writes, or a write carried out twice: a refused item fails
// alone, a string decodes from its own bytes, writes to the same bytes land
// in the order they were stored, timer and counter writes go last, a reply
// that answers some items settles those, and one glitch slows a link only
// for a while.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "LinkJournal.h"
#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

size_t CountText(const std::vector<std::string>& journal, const std::string& text) {
    return static_cast<size_t>(std::count(journal.begin(), journal.end(), text));
}

class LinkPackingFaultsTest : public LinkSimTest {
  protected:
    std::vector<plcsim::TLoggedRequest> VarRequests(uint8_t function) const {
        std::vector<plcsim::TLoggedRequest> found;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
            if (request.Function == function) found.push_back(request);
        }
        return found;
    }

    // How often a PLC that carries out only the first item of a request
    // wrote DB db at byte `start`.
    size_t FirstItemWritesTo(int db, uint32_t start) const {
        size_t count = 0;
        for (const auto& request : VarRequests(plcsim::kFuncWriteVar)) {
            const plcsim::TLoggedItem& item = request.Items.front();
            if (item.Area == kSimDbArea && item.DbNumber == db && item.Start == start * 8) ++count;
        }
        return count;
    }

    // Asks for a read of items first..last and waits until all are done.
    static bool ReadRound(uint32_t first, uint32_t last) {
        for (uint32_t id = first; id <= last; ++id) {
            if (SetStatus(id, CV_STATE_READ) != 1) return false;
        }
        for (uint32_t id = first; id <= last; ++id) {
            if (!WaitState(id, CV_STATE_DONE)) return false;
        }
        return true;
    }

    // Registers 20 words of DB1, 20 bytes apart, that fill a request.
    void RegisterFillers(uint32_t firstId) {
        for (uint32_t k = 0; k < 20; ++k) {
            ASSERT_TRUE(
                Register(0, Item(firstId + k).At(1, static_cast<int>(20 * k)).Refresh(kNoRefresh)));
        }
    }
};

// DB10 holds 100 bytes. A good item read in one range with an item past the
// end of the block keeps its value: the range that the PLC refused is read
// again item by item, and only the bad item gives up, counting one error.
TEST_F(LinkPackingFaultsTest, RefusedItemFailsAlone) {
    struct TCase {
        const char* Name;
        std::vector<TTestItem> Good;
        TTestItem Bad;
        bool Fillers;  // enough other items that the request merges across gaps
    };
    const TCase cases[] = {
        {"a word at 99 joined across a gap",
         {Item(1).At(10, 96).Refresh(kNoRefresh)},
         Item(2).At(10, 99).Refresh(kNoRefresh),
         true},
        {"a double word at 98 that touches it",
         {Item(1).At(10, 96).Refresh(kNoRefresh)},
         Item(2).At(10, 98).Typed(CV_TYPE_DWORD).Refresh(kNoRefresh),
         false},
        {"a block 90..99 that overlaps a double word at 98",
         {Item(1).At(10, 96).Refresh(kNoRefresh),
          Item(3).At(10, 90).Typed(CV_TYPE_BLOCK, 10).Refresh(kNoRefresh)},
         Item(2).At(10, 98).Typed(CV_TYPE_DWORD).Refresh(kNoRefresh),
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Configure(1000, 2);
        Sim->Memory().SetBytes(kSimDbArea, 10, 90,
                               {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x12, 0x34, 0x98, 0x99});
        for (const TTestItem& item : c.Good) ASSERT_TRUE(Register(0, item));
        ASSERT_TRUE(Register(0, c.Bad));
        if (c.Fillers) RegisterFillers(100);
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(WaitState(c.Bad.Id, CV_STATE_IDLE));
        EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE, ErrorCodeOf(c.Bad.Id));
        EXPECT_EQ(1, ErrorCountOf(c.Bad.Id));
        for (const TTestItem& good : c.Good) {
            ASSERT_TRUE(WaitState(good.Id, CV_STATE_DONE)) << good.Id;
            EXPECT_EQ(0, ErrorCodeOf(good.Id)) << good.Id;
        }
        int16_t word = 0;
        EXPECT_EQ(1u, ReadWord(1, &word));
        EXPECT_EQ(0x1234, word);
        EXPECT_EQ(1u, IsOnLine(0));
    }
}

// A string item of capacity 4 over PLC bytes 254, 6, "abcdef": the PLC's
// declared maximum is above the item's capacity, and the text is cut to it,
// whether the item is read alone or among neighbours.
TEST_F(LinkPackingFaultsTest, StringBelowTheDeclaredMaximumReadsItsCapacity) {
    const std::vector<uint8_t> plcString = {254, 6, 'a', 'b', 'c', 'd', 'e', 'f'};
    Sim->Memory().SetBytes(kSimDbArea, 1, 40, plcString);
    Sim->Memory().SetBytes(kSimDbArea, 1, 46, {0x47, 0x11});
    for (const int mode : {CV_MODE_CYCLIC, CV_MODE_ON_DEMAND_READ}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Configure(1000, 2);
        ASSERT_TRUE(Register(0, Item(1).At(1, 40).Typed(CV_TYPE_STRING, 4).InMode(mode)));
        ASSERT_TRUE(Register(0, Item(2).At(1, 46).InMode(mode)));  // right after it
        OpenConnected();
        if (mode == CV_MODE_CYCLIC) {
            ASSERT_TRUE(WaitState(1, CV_STATE_DONE));
        }
        char text[16] = {};  // the call writes the characters, no zero
        ASSERT_EQ(1u, ReadString(1, text));
        EXPECT_STREQ("abcd", text);
        EXPECT_EQ(0, ErrorCodeOf(1));
    }
}

// Writes queued in the order A (DB1.DBW0), F (DB1.DBB10), B (DB1.DBB2..19,
// covering byte 10): B was stored last, so the PLC keeps B's byte 10.
TEST_F(LinkPackingFaultsTest, LaterWriteToTheSameBytesLandsLast) {
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).Refresh(kNoRefresh)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 10).Typed(CV_TYPE_BYTE).Refresh(kNoRefresh)));
    ASSERT_TRUE(Register(0, Item(3).At(1, 2).Typed(CV_TYPE_BLOCK, 18).Refresh(kNoRefresh)));
    std::vector<uint8_t> block(18);
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<uint8_t>(0xB0 + k);
    OpenConnected();
    for (const uint32_t id : {1u, 2u, 3u}) ASSERT_TRUE(WaitState(id, CV_STATE_DONE)) << id;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(1, CloseLink(0));
        ASSERT_EQ(1u, WriteWord(1, 0x0A0A));
        ASSERT_EQ(1u, WriteByte(2, static_cast<uint8_t>(0xF0 + round)));
        ASSERT_EQ(1u, WriteAny(3, block.data(), static_cast<uint16_t>(block.size())));
        ASSERT_EQ(1, OpenLink(0));
        for (const uint32_t id : {1u, 2u, 3u}) ASSERT_TRUE(WaitState(id, CV_STATE_DONE)) << id;
        EXPECT_EQ(block, SimBytes(1, 2, 18));
        EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x0A}), SimBytes(1, 0, 2));
    }
}

// Timer and counter writes queued together with data block writes: each
// request carries at most one of them, as its last item, and every write lands.
TEST_F(LinkPackingFaultsTest, TimerAndCounterWritesGoLast) {
    const std::vector<TTestItem> items = {
        Item(1).At(0, 3).InArea(CV_AREA_TIMERS).Typed(CV_TYPE_S5TIME).Refresh(kNoRefresh),
        Item(2).At(1, 0).Refresh(kNoRefresh),
        Item(3).At(0, 4).InArea(CV_AREA_COUNTERS).Typed(CV_TYPE_COUNTER).Refresh(kNoRefresh),
        Item(4).At(1, 20).Refresh(kNoRefresh),
        Item(5).At(0, 7).InArea(CV_AREA_TIMERS).Typed(CV_TYPE_S5TIME).Refresh(kNoRefresh),
    };
    for (const TTestItem& item : items) ASSERT_TRUE(Register(0, item));
    OpenConnected();
    for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE)) << item.Id;
    ASSERT_EQ(1, CloseLink(0));  // the writes meet in one pass
    Sim->Requests().Clear();
    ASSERT_EQ(1u, WriteTimer(1, 2.5f));
    ASSERT_EQ(1u, WriteWord(2, 0x1111));
    ASSERT_EQ(1u, WriteCounter(3, 42));
    ASSERT_EQ(1u, WriteWord(4, 0x2222));
    ASSERT_EQ(1u, WriteTimer(5, 1.0f));
    ASSERT_EQ(1, OpenLink(0));
    for (const TTestItem& item : items) {
        ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE)) << item.Id;
        EXPECT_EQ(0, ErrorCodeOf(item.Id)) << item.Id;
    }
    const auto isTimerOrCounter = [](const plcsim::TLoggedItem& item) {
        return item.Area == plcsim::kAreaTimers || item.Area == plcsim::kAreaCounters;
    };
    size_t timerItems = 0;
    for (const auto& request : VarRequests(plcsim::kFuncWriteVar)) {
        for (size_t k = 0; k < request.Items.size(); ++k) {
            if (!isTimerOrCounter(request.Items[k])) continue;
            ++timerItems;
            EXPECT_EQ(request.Items.size() - 1, k) << "a timer or counter before another item";
        }
    }
    EXPECT_EQ(3u, timerItems);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x11}), SimBytes(1, 0, 2));
    EXPECT_EQ((std::vector<uint8_t>{0x22, 0x22}), SimBytes(1, 20, 2));
}

// A PLC that carries out only the first item of a request and answers that
// one: the answered write is settled by its answer and never sent again;
// only the others go again. Reads likewise keep what the reply answered.
TEST_F(LinkPackingFaultsTest, AnsweredItemIsNeverSentAgain) {
    const std::vector<TTestItem> items = {Item(1).At(1, 0).Refresh(kNoRefresh),
                                          Item(2).At(1, 10).Refresh(kNoRefresh),
                                          Item(3).At(10, 4).Refresh(kNoRefresh)};
    for (const TTestItem& item : items) ASSERT_TRUE(Register(0, item));
    Sim->Faults().SetMultiItemRefusal(plcsim::TMultiItemRefusal::FirstItemOnly);
    OpenConnected();
    for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE));
    // One request of three, of which the first was answered, then two alone.
    EXPECT_EQ(3u, VarRequests(plcsim::kFuncReadVar).size());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(1, CloseLink(0));
        Sim->Requests().Clear();
        for (const TTestItem& item : items) {
            ASSERT_EQ(1u,
                      WriteWord(item.Id, static_cast<int16_t>(0x5000 + 0x10 * round + item.Id)));
        }
        ASSERT_EQ(1, OpenLink(0));  // a new connection: requests of several items again
        for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE));
        EXPECT_EQ(1u, FirstItemWritesTo(1, 0));
        EXPECT_EQ(1u, FirstItemWritesTo(1, 10));
        EXPECT_EQ(1u, FirstItemWritesTo(10, 4));
        const uint8_t low = static_cast<uint8_t>(0x10 * round);
        EXPECT_EQ((std::vector<uint8_t>{0x50, static_cast<uint8_t>(low + 1)}), SimBytes(1, 0, 2));
        EXPECT_EQ((std::vector<uint8_t>{0x50, static_cast<uint8_t>(low + 2)}), SimBytes(1, 10, 2));
        EXPECT_EQ((std::vector<uint8_t>{0x50, static_cast<uint8_t>(low + 3)}), SimBytes(10, 4, 2));
    }
}

// One glitch on one request of 20 items lowers the count for a while; a run
// of good requests brings the full count back, and the journal says each
// change once.
TEST_F(LinkPackingFaultsTest, OneGlitchSlowsTheLinkOnlyForAWhile) {
    using plcsim::TReplyFault;
    struct TCase {
        const char* Name;
        TReplyFault Fault;
    };
    const TCase cases[] = {
        {"header error 81 04", TReplyFault::HeaderError(0x81, 0x04)},
        {"item count mismatch", TReplyFault::ItemCount(1)},
        {"PDU size error 85 00", TReplyFault::HeaderError(0x85, 0x00)},
    };
    const std::string restored = "Requests of up to 20 items again";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Configure(1000, 2);
        Sim->Faults().Clear();
        RegisterFillers(1);
        OpenConnected();
        ASSERT_TRUE(ReadRound(1, 20));
        LinkJournal();  // what came before
        TReplyFault fault = c.Fault;
        fault.OnlyFunction(plcsim::kFuncReadVar);
        const auto lowerings = [](const std::vector<std::string>& journal) {
            size_t lowered = 0;
            for (const std::string& text : journal) {
                if (text.rfind("The PLC refused a request of ", 0) == 0) ++lowered;
            }
            return lowered;
        };
        std::vector<std::string> journal;
        for (int round = 0; round < 40 && CountText(journal, restored) == 0; ++round) {
            // The SetStatus calls may straddle a request, so the glitch can
            // meet a request of one item, which has nothing to lower: it
            // comes again until a request of several meets it.
            if (lowerings(journal) == 0 && round < 10) Sim->Faults().SetReplyFault(fault);
            ASSERT_TRUE(ReadRound(1, 20));
            for (std::string& text : LinkJournal()) journal.push_back(std::move(text));
        }
        EXPECT_EQ(1u, lowerings(journal));
        ASSERT_EQ(1u, CountText(journal, restored));
        // Requests of all 20 again. The SetStatus calls may straddle a
        // request (a busy machine serves each alone): the round's first reply
        // is held back a moment, so that the rest gather for the next one.
        size_t mostItems = 0;
        for (int round = 0; round < 5 && mostItems <= 10; ++round) {
            Sim->Requests().Clear();
            Sim->Faults().SetReplyFault(
                TReplyFault::Stall(200).OnlyFunction(plcsim::kFuncReadVar));
            ASSERT_TRUE(ReadRound(1, 20));
            for (const auto& read : VarRequests(plcsim::kFuncReadVar))
                mostItems = std::max(mostItems, read.Items.size());
        }
        EXPECT_GT(mostItems, 10u);
        for (uint32_t k = 1; k <= 20; ++k) EXPECT_EQ(0, ErrorCodeOf(k)) << k;
    }
}

// A PLC that answers requests of several items with their first item only,
// every time: it is given one item per request for good after a few tries,
// said once in the journal, and no value is lost on the way.
TEST_F(LinkPackingFaultsTest, PlcThatRefusesAgainAndAgainKeepsSingleItems) {
    const std::string kept =
        "The PLC refuses requests of several items: one item per request from now on";
    for (uint32_t k = 0; k < 4; ++k) {
        Sim->Memory().SetBytes(kSimDbArea, 1, 20 * k, {0x60, static_cast<uint8_t>(k)});
        ASSERT_TRUE(Register(0, Item(k + 1).At(1, static_cast<int>(20 * k)).Refresh(kNoRefresh)));
    }
    Sim->Faults().SetMultiItemRefusal(plcsim::TMultiItemRefusal::FirstItemOnly);
    OpenConnected();
    std::vector<std::string> journal;
    for (int round = 0; round < 100 && CountText(journal, kept) == 0; ++round) {
        ASSERT_TRUE(ReadRound(1, 4));
        for (std::string& text : LinkJournal()) journal.push_back(std::move(text));
    }
    ASSERT_EQ(1u, CountText(journal, kept));
    Sim->Requests().Clear();
    for (int round = 0; round < 20; ++round) ASSERT_TRUE(ReadRound(1, 4));
    for (const auto& read : VarRequests(plcsim::kFuncReadVar)) EXPECT_EQ(1u, read.Items.size());
    for (std::string& text : LinkJournal()) journal.push_back(std::move(text));
    EXPECT_EQ(1u, CountText(journal, kept));
    for (uint32_t k = 0; k < 4; ++k) {
        int16_t word = 0;
        EXPECT_EQ(1u, ReadWord(k + 1, &word));
        EXPECT_EQ(0x6000 + static_cast<int>(k), word);
    }
}

// A PLC that serves the first items of a request and answers the rest with
// an item code, as if they did not exist: no good item is given up, every
// value is right, the link settles on the count the PLC takes, and a bad
// item among them still fails alone.
TEST_F(LinkPackingFaultsTest, SurplusItemsRefusedByCodeAreNotGivenUp) {
    for (const uint8_t code : {uint8_t{0x0A}, uint8_t{0x05}}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Configure(1000, 2);
        Sim->Faults().Clear();
        Sim->Faults().SetMultiItemRefusal(plcsim::TMultiItemRefusal::SurplusItemCode);
        Sim->Faults().SetSurplusItems(5, code);
        for (uint32_t k = 0; k < 20; ++k) {
            Sim->Memory().SetBytes(kSimDbArea, 1, 20 * k, {0x70, static_cast<uint8_t>(k)});
        }
        RegisterFillers(1);
        ASSERT_TRUE(Register(0, Item(21).At(10, 200).Refresh(kNoRefresh)));  // DB10 has 100 bytes
        OpenConnected();
        for (uint32_t k = 1; k <= 20; ++k) {
            ASSERT_TRUE(WaitState(k, CV_STATE_DONE)) << k;
            EXPECT_EQ(0, ErrorCodeOf(k)) << k;
            int16_t word = 0;
            EXPECT_EQ(1u, ReadWord(k, &word));
            EXPECT_EQ(0x7000 + static_cast<int>(k - 1), word) << k;
        }
        ASSERT_TRUE(WaitState(21, CV_STATE_IDLE));
        EXPECT_EQ(CV_ITEM_ADDRESS_OUT_OF_RANGE, ErrorCodeOf(21));
        EXPECT_EQ(1, ErrorCountOf(21));
        size_t lowered = 0;
        for (const std::string& text : LinkJournal()) {
            const std::string tail = "items: at most 5 items per request for now";
            if (text.rfind("The PLC refused a request of ", 0) == 0 && text.size() > tail.size() &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
                ++lowered;
        }
        EXPECT_EQ(1u, lowered);
        Sim->Requests().Clear();
        ASSERT_TRUE(ReadRound(1, 20));
        for (const auto& read : VarRequests(plcsim::kFuncReadVar)) EXPECT_LE(read.Items.size(), 5u);
    }
}

}  // namespace
}  // namespace corvane::testing
