// The item table without a link: registration, lookup, typed access and states.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "link/PlexaItemTable.h"

namespace corvane::testing {
namespace {

// Builds a definition with area 3 and DB 1 fixed. Only the id, type, length and mode vary, so each
// test sets Bit or Page itself where it needs them.
TItemDefinition Definition(uint32_t id, int32_t type, uint16_t length = 0,
                           int32_t mode = CV_MODE_CYCLIC) {
    TItemDefinition definition;
    definition.Id = id;
    definition.Area = 3;
    definition.DbNumber = 1;
    definition.Type = type;
    definition.Length = length;
    definition.Mode = mode;
    return definition;
}

class ItemTableTest : public ::testing::Test {
  protected:
    // Collects every item the table walks, in walk order; the callback returns true so the walk
    // goes on. Item(0) and Item(1) are read as the first and second items added.
    std::vector<TPlexaItemRef> Records() const {
        std::vector<TPlexaItemRef> records;
        Table.Walk([&](int32_t, const TPlexaItemRef& item) {
            records.push_back(item);
            return true;
        });
        return records;
    }
    // Takes a fresh snapshot on each call. at() throws for a position past the last item, so a
    // test fails instead of reading out of range.
    TPlexaItem& Item(size_t pos) { return *Records().at(pos); }
    TPlexaItemTable Table;
};

// Each row gives a type and length and what AddItem must yield: whether it is accepted, Size and
// MaxLen. Types 0 and 13 are refused and add nothing. Type 10 with length 0 gets Size 3 and MaxLen
// 1; with length 2000 it is clamped to Size 1024 and MaxLen 1022. Type 12 clamps to 1024 with
// MaxLen equal to Size. Type 1 ignores its length 5 and keeps Size 1.
TEST_F(ItemTableTest, TypesFixSizeAndCapacity) {
    struct Case {
        int32_t type;
        uint16_t length;
        bool accepted;
        int32_t size;
        uint16_t maxLen;
    } cases[] = {
        {0, 0, false, 0, 0},          {13, 0, false, 0, 0},         {1, 5, true, 1, 0},
        {3, 0, true, 2, 0},           {7, 0, true, 4, 0},           {11, 0, true, 1, 0},
        {10, 0, true, 3, 1},          {10, 2000, true, 1024, 1022}, {12, 0, true, 1, 1},
        {12, 2000, true, 1024, 1024},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " length " << c.length);
        const size_t before = Records().size();
        ASSERT_EQ(c.accepted, Table.AddItem(Definition(id++, c.type, c.length)));
        if (!c.accepted) {
            EXPECT_EQ(before, Records().size());
            continue;
        }
        // back() is the item just added, since a refused row adds nothing.
        const TPlexaItem& added = *Records().back();
        EXPECT_EQ(c.size, added.Size);
        EXPECT_EQ(c.maxLen, added.MaxLen);
        EXPECT_EQ(static_cast<size_t>(c.size), added.Value.size());
    }
}

// Bit positions are clamped, so 9 is stored as 7.
TEST_F(ItemTableTest, BitAboveSevenBecomesSeven) {
    TItemDefinition definition = Definition(1, CV_TYPE_BIT);
    definition.Bit = 9;
    ASSERT_TRUE(Table.AddItem(definition));
    EXPECT_EQ(7, Item(0).Bit);
}

// Before RebuildIndex, AddItem does not check for duplicates and reads find nothing. After it, a
// second id 5 is refused. Id 6 is accepted but stays unreachable until the next rebuild.
TEST_F(ItemTableTest, DuplicatesAreRefusedOnlyOnceIndexed) {
    EXPECT_TRUE(Table.AddItem(Definition(5, 3)));
    EXPECT_TRUE(Table.AddItem(Definition(5, 3)));
    int16_t value = 1;
    EXPECT_FALSE(Table.ReadWord(5, value, 0)) << "not indexed before the link is opened";
    Table.RebuildIndex();
    EXPECT_FALSE(Table.AddItem(Definition(5, 3)));
    EXPECT_TRUE(Table.ReadWord(5, value, 0));
    EXPECT_TRUE(Table.AddItem(Definition(6, 3)));
    EXPECT_FALSE(Table.ReadWord(6, value, 0)) << "added after the index was built";
}

// The ids lie on both sides of 0x80000000. All four must be found after the rebuild and id 2 must
// miss, which holds only if the index orders ids as unsigned values.
TEST_F(ItemTableTest, LookupComparesIdentifiersUnsigned) {
    for (uint32_t id : {0xFFFFFFF0u, 1u, 0x80000000u, 7u})
        ASSERT_TRUE(Table.AddItem(Definition(id, 1)));
    Table.RebuildIndex();
    uint8_t value = 0;
    for (uint32_t id : {0xFFFFFFF0u, 1u, 0x80000000u, 7u})
        EXPECT_TRUE(Table.ReadByte(id, value, 0));
    EXPECT_FALSE(Table.ReadByte(2, value, 0));
}

// A byte item refuses dword access in both directions, because four bytes do not fit its one-byte
// value buffer. The read clears its output to 0 before it refuses. The item stays in the read
// state, so the refused write queued nothing.
TEST_F(ItemTableTest, TypedAccessNeverPassesTheValueBuffer) {
    ASSERT_TRUE(Table.AddItem(Definition(1, 1)));
    Table.RebuildIndex();
    int32_t dword = 7;
    EXPECT_FALSE(Table.WriteDWord(1, 0x11223344, 0));
    EXPECT_FALSE(Table.ReadDWord(1, dword, 0));
    EXPECT_EQ(0, dword) << "the output is cleared first";
    EXPECT_EQ(CV_STATE_READ, Item(0).State) << "a refused write queues nothing";
}

// An item in the cyclic-read mode refuses writes. A second write while the first is still queued
// (state WRITE) sets WriteAgain and replaces the value, so only 0x4321 remains in the buffer.
TEST_F(ItemTableTest, WritesQueueAndMarkRepeats) {
    ASSERT_TRUE(Table.AddItem(Definition(1, 3, 0, CV_MODE_CYCLIC)));
    ASSERT_TRUE(Table.AddItem(Definition(2, 3, 0, CV_MODE_CYCLIC_READ)));
    Table.RebuildIndex();
    EXPECT_FALSE(Table.WriteWord(2, 5, 0)) << "mode 3 is read only";
    EXPECT_TRUE(Table.WriteWord(1, 0x1234, 0));
    EXPECT_EQ(CV_STATE_WRITE, Item(0).State);
    EXPECT_FALSE(Item(0).WriteAgain);
    EXPECT_TRUE(Table.WriteWord(1, 0x4321, 0));
    EXPECT_TRUE(Item(0).WriteAgain);
    int16_t stored;
    std::memcpy(&stored, Item(0).Value.data(), 2);
    EXPECT_EQ(0x4321, stored);
}

// A mode-1 write answers whether its value was queued. The exchange thread,
// woken by the write, may fail a transfer of the item before the call returns
// (seen in a full test run); that failure is the transfer's, not the call's.
TEST(ItemTableWriteTest, QueuedWriteIsAcceptedEvenIfATransferFailsBeforeTheCallReturns) {
    // The pointer is filled in after construction because the callback must reach the very table
    // it is handed to. The callback marks every item failed under that item's value lock, as a
    // failed transfer would.
    TPlexaItemTable* table = nullptr;
    const auto failTransfer = [&table] {
        table->Walk([](int32_t, const TPlexaItemRef& item) {
            std::lock_guard<std::mutex> value(item->ValueLock);
            item->ErrorCount = 1;
            item->ErrorCode = 0x8104;
            return true;
        });
    };
    TPlexaItemTable racing(failTransfer);
    table = &racing;
    ASSERT_TRUE(racing.AddItem(Definition(1, CV_TYPE_WORD, 0, CV_MODE_CYCLIC)));
    racing.RebuildIndex();
    // WriteWord still answers true although the callback has set an error. The error stays
    // readable through GetErrorCode.
    EXPECT_TRUE(racing.WriteWord(1, 0x1111, 0));
    int32_t code = 0;
    ASSERT_TRUE(racing.GetErrorCode(1, code));
    EXPECT_EQ(0x8104, code) << "the transfer's failure stays on the item";
}

// With a capacity of 3, the five-character write keeps only its first three characters.
TEST_F(ItemTableTest, StringsAreCutToTheirCapacity) {
    ASSERT_TRUE(Table.AddItem(Definition(1, CV_TYPE_STRING, 3)));
    Table.RebuildIndex();
    ASSERT_TRUE(Table.WriteString(1, "hello", 0));
    std::string text;
    ASSERT_TRUE(Table.ReadString(1, text, 0));
    EXPECT_EQ("hel", text);
}

// SetStatus refuses while a write is queued. Once the item is idle it succeeds and resets the
// error count and code to zero.
TEST_F(ItemTableTest, SetStatusLeavesQueuedWritesAloneAndRearms) {
    ASSERT_TRUE(Table.AddItem(Definition(1, 1)));
    Table.RebuildIndex();
    ASSERT_TRUE(Table.WriteByte(1, 9, 0));
    EXPECT_FALSE(Table.SetStatus(1, CV_STATE_READ));
    Item(0).State = CV_STATE_IDLE;
    Item(0).ErrorCount = 4;
    Item(0).ErrorCode = 5;
    EXPECT_TRUE(Table.SetStatus(1, CV_STATE_READ));
    EXPECT_EQ(0, Item(0).ErrorCount);
    EXPECT_EQ(0, Item(0).ErrorCode);
}

// SetCurrentPage(3) clears Updated only on items whose Page is 3; the second item keeps the page
// Definition left it.
TEST_F(ItemTableTest, PageSelectionClearsUpdatedOfThatPageOnly) {
    TItemDefinition onPage3 = Definition(1, 1);
    onPage3.Page = 3;
    ASSERT_TRUE(Table.AddItem(onPage3));
    ASSERT_TRUE(Table.AddItem(Definition(2, 1)));
    for (auto& item : Records()) item->Updated = true;
    Table.SetCurrentPage(3);
    EXPECT_FALSE(Item(0).Updated);
    EXPECT_TRUE(Item(1).Updated);
}

// A cyclic item that was never read answers true with zeros. A nonzero ErrorCode makes the same
// read fail. The on-demand read with a 20 ms time-out fails and leaves its item in the read state.
TEST_F(ItemTableTest, ReadsOfCyclicItemsFailWhileTheLastTransferFailed) {
    ASSERT_TRUE(Table.AddItem(Definition(1, 3)));
    ASSERT_TRUE(Table.AddItem(Definition(2, 3, 0, CV_MODE_ON_DEMAND_READ)));
    Table.RebuildIndex();
    int16_t value = 3;
    EXPECT_TRUE(Table.ReadWord(1, value, 0)) << "never read: zeros, but true";
    EXPECT_EQ(0, value);
    Item(0).ErrorCode = 1005;
    EXPECT_FALSE(Table.ReadWord(1, value, 0));
    // An on-demand read with nobody serving the table gives up after its time-out.
    EXPECT_FALSE(Table.ReadWord(2, value, 20));
    EXPECT_EQ(CV_STATE_READ, Item(1).State);
}

// Item calls on two threads while a third keeps replacing the items: a call
// finds an item or not, never a half-made table; a cyclic read delivers the
// value last written or zeros; an on-demand read that waits gives up when its
// item is cleared (its time-out is longer than the whole test should take).
// Each round lets the second caller sweep the indexed items twice before the
// items are cleared again.
TEST_F(ItemTableTest, ItemCallsKeepTheirRulesWhileItemsAreReplaced) {
    // Sets up 64 cyclic items plus one on-demand item at id 1000, outside their range. kPatience
    // bounds each round's wait, so a stalled caller cannot hang the test. kLongWaitMs is long
    // enough that the on-demand read can only end through ClearItems.
    constexpr uint32_t kItems = 64;
    constexpr uint32_t kOnDemandId = 1000;
    constexpr int kRounds = 100;
    constexpr uint32_t kLongWaitMs = 60000;
    constexpr auto kPatience = std::chrono::seconds(10);
    // Gives each id a distinct nonzero value, for example id 5 gives 16. A value taken from
    // another item therefore counts as a fault.
    auto valueOf = [](uint32_t id) { return static_cast<int16_t>(3 * id + 1); };
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<int> found{0};
    std::atomic<long> sweeps{0};

    std::thread replacer([&] {
        for (int round = 0; round < kRounds; ++round) {
            Table.ClearItems();
            for (uint32_t id = 1; id <= kItems; ++id) Table.AddItem(Definition(id, CV_TYPE_WORD));
            Table.AddItem(Definition(kOnDemandId, CV_TYPE_WORD, 0, CV_MODE_ON_DEMAND_READ));
            Table.RebuildIndex();
            for (uint32_t id = 1; id <= kItems; ++id) Table.WriteWord(id, valueOf(id), 0);
            // Waits for two more full sweeps by caller 1, so the indexed items were seen before
            // they are cleared again.
            const long awaited = sweeps.load() + 2;
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (sweeps.load() < awaited && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        done = true;
    });
    std::vector<std::thread> callers;
    for (int c = 0; c < 2; ++c) {
        callers.emplace_back([&, c] {
            while (!done) {
                for (uint32_t id = 1; id <= kItems; ++id) {
                    int16_t value = -1;
                    const bool read = Table.ReadWord(id, value, 0);
                    if (read) ++found;
                    // A successful read must give 0 or this id's value. A failed read must give 0,
                    // because the output is cleared first; a -1 left behind counts as a fault.
                    if (read ? value != 0 && value != valueOf(id) : value != 0) ++faults;
                    int32_t state = -1;
                    // Any status that is reported must be the read or the write state.
                    if (Table.GetStatus(id, state) && state != CV_STATE_READ &&
                        state != CV_STATE_WRITE)
                        ++faults;
                }
                int16_t fresh = -1;
                // No one serves the table, so an on-demand read that answers true is a fault.
                if (c == 0 && Table.ReadWord(kOnDemandId, fresh, kLongWaitMs)) ++faults;
                if (c == 1) ++sweeps;
            }
        });
    }
    replacer.join();
    // Runs after the replacer has set done. It ends caller 0's long wait if caller 0 is still
    // blocked in it.
    Table.ClearItems();  // frees the last on-demand wait
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(0, faults.load());
    // Guards against a run in which the callers only ever met the table between rebuilds.
    EXPECT_GT(found.load(), 0) << "the callers never met an indexed table";
}

}  // namespace
}  // namespace corvane::testing
