// The batch planner: which requests a set of wanted items gives, written as
// short texts. "R[...]" is a read request, "W[...]" a write request, "/n" a
// range sent in chunks of n bytes. A range is area, start and length with its
// items (positions in the wanted list) in braces; "b" marks a bit written
// with the bit transport size, and <, > and * the bytes read before a write
// to whole words (the first byte, the last byte, the whole word).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "corvane.h"
#include "link/BatchPlanner.h"

namespace corvane::testing {
namespace {

// Checks TBatchPlanner, which turns a list of wanted reads and writes into requests whose ranges
// name the positions of the items they carry. Small builders make wanted items, and Describe
// renders a plan in the short text of the header, so each case in PlanCases compares as one string
// under its limits. Further tests check how many scattered items fit one request for a PDU size
// and item limit, that each item is planned exactly once within its range, and that gaps are read
// only where harmless. Through TWriteModel they also check that writes planned one request at a
// time reach each bit in the order they were stored. The random tests use fixed seeds so every run
// plans the same items.
TWantedItem Wanted(TTransferKind kind, int32_t area, int32_t db, int32_t start, int32_t size) {
    TWantedItem item;
    item.Kind = kind;
    item.Area = area;
    item.DbNumber = db;
    item.Start = start;
    item.Size = size;
    return item;
}

// A data-block read whose default size of 2 is one word; the area is always DB.
TWantedItem Read(int32_t db, int32_t start, int32_t size = 2) {
    return Wanted(TTransferKind::Read, CV_AREA_DB, db, start, size);
}

TWantedItem Write(int32_t db, int32_t start, int32_t size = 2) {
    return Wanted(TTransferKind::Write, CV_AREA_DB, db, start, size);
}

// Size is forced to 1, so a bit item covers just the byte that holds its bit, whatever size it
// came with.
TWantedItem WithBit(TWantedItem item, uint8_t bit) {
    item.Bit = true;
    item.BitNumber = bit;
    item.Size = 1;
    return item;
}

// Mergeable false is how these cases model an item that failed: the expected plans give it a range
// of its own that no other item joins.
TWantedItem Unmergeable(TWantedItem item) {
    item.Mergeable = false;
    return item;
}

// WriteOrder is the order of storing; a write stored later to the same bytes must never reach the
// PLC before an earlier one.
TWantedItem Stored(TWantedItem item, uint64_t order) {
    item.WriteOrder = order;
    return item;
}

// Timers and counters use their number as Start and two bytes per value.
TWantedItem Timer(TTransferKind kind, int32_t number) {
    return Wanted(kind, CV_AREA_TIMERS, 0, number, 2);
}

// Areas with no name here print their number, as the analog-input items do in the line cases.
std::string AreaName(int32_t area, int32_t db) {
    switch (area) {
        case CV_AREA_DB:
            return "DB" + std::to_string(db) + ".";
        case CV_AREA_FLAGS:
            return "M.";
        case CV_AREA_INPUTS:
            return "I.";
        case CV_AREA_OUTPUTS:
            return "Q.";
        case CV_AREA_COUNTERS:
            return "C.";
        case CV_AREA_TIMERS:
            return "T.";
        default:
            return std::to_string(area) + ".";
    }
}

// Members as a list, runs of consecutive positions as first-last.
std::string MembersText(const std::vector<int32_t>& members) {
    std::string text;
    for (size_t i = 0; i < members.size();) {
        // j walks forward while the next position is one more, ending on the last member of the
        // run.
        size_t j = i;
        while (j + 1 < members.size() && members[j + 1] == members[j] + 1) ++j;
        if (!text.empty()) text += ",";
        text += std::to_string(members[i]);
        if (j >= i + 2) {
            text += "-" + std::to_string(members[j]);
        } else if (j == i + 1) {
            text += "," + std::to_string(members[j]);
        }
        i = j + 1;
    }
    return "{" + text + "}";
}

// A bit-transport range shows its bit number, taken from its first member, followed by b; any
// other range shows +length. PreRead indexes kPreRead, so its values map 0 to nothing and 1, 2, 3
// to <, > and *.
std::string Describe(const std::vector<TPlannedTransfer>& transfers,
                     const std::vector<TWantedItem>& wanted) {
    static const char* const kPreRead[] = {"", "<", ">", "*"};
    std::string text;
    for (const TPlannedTransfer& transfer : transfers) {
        if (!text.empty()) text += " ";
        text += transfer.Kind == TTransferKind::Read ? "R" : "W";
        // ChunkBytes 0 means the range goes whole; a positive value is the chunk size and prints
        // as /n after R or W.
        if (transfer.ChunkBytes > 0) text += "/" + std::to_string(transfer.ChunkBytes);
        text += "[";
        for (size_t i = 0; i < transfer.Ranges.size(); ++i) {
            const TPlannedRange& range = transfer.Ranges[i];
            if (i > 0) text += " ";
            text += AreaName(range.Area, range.DbNumber) + std::to_string(range.Start);
            if (range.BitTransport) {
                text += "." + std::to_string(wanted[range.Members[0]].BitNumber) + "b";
            } else {
                text += "+" + std::to_string(range.Length);
            }
            text += kPreRead[static_cast<int>(range.PreRead)] + MembersText(range.Members);
        }
        text += "]";
    }
    return text;
}

// count data-block word reads starting at byte first, step bytes apart: step 2 makes them
// contiguous, and step 10 leaves 8-byte gaps.
std::vector<TWantedItem> Words(int32_t count, int32_t first, int32_t step) {
    std::vector<TWantedItem> items;
    for (int32_t i = 0; i < count; ++i) items.push_back(Read(1, first + i * step));
    return items;
}

struct TPlanCase {
    std::string Name;
    std::vector<TWantedItem> Wanted;
    std::string Plan;
    // Default-constructed limits unless a case names its own.
    TPlanLimits Limits = {};
};

// The expected plans show the default sizes: a read reply holds 222 bytes, so 111 contiguous words
// fit and the 112th starts a second request. A write request takes 12 scattered words. A 1000-byte
// block goes in chunks of 222 bytes when read and 212 when written.
std::vector<TPlanCase> PlanCases() {
    // WholeWords writes whole words only: a byte at 7 becomes 6+2 after reading byte 6 (<), a byte
    // at 20 becomes 20+2 after reading byte 21 (>), and bits of one word become a single write
    // after reading the whole word (*).
    TPlanLimits wholeWords;
    wholeWords.WholeWords = true;
    TPlanLimits single;
    single.SingleItems = true;
    // With only two items per request, the nearest ranges join by reading the gap between them.
    // They do not join for timers or counters, for items that failed, or across a gap wider than a
    // reply.
    TPlanLimits twoItems;
    twoItems.MaxItems = 2;
    TPlanLimits line;  // a serial line: every byte costs time
    // With this weight a gap is read when it is cheaper than another item: the 8-byte and 13-byte
    // gaps merge, and a 16-byte gap after a word does not. Yet 16 bytes after a one-byte read do
    // merge, because that item already sends a fill byte.
    line.ReadItemLineBytes = kReadItemLineBytes;
    const TTransferKind read = TTransferKind::Read;
    std::vector<TWantedItem> twelveWrites;
    // Thirteen writes ten bytes apart, so the last one spills into a second request.
    for (int32_t i = 0; i < 13; ++i) twelveWrites.push_back(Write(1, 10 * i));
    // Across these cases, ranges of one kind appear in the order of their lowest member, and the
    // kind of the first item decides which transfer goes first. Writes join only ranges that
    // follow on end to end, a write overlapping one stored earlier waits for a later request, and
    // a timer write goes alone or last in its request.
    return {
        {"contiguous words merge", {Read(1, 0), Read(1, 2), Read(1, 4)}, "R[DB1.0+6{0-2}]"},
        {"registration order does not matter",
         {Read(1, 0), Read(1, 4), Read(1, 2)},
         "R[DB1.0+6{0,2,1}]"},
        {"a gap makes two items of one request",
         {Read(1, 0), Read(1, 2), Read(1, 6)},
         "R[DB1.0+4{0,1} DB1.6+2{2}]"},
        {"overlapping reads merge",
         {Read(1, 0, 4), Read(1, 2), Read(1, 1, 1)},
         "R[DB1.0+4{0,2,1}]"},
        {"areas and blocks share a request",
         {Read(1, 0), Read(2, 0), Wanted(read, CV_AREA_FLAGS, 0, 10, 1),
          Wanted(read, CV_AREA_INPUTS, 0, 4, 4), Wanted(read, CV_AREA_TIMERS, 0, 3, 2),
          Wanted(read, CV_AREA_TIMERS, 0, 4, 2)},
         "R[DB1.0+2{0} DB2.0+2{1} M.10+1{2} I.4+4{3} T.3+2{4} T.4+2{5}]"},
        {"111 words are one item", Words(111, 0, 2), "R[DB1.0+222{0-110}]"},
        {"112 words: the reply holds 111", Words(112, 0, 2),
         "R[DB1.0+222{0-110}] R[DB1.222+2{111}]"},
        {"a block of 1000 bytes goes in chunks",
         {Read(1, 0, 1000), Read(1, 1000)},
         "R/222[DB1.0+1000{0}] R[DB1.1000+2{1}]"},
        {"20 scattered words: the nearest two read the gap between them to make room",
         Words(20, 0, 10),
         "R[DB1.0+12{0,1} DB1.20+2{2} DB1.30+2{3} DB1.40+2{4} DB1.50+2{5} DB1.60+2{6} "
         "DB1.70+2{7} DB1.80+2{8} DB1.90+2{9} DB1.100+2{10} DB1.110+2{11} DB1.120+2{12} "
         "DB1.130+2{13} DB1.140+2{14} DB1.150+2{15} DB1.160+2{16} DB1.170+2{17} DB1.180+2{18} "
         "DB1.190+2{19}]"},
        {"no item left: the nearest ranges merge and a read they cover rides along",
         {Read(1, 0), Read(1, 10), Read(2, 0), Read(1, 4), Read(2, 50)},
         "R[DB1.0+12{0,1,3} DB2.0+2{2}] R[DB2.50+2{4}]",
         twoItems},
        {"timers and counters read no gap",
         {Wanted(read, CV_AREA_TIMERS, 0, 0, 2), Wanted(read, CV_AREA_TIMERS, 0, 5, 2),
          Wanted(read, CV_AREA_TIMERS, 0, 9, 2)},
         "R[T.0+2{0} T.5+2{1}] R[T.9+2{2}]",
         twoItems},
        {"an item that failed joins no range across a gap",
         {Read(1, 0), Unmergeable(Read(1, 10)), Read(1, 20)},
         "R[DB1.0+2{0} DB1.10+2{1}] R[DB1.20+2{2}]",
         twoItems},
        {"no gap is read wider than a request's reply",
         {Read(1, 0), Read(1, 300), Read(1, 150)},
         "R[DB1.0+2{0} DB1.300+2{1}] R[DB1.150+2{2}]",
         twoItems},
        {"an item that failed reads alone, and no range takes it",
         {Read(1, 0), Unmergeable(Read(1, 2)), Read(1, 4)},
         "R[DB1.0+2{0} DB1.2+2{1} DB1.4+2{2}]"},
        {"an item that failed is no holder for a read that it covers",
         {Unmergeable(Read(1, 0, 8)), Read(1, 2)},
         "R[DB1.0+8{0} DB1.2+2{1}]"},
        {"a write waits for an earlier one to its bytes, even if a range could take it",
         {Stored(Write(1, 0), 1), Stored(Write(1, 10, 1), 2), Stored(Write(1, 2, 18), 3)},
         "W[DB1.0+2{0} DB1.10+1{1}] W[DB1.2+18{2}]"},
        {"a write stored later goes later, whatever its place",
         {Stored(Write(1, 4), 9), Stored(Write(1, 4), 3)},
         "W[DB1.4+2{1}] W[DB1.4+2{0}]"},
        {"timer writes go alone or last",
         {Write(1, 0), Timer(TTransferKind::Write, 3), Write(1, 10), Timer(TTransferKind::Write, 5),
          Write(2, 0)},
         "W[DB1.0+2{0} DB1.10+2{2} DB2.0+2{4} T.3+2{1}] W[T.5+2{3}]"},
        {"a timer write that comes first goes alone",
         {Timer(TTransferKind::Write, 3), Write(1, 0), Write(1, 10)},
         "W[T.3+2{0}] W[DB1.0+2{1} DB1.10+2{2}]"},
        {"bits of bytes 10, 10, 11 read two bytes",
         {WithBit(Read(1, 10), 0), WithBit(Read(1, 10), 5), WithBit(Read(1, 11), 2)},
         "R[DB1.10+2{0-2}]"},
        {"each bit written by itself",
         {WithBit(Write(1, 10), 3), WithBit(Write(1, 10), 0), WithBit(Write(1, 11), 1)},
         "W[DB1.10.3b{0} DB1.10.0b{1} DB1.11.1b{2}]"},
        {"the same bit twice goes in order",
         {WithBit(Write(1, 10), 3), WithBit(Write(1, 10), 3)},
         "W[DB1.10.3b{0}] W[DB1.10.3b{1}]"},
        {"writes merge only what follows on",
         {Write(1, 0), Write(1, 2), Write(1, 3, 1)},
         "W[DB1.0+4{0,1}] W[DB1.3+1{2}]"},
        {"12 scattered words fill a write request", twelveWrites,
         "W[DB1.0+2{0} DB1.10+2{1} DB1.20+2{2} DB1.30+2{3} DB1.40+2{4} DB1.50+2{5} DB1.60+2{6} "
         "DB1.70+2{7} DB1.80+2{8} DB1.90+2{9} DB1.100+2{10} DB1.110+2{11}] W[DB1.120+2{12}]"},
        {"a block of 1000 bytes is written in chunks", {Write(1, 0, 1000)}, "W/212[DB1.0+1000{0}]"},
        {"the first item's kind goes first",
         {Write(1, 100), Read(1, 0), Read(1, 2), Write(1, 50)},
         "W[DB1.100+2{0} DB1.50+2{3}] R[DB1.0+4{1,2}]"},
        {"the most urgent range leads",
         {Read(2, 0), Read(1, 4), Read(1, 0)},
         "R[DB2.0+2{0} DB1.4+2{1} DB1.0+2{2}]"},
        {"one item per request",
         {Read(1, 0), Read(1, 2), Read(2, 0)},
         "R[DB1.0+4{0,1}] R[DB2.0+2{2}]",
         single},
        {"whole words: an odd byte reads the one before",
         {Write(1, 7, 1), Write(1, 20, 1)},
         "W[DB1.6+2<{0} DB1.20+2>{1}]",
         wholeWords},
        {"whole words: even lengths stay",
         {Write(1, 7, 1), Write(1, 8, 1)},
         "W[DB1.7+2{0,1}]",
         wholeWords},
        {"whole words: the bits of a word go together",
         {WithBit(Write(1, 10), 0), WithBit(Write(1, 11), 1), WithBit(Write(1, 10), 3)},
         "W[DB1.10+2*{0,2,1}]",
         wholeWords},
        {"line: gaps cheaper than an item are read",
         {Read(1, 0), Read(1, 10), Read(1, 25, 4)},
         "R[DB1.0+29{0-2}]",
         line},
        {"line: a gap that costs as much as an item is not",
         {Read(1, 0), Read(1, 18), Read(1, 36)},
         "R[DB1.0+2{0} DB1.18+2{1} DB1.36+2{2}]",
         line},
        {"line: odd values before a gap count their fill byte",
         {Read(1, 0, 1), Read(1, 17), Read(1, 36)},
         "R[DB1.0+19{0,1} DB1.36+2{2}]",
         line},
        {"line: process images and flags read gaps, other areas and blocks do not",
         {Wanted(read, CV_AREA_INPUTS, 0, 0, 1), Wanted(read, CV_AREA_INPUTS, 0, 8, 1),
          Wanted(read, CV_AREA_OUTPUTS, 0, 2, 1), Wanted(read, CV_AREA_OUTPUTS, 0, 9, 1),
          Wanted(read, CV_AREA_FLAGS, 0, 0, 2), Wanted(read, CV_AREA_FLAGS, 0, 6, 2), Read(1, 0),
          Read(2, 4), Wanted(read, CV_AREA_ANALOG_INPUTS_200, 0, 0, 2),
          Wanted(read, CV_AREA_ANALOG_INPUTS_200, 0, 4, 2)},
         "R[I.0+9{0,1} Q.2+8{2,3} M.0+8{4,5} DB1.0+2{6} DB2.4+2{7} 6.0+2{8} 6.4+2{9}]",
         line},
        {"line: timers and counters read no gap",
         {Wanted(read, CV_AREA_TIMERS, 0, 0, 2), Wanted(read, CV_AREA_TIMERS, 0, 3, 2),
          Wanted(read, CV_AREA_COUNTERS, 0, 0, 2), Wanted(read, CV_AREA_COUNTERS, 0, 2, 2)},
         "R[T.0+2{0} T.3+2{1} C.0+2{2} C.2+2{3}]",
         line},
        {"line: writes never cover a gap",
         {Write(1, 0), Write(1, 4), WithBit(Write(1, 7), 1), Write(1, 9, 1)},
         "W[DB1.0+2{0} DB1.4+2{1} DB1.7.1b{2} DB1.9+1{3}]",
         line},
        {"line: a write and a read beside it do not merge",
         {Write(1, 0), Read(1, 4)},
         "W[DB1.0+2{0}] R[DB1.4+2{1}]",
         line},
        {"line: an item that failed reads alone",
         {Read(1, 0), Unmergeable(Read(1, 4)), Read(1, 8)},
         "R[DB1.0+10{0,2} DB1.4+2{1}]",
         line},
        {"line: cheap gaps are read as far as the reply holds them", Words(30, 0, 10),
         "R[DB1.0+112{0-11} DB1.120+2{12} DB1.130+2{13} DB1.140+2{14} DB1.150+2{15} "
         "DB1.160+2{16} DB1.170+2{17} DB1.180+2{18} DB1.190+2{19} DB1.200+2{20} DB1.210+2{21} "
         "DB1.220+2{22} DB1.230+2{23} DB1.240+2{24} DB1.250+2{25} DB1.260+2{26} DB1.270+2{27} "
         "DB1.280+2{28} DB1.290+2{29}]",
         line},
        {"line: ISO-on-TCP's weight 0 reads no gap in a request with items to spare",
         {Read(1, 0), Read(1, 4)},
         "R[DB1.0+2{0} DB1.4+2{1}]"},
        {"whole words: widened writes that meet go apart",
         {Write(1, 6, 1), Unmergeable(Write(1, 7, 1))},
         "W[DB1.6+2>{0}] W[DB1.6+2<{1}]",
         wholeWords},
    };
}

// Each case builds its own planner from its limits, so limits never leak from one case into the
// next.
TEST(BatchPlannerTest, RequestsForItemSets) {
    for (const TPlanCase& c : PlanCases()) {
        SCOPED_TRACE(c.Name);
        const TBatchPlanner planner(c.Limits);
        EXPECT_EQ(c.Plan, Describe(planner.Plan(c.Wanted), c.Wanted));
    }
}

// How many scattered items one request takes: the request and its reply
// each within the PDU, and no more items than the PLC takes (20 unless the
// limit is raised up to the 255 an item count can say).
TEST(BatchPlannerTest, ItemsPerRequestFollowThePduAndTheItemLimit) {
    // kMaxItemsPerRequest lets the PDU alone set the count; kPlcItemsPerRequest adds the PLC's own
    // cap of 20.
    constexpr int32_t kWire = kMaxItemsPerRequest;
    struct TCase {
        const char* Name;
        int32_t PduSize;
        TTransferKind Kind;
        int32_t ItemSize;
        int32_t MaxItems;
        size_t PerRequest;
    };
    // Worked counts: a 240-byte PDU reads 19 scattered words and writes 12. A PDU of 480 reads 39
    // and one of 960 reads 79, and a PDU of 4000 gives the same 79 as 960.
    const TCase cases[] = {
        {"read words, 240", 240, TTransferKind::Read, 2, kWire, 19},
        {"read words, 480", 480, TTransferKind::Read, 2, kWire, 39},
        {"read words, 960", 960, TTransferKind::Read, 2, kWire, 79},
        {"read odd bytes with fill bytes, 240", 240, TTransferKind::Read, 9, kWire, 16},
        {"read 200-byte blocks, 960", 960, TTransferKind::Read, 200, kWire, 4},
        {"write words, 240", 240, TTransferKind::Write, 2, kWire, 12},
        {"write single bytes, 240", 240, TTransferKind::Write, 1, kWire, 12},
        {"write dwords, 960", 960, TTransferKind::Write, 4, kWire, 47},
        {"write 100-byte blocks, 960", 960, TTransferKind::Write, 100, kWire, 8},
        {"a larger PDU than asked for counts as 960", 4000, TTransferKind::Read, 2, kWire, 79},
        {"read words, 480, the PLC's 20", 480, TTransferKind::Read, 2, kPlcItemsPerRequest, 20},
        {"write dwords, 960, the PLC's 20", 960, TTransferKind::Write, 4, kPlcItemsPerRequest, 20},
        {"read words, 240: the PDU below 20", 240, TTransferKind::Read, 2, kPlcItemsPerRequest, 19},
        {"a limit below one counts as one", 960, TTransferKind::Read, 2, 0, 1},
        {"a limit above 255 counts as 255", 960, TTransferKind::Read, 2, 1000, 79},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TWantedItem> wanted;
        // Items sit ItemSize + 3 bytes apart across three blocks, so no two touch, and with the
        // default weight each needs its own range.
        for (int32_t i = 0; i < 300; ++i) {
            wanted.push_back(
                Wanted(c.Kind, CV_AREA_DB, 1 + i % 3, i * (c.ItemSize + 3), c.ItemSize));
        }
        TPlanLimits limits;
        limits.PduSize = c.PduSize;
        limits.MaxItems = c.MaxItems;
        // With 300 items, the single transfer the assertion expects shows the second argument caps
        // the plan at one transfer; its range count is how many items fit.
        const auto transfers = TBatchPlanner(limits).Plan(wanted, 1);
        ASSERT_EQ(1u, transfers.size());
        EXPECT_EQ(c.PerRequest, transfers[0].Ranges.size());
    }
}

TEST(BatchPlannerTest, EveryItemIsPlannedOnce) {
    std::vector<TWantedItem> wanted;
    for (int32_t i = 0; i < 500; ++i) {
        // A fixed mix of every third item a write, sizes from 1 to 7, and overlapping spans in
        // four blocks.
        TWantedItem item = (i % 3 == 0) ? Write(1 + i % 4, (i * 7) % 300, 1 + i % 5)
                                        : Read(1 + i % 4, (i * 11) % 900, 1 + i % 7);
        // Every eleventh item becomes a bit, including some writes, so bit transport and
        // whole-word pre-reads are both exercised.
        if (i % 11 == 0) item = WithBit(item, static_cast<uint8_t>(i % 8));
        wanted.push_back(item);
    }
    for (const bool wholeWords : {false, true}) {
        TPlanLimits limits;
        limits.WholeWords = wholeWords;
        std::vector<int> seen(wanted.size(), 0);
        for (const TPlannedTransfer& transfer : TBatchPlanner(limits).Plan(wanted)) {
            for (const TPlannedRange& range : transfer.Ranges) {
                for (const int32_t member : range.Members) {
                    ++seen[member];
                    EXPECT_EQ(transfer.Kind, wanted[member].Kind);
                    // Each member must lie inside its range; the pre-read bytes of whole words may
                    // extend the range but never cut the item short.
                    EXPECT_GE(wanted[member].Start, range.Start);
                    EXPECT_LE(wanted[member].Start + wanted[member].Size,
                              range.Start + range.Length);
                }
            }
        }
        // Exactly once: a member that is missing or planned twice fails with its position.
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(1, seen[i]) << i;
    }
}

// Random items of every area, with and without the line weight: every item
// goes once, within its range; no range is longer than a request holds
// unless it goes in chunks; and the bytes between items are covered only
// where reading them is harmless: reads of data blocks and process images.
TEST(BatchPlannerTest, GapsAreReadOnlyWhereNoItemCanBeHurt) {
    // A fixed seed makes each round repeat exactly, so a failing round can be replayed.
    std::mt19937 random(20261218);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // DB appears twice so that data blocks are picked more often than any other area.
    static const int32_t kAreas[] = {
        CV_AREA_DB,     CV_AREA_DB,       CV_AREA_INPUTS,           CV_AREA_FLAGS,
        CV_AREA_TIMERS, CV_AREA_COUNTERS, CV_AREA_ANALOG_INPUTS_200};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<TWantedItem> wanted;
        for (int i = 0; i < pick(1, 60); ++i) {
            const int32_t area = kAreas[pick(0, 6)];
            // Timers and counters are always two bytes and never bits.
            const bool timer = area == CV_AREA_TIMERS || area == CV_AREA_COUNTERS;
            const TTransferKind kind = pick(0, 3) == 0 ? TTransferKind::Write : TTransferKind::Read;
            TWantedItem item = Wanted(kind, area, area == CV_AREA_DB ? pick(1, 2) : 0, pick(0, 120),
                                      timer ? 2 : pick(1, 8));
            if (!timer && pick(0, 5) == 0) item = WithBit(item, static_cast<uint8_t>(pick(0, 7)));
            if (pick(0, 8) == 0) item.Mergeable = false;
            item.WriteOrder = static_cast<uint64_t>(i);
            wanted.push_back(item);
        }
        TPlanLimits limits;
        // Even rounds use the serial-line weight and odd rounds use none, so both gap rules run
        // over the same kinds of items.
        limits.ReadItemLineBytes = round % 2 == 0 ? kReadItemLineBytes : 0;
        limits.MaxItems = pick(2, 20);
        const TBatchPlanner planner(limits);
        std::vector<int> seen(wanted.size(), 0);
        for (const TPlannedTransfer& transfer : planner.Plan(wanted)) {
            const bool writing = transfer.Kind == TTransferKind::Write;
            // Capacity comes from the planner itself, so the check follows whatever limits it
            // derived.
            const int32_t capacity = writing ? planner.WriteCapacity() : planner.ReadCapacity();
            for (const TPlannedRange& range : transfer.Ranges) {
                // A chunked range may be longer than one request holds; only unchunked ranges are
                // bound by capacity.
                if (transfer.ChunkBytes == 0) {
                    EXPECT_LE(range.Length, capacity);
                }
                std::vector<bool> covered(static_cast<size_t>(range.Length), false);
                for (const int32_t member : range.Members) {
                    const TWantedItem& item = wanted[member];
                    ++seen[member];
                    EXPECT_EQ(transfer.Kind, item.Kind);
                    const int32_t offset = item.Start - range.Start;
                    ASSERT_GE(offset, 0);
                    ASSERT_LE(offset + (range.BitTransport ? 1 : item.Size), range.Length);
                    // Marks the bytes each member owns; bytes left unmarked are the gap the range
                    // reads on the members' behalf.
                    for (int32_t k = 0; k < item.Size; ++k) covered[offset + k] = true;
                }
                const bool timer = range.Area == CV_AREA_TIMERS || range.Area == CV_AREA_COUNTERS;
                // Gap bytes are harmless only in reads, and not in reads of timers, counters or
                // analog inputs.
                const bool gapsHarmless =
                    !writing && !timer && range.Area != CV_AREA_ANALOG_INPUTS_200;
                if (timer) {
                    // Each timer or counter range carries exactly one item.
                    EXPECT_EQ(1u, range.Members.size());
                }
                // In ranges whose gaps are harmless, and in timer ranges, the coverage check is
                // skipped; everywhere else each byte of the range must belong to some member.
                if (gapsHarmless || timer) continue;
                for (size_t k = 0; k < covered.size(); ++k) {
                    EXPECT_TRUE(covered[k]) << "byte " << range.Start + static_cast<int32_t>(k);
                }
            }
        }
        // Each item is planned exactly once, whatever the area, limit or weight of the round.
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(1, seen[i]) << i;
    }
}

// Writes to a model of the PLC's memory: random items (bytes, words, double
// words, blocks and bits, overlapping at random) are stored in random order,
// some stored again while they wait, more stored between steps; each step
// carries out the first planned transfer as a PLC would (a whole-word range
// writes back what it read before). For every bit, the writes reach it in the
// order they were stored, so the memory ends as the stores left it.
class TWriteModel {
  public:
    // WholeWords sets whether each Step plans with whole-word writes.
    explicit TWriteModel(bool wholeWords) : WholeWords(wholeWords) {}

    // One queued value for an item: the wanted item with its store order and the bytes to write.
    struct TStore {
        TWantedItem Want;
        std::vector<uint8_t> Bytes;  // a bit item: its bit in Bytes[0]
    };

    // A new value for item `key` (a store replaces what the item still holds).
    void Store(int key, const TWantedItem& want, std::vector<uint8_t> bytes) {
        TStore& store = Queued[key];
        store.Want = want;
        // Orders start at 1 and only grow, so LastOrder's default 0 is below every real store.
        store.Want.WriteOrder = ++Order;
        store.Bytes = std::move(bytes);
        Apply(Expected, store, nullptr);
    }

    // Plans and carries out one transfer; false when nothing was queued.
    bool Step() {
        // Queued iterates in key order, so keys[i] maps planner position i back to its stored
        // item.
        std::vector<int> keys;
        std::vector<TWantedItem> wanted;
        for (const auto& [key, store] : Queued) {
            keys.push_back(key);
            wanted.push_back(store.Want);
        }
        if (wanted.empty()) return false;
        TPlanLimits limits;
        limits.WholeWords = WholeWords;
        limits.MaxItems = 3;  // small requests, so that many items wait
        // Only the first transfer is carried out, like one request to a PLC. The rest stay queued
        // and are planned afresh on the next step, together with any stores made in between.
        const auto plan = TBatchPlanner(limits).Plan(wanted, 1);
        EXPECT_EQ(1u, plan.size());
        if (plan.empty()) return false;
        for (const TPlannedRange& range : plan[0].Ranges) {
            for (const int32_t member : range.Members) {
                // Passing LastOrder makes Apply fail if any of these bits was already written by a
                // newer store.
                Apply(Plc, Queued[keys[member]], &LastOrder);
                // Erased once sent; a later store for the same key queues it again as a new write.
                Queued.erase(keys[member]);
            }
        }
        return true;
    }

    std::map<int32_t, uint8_t> Plc;       // by byte address (area * 65536 + byte)
    std::map<int32_t, uint8_t> Expected;  // the stores applied in their order

  private:
    // Blocks are kept apart by DbNumber * 1024 and areas by * 65536; starts stay below 25 and
    // sizes at most 11, so the addresses never reach the next block.
    static int32_t Address(const TWantedItem& want, int32_t offset) {
        return want.Area * 65536 + want.DbNumber * 1024 + want.Start + offset;
    }

    // Writes the store's bits; with `orders`, checks that no newer store has
    // written any of them before.
    static void Apply(std::map<int32_t, uint8_t>& memory, const TStore& store,
                      std::map<int32_t, uint64_t>* orders) {
        const TWantedItem& want = store.Want;
        // A bit item touches one byte whatever its Size says.
        const int32_t bytes = want.Bit ? 1 : want.Size;
        for (int32_t k = 0; k < bytes; ++k) {
            const int32_t address = Address(want, k);
            // For a bit item only its bit's mask is written, and the value is all or nothing by
            // whether Bytes[0] is non-zero; other bytes are written whole.
            const uint8_t mask = want.Bit ? static_cast<uint8_t>(1u << want.BitNumber) : 0xFF;
            const uint8_t value = want.Bit ? (store.Bytes[0] ? mask : 0) : store.Bytes[k];
            memory[address] = static_cast<uint8_t>((memory[address] & ~mask) | (value & mask));
            if (orders == nullptr) continue;
            for (int bit = 0; bit < 8; ++bit) {
                if ((mask >> bit & 1) == 0) continue;
                // Orders are kept per bit, keyed address * 8 + bit, so writes to different bits of
                // one byte do not constrain each other.
                uint64_t& last = (*orders)[address * 8 + bit];
                // Strictly less: an older store arriving after a newer one to the same bit fails,
                // and so does the same store applied twice.
                EXPECT_LT(last, want.WriteOrder) << "byte " << address << " bit " << bit;
                last = want.WriteOrder;
            }
        }
    }

    bool WholeWords;
    // The last store order given out; it numbers every store in this model.
    uint64_t Order = 0;
    // At most one pending store per item key, the newest.
    std::map<int, TStore> Queued;  // by item
    // The order of the last store that reached each bit of Plc.
    std::map<int32_t, uint64_t> LastOrder;
};

TEST(BatchPlannerTest, WritesReachEveryByteInTheOrderTheyWereStored) {
    // A fixed seed makes each of the 300 rounds repeat exactly.
    std::mt19937 random(20261217);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every third round plans with whole words.
        const bool wholeWords = round % 3 == 2;
        TWriteModel model(wholeWords);
        // A fixed set of items per round, so that an item can be stored again.
        std::vector<TWantedItem> items;
        // Twelve items over bytes 0 to 24 of two blocks, with sizes up to 11, so overlaps are
        // frequent; the same items are stored many times over.
        for (int i = 0; i < 12; ++i) {
            static const int32_t kSizes[] = {1, 2, 4, 6, 11};
            TWantedItem item = Write(1 + pick(0, 1), pick(0, 24), kSizes[pick(0, 4)]);
            // WithBit sets Size to 1, so a bit item's stored bytes vector has one byte.
            if (pick(0, 4) == 0) item = WithBit(item, static_cast<uint8_t>(pick(0, 7)));
            if (pick(0, 6) == 0) item.Mergeable = false;
            items.push_back(item);
        }
        const auto storeSome = [&](int count) {
            for (int n = 0; n < count; ++n) {
                const int key = pick(0, static_cast<int>(items.size()) - 1);
                std::vector<uint8_t> bytes(static_cast<size_t>(items[key].Size));
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(pick(0, 255));
                model.Store(key, items[key], bytes);
            }
        };
        storeSome(pick(1, 15));
        // Up to 200 steps, with new stores slipped in between steps about one time in three so
        // that queued items get replaced and reordered.
        for (int step = 0; step < 200 && model.Step(); ++step) {
            if (pick(0, 2) == 0) storeSome(pick(1, 3));
        }
        // Drains whatever is still queued so that every store has reached the model PLC before the
        // comparison.
        while (model.Step()) {
        }
        // Per-bit order was checked while applying; this final check compares the memory as a
        // whole, byte by byte.
        EXPECT_EQ(model.Expected, model.Plc);
    }
}

}  // namespace
}  // namespace corvane::testing
