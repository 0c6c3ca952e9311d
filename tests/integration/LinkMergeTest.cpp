// How the exchange cycle merges items into requests and splits large ones, seen
// in the simulator's request log: contiguous items merged into one request
// item up to what the PDU (240 bytes here) holds, bit writes, chunked blocks
// and the whole-word writes of CpuType 3.
#include <chrono>
#include <string>
#include <thread>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

uint8_t Pattern(size_t i) {
    return static_cast<uint8_t>(i * 7 + 3);
}

// One logged transfer: 'R' or 'W' and its span.
struct TTransfer {
    char Kind = 'R';
    TSpan Span;
    bool operator==(const TTransfer& other) const {
        return Kind == other.Kind && Span == other.Span;
    }
};

std::ostream& operator<<(std::ostream& out, const TTransfer& t) {
    return out << t.Kind << t.Span;
}

class LinkMergeTest : public LinkSimTest {
  protected:
    // A new link 0 (no items, connects at once) and an empty request log.
    void FreshLink(int cpuType = CV_CPU_S7_300) {
        ASSERT_EQ(0, LinkCount(0));
        ASSERT_EQ(1, LinkCount(1));
        Configure(100, 2, cpuType);
        Sim->Requests().Clear();
    }

    void FillPattern() {
        std::vector<uint8_t> bytes(1024);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = Pattern(i);
        Sim->Memory().SetBytes(kSimDbArea, 1, 0, bytes);
    }

    // The spans of each logged request of one function, request by request.
    std::vector<std::vector<TSpan>> RequestSpans(uint8_t function) const {
        std::vector<std::vector<TSpan>> requests;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
            if (request.Function != function) continue;
            requests.emplace_back();
            for (const plcsim::TLoggedItem& item : request.Items)
                requests.back().push_back({item.Start / 8, item.Length});
        }
        return requests;
    }

    std::vector<TTransfer> Transfers() const {
        std::vector<TTransfer> transfers;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
            if (request.Function != plcsim::kFuncReadVar &&
                request.Function != plcsim::kFuncWriteVar)
                continue;
            const char kind = request.Function == plcsim::kFuncReadVar ? 'R' : 'W';
            for (const plcsim::TLoggedItem& item : request.Items)
                transfers.push_back({kind, {item.Start / 8, item.Length}});
        }
        return transfers;
    }

    // Registers the items on the fresh link, opens it and waits until all are read.
    void OpenWith(const std::vector<TTestItem>& items) {
        for (const TTestItem& item : items) ASSERT_TRUE(Register(0, item)) << item.Id;
        ASSERT_EQ(1, OpenLink(0));
        for (const TTestItem& item : items)
            ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE)) << item.Id;
    }
};

TTestItem Word(uint32_t id, int start) {
    return Item(id).At(1, start).Refresh(kNoRefresh);
}

TTestItem Bit(uint32_t id, int start, uint8_t bit) {
    return Item(id).At(1, start).AtBit(bit).Typed(CV_TYPE_BIT).Refresh(kNoRefresh);
}

// The value an item must show after reading the pattern.
bool HoldsPattern(const TTestItem& item) {
    const auto start = static_cast<size_t>(item.Start);
    if (item.Type == CV_TYPE_WORD) {
        int16_t value = 0;
        return ReadWord(item.Id, &value) == 1 &&
               value == static_cast<int16_t>(Pattern(start) << 8 | Pattern(start + 1));
    }
    if (item.Type == CV_TYPE_BIT) {
        uint8_t value = 9;
        return ReadBool(item.Id, &value) == 1 && value == ((Pattern(start) >> item.Bit) & 1);
    }
    if (item.Type == CV_TYPE_BLOCK) {
        std::vector<uint8_t> bytes(item.Length);
        if (ReadAny(item.Id, bytes.data(), item.Length) != 1) return false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != Pattern(start + i)) return false;
        }
        return true;
    }
    int32_t value = 0;
    return ReadDWord(item.Id, &value) == 1 &&
           static_cast<uint32_t>(value) ==
               (uint32_t{Pattern(start)} << 24 | uint32_t{Pattern(start + 1)} << 16 |
                uint32_t{Pattern(start + 2)} << 8 | Pattern(start + 3));
}

using TRequests = std::vector<std::vector<TSpan>>;

struct TReadCase {
    std::string Name;
    std::vector<TTestItem> Items;
    TRequests Reads;
};

std::vector<TTestItem> Words(uint32_t count) {
    std::vector<TTestItem> words;
    for (uint32_t i = 0; i < count; ++i) words.push_back(Word(i + 1, static_cast<int>(2 * i)));
    return words;
}

std::vector<TReadCase> ReadCases() {
    std::vector<TReadCase> cases;
    cases.push_back({"words 0,2,4", {Word(1, 0), Word(2, 2), Word(3, 4)}, {{{0, 6}}}});
    cases.push_back({"words 0,4,2", {Word(1, 0), Word(2, 4), Word(3, 2)}, {{{0, 6}}}});
    cases.push_back({"a gap", {Word(1, 0), Word(2, 2), Word(3, 6)}, {{{0, 4}, {6, 2}}}});
    cases.push_back({"another type",
                     {Word(1, 0), Item(2).At(1, 2).Typed(CV_TYPE_DWORD).Refresh(kNoRefresh)},
                     {{{0, 6}}}});
    cases.push_back({"111 words", Words(111), {{{0, 222}}}});
    cases.push_back({"112 words", Words(112), {{{0, 222}}, {{222, 2}}}});
    cases.push_back({"bits 10,10,11", {Bit(1, 10, 0), Bit(2, 10, 5), Bit(3, 11, 2)}, {{{10, 2}}}});
    cases.push_back({"block of 1000",
                     {Item(1).At(1, 0).Typed(CV_TYPE_BLOCK, 1000).Refresh(kNoRefresh)},
                     {{{0, 222}}, {{222, 222}}, {{444, 222}}, {{666, 222}}, {{888, 112}}}});
    return cases;
}

TEST_F(LinkMergeTest, ReadBatches) {
    for (const TReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.Name);
        FreshLink();
        FillPattern();
        OpenWith(c.Items);
        if (HasFatalFailure()) return;
        EXPECT_EQ(c.Reads, RequestSpans(plcsim::kFuncReadVar));
        for (const TTestItem& item : c.Items) EXPECT_TRUE(HoldsPattern(item)) << item.Id;
    }
}

// Bits are written with the bit transport size, each a request item of its
// own, so that the other bits of their bytes are left as the PLC holds them
// without being read first. A CPU that takes whole words only gets the bits'
// word read, changed and written back.
TEST_F(LinkMergeTest, BitWrites) {
    struct TCase {
        const char* Name;
        int CpuType;
        std::vector<TTransfer> Transfers;
        size_t Requests;
    };
    const TCase cases[] = {
        {"bit transport", CV_CPU_S7_300, {{'W', {10, 1}}, {'W', {10, 1}}, {'W', {11, 1}}}, 1},
        {"whole words", CV_CPU_WORD_WRITES, {{'R', {10, 2}}, {'W', {10, 2}}}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshLink(c.CpuType);
        OpenWith({Bit(1, 10, 0), Bit(2, 10, 3), Bit(3, 11, 1)});
        if (HasFatalFailure()) return;
        ASSERT_EQ(1, CloseLink(0));  // queue all three writes before the link picks any up
        for (const uint32_t id : {1u, 2u}) ASSERT_EQ(1u, WriteBool(id, 1));
        ASSERT_EQ(1u, WriteBool(3, 0));
        Sim->Memory().SetBytes(kSimDbArea, 1, 10, {0xF0, 0x0F});
        Sim->Requests().Clear();
        ASSERT_EQ(1, OpenLink(0));
        for (const uint32_t id : {1u, 2u, 3u}) ASSERT_TRUE(WaitState(id, CV_STATE_DONE)) << id;
        EXPECT_EQ(c.Transfers, Transfers());
        EXPECT_EQ(c.Requests, RequestSpans(plcsim::kFuncReadVar).size() +
                                  RequestSpans(plcsim::kFuncWriteVar).size());
        EXPECT_EQ((std::vector<uint8_t>{0xF9, 0x0D}), SimBytes(1, 10, 2));
    }
}

// Contiguous writes merge by address whatever their registration order, up
// to what one request holds; all the writes are queued while the link is
// closed, so that they meet in one pass.
TEST_F(LinkMergeTest, WriteBatches) {
    FreshLink();
    std::vector<TTestItem> items = {Word(1, 0),   Word(2, 2),   Word(3, 4),
                                    Word(4, 100), Word(5, 104), Word(6, 102)};
    for (uint32_t i = 0; i < 101; ++i) items.push_back(Word(10 + i, static_cast<int>(200 + 2 * i)));
    OpenWith(items);
    if (HasFatalFailure()) return;
    ASSERT_EQ(1, CloseLink(0));
    for (const TTestItem& item : items) {
        ASSERT_EQ(1u, WriteWord(item.Id, static_cast<int16_t>(item.Id))) << item.Id;
    }
    Sim->Requests().Clear();
    ASSERT_EQ(1, OpenLink(0));
    for (const TTestItem& item : items) ASSERT_TRUE(WaitState(item.Id, CV_STATE_DONE)) << item.Id;
    const TRequests expected = {{{0, 6}, {100, 6}}, {{200, 202}}};
    EXPECT_EQ(expected, RequestSpans(plcsim::kFuncWriteVar));
    EXPECT_TRUE(Reads(1).empty());
    for (const TTestItem& item : items) {
        const std::vector<uint8_t> word = {static_cast<uint8_t>(item.Id >> 8),
                                           static_cast<uint8_t>(item.Id)};
        EXPECT_EQ(word, SimBytes(1, static_cast<size_t>(item.Start), 2)) << item.Id;
    }
}

// In chunks of what one write request of the 240-byte PDU holds.
TEST_F(LinkMergeTest, LargeBlockIsWrittenInChunks) {
    FreshLink();
    const TTestItem block =
        Item(1).At(1, 0).Typed(CV_TYPE_BLOCK, 1000).InMode(CV_MODE_ON_DEMAND).Refresh(kNoRefresh);
    OpenWith({block});
    if (HasFatalFailure()) return;
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i % 251);
    Sim->Requests().Clear();
    ASSERT_EQ(1u, WriteAny(1, bytes.data(), 1000));
    const std::vector<TSpan> expected = {{0, 212}, {212, 212}, {424, 212}, {636, 212}, {848, 152}};
    EXPECT_EQ(expected, Writes(1));
    EXPECT_EQ(bytes, SimBytes(1, 0, 1000));
}

// CpuType 3 writes whole words only: an odd write is widened by the byte
// before or after it, which is read first.
TEST_F(LinkMergeTest, WordWritingCpuWidensOddWrites) {
    struct TCase {
        int Start;
        size_t Neighbour;
        std::vector<TTransfer> Transfers;
    };
    const TCase cases[] = {
        {7, 6, {{'R', {6, 1}}, {'W', {6, 2}}}},
        {6, 7, {{'R', {7, 1}}, {'W', {6, 2}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("byte at " + std::to_string(c.Start));
        FreshLink(CV_CPU_WORD_WRITES);
        const TTestItem byte = Item(1).At(1, c.Start).Typed(CV_TYPE_BYTE).InMode(CV_MODE_ON_DEMAND);
        OpenWith({byte});
        if (HasFatalFailure()) return;
        Sim->Memory().SetBytes(kSimDbArea, 1, c.Neighbour, {0x5A});
        Sim->Requests().Clear();
        ASSERT_EQ(1u, WriteByte(1, 0xC3));
        EXPECT_EQ(c.Transfers, Transfers());
        EXPECT_EQ(std::vector<uint8_t>{0xC3}, SimBytes(1, static_cast<size_t>(c.Start), 1));
        EXPECT_EQ(std::vector<uint8_t>{0x5A}, SimBytes(1, c.Neighbour, 1));
    }
}

// The items are replaced while the exchange thread keeps reading the old ones:
// a batch never mixes the two tables, so every new item shows its own bytes.
TEST_F(LinkMergeTest, ReplacedItemsNeverTakeAnotherAddresssBytes) {
    constexpr int kRounds = 30;
    Configure(500, 2, CV_CPU_S7_300, 0);  // a scan at every pass keeps the old items wanted
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x11, 0x11, 0x22, 0x22});
    Sim->Memory().SetBytes(kSimDbArea, 10, 0, {0x33, 0x33, 0x44, 0x44});
    ASSERT_EQ(1, OpenLink(0));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(1, ClearItems(0));
        ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
        ASSERT_TRUE(Register(0, Item(2).At(1, 2)));
        // A direct request connects at once, where the link would wait for its
        // retry delay.
        uint8_t bytes[2] = {};
        const auto connected = [&] { return ReadBytes(0, CV_AREA_DB, 1, 0, 2, bytes) == 0; };
        ASSERT_TRUE(Eventually(connected));
        const size_t marker = Sim->Requests().Count();
        ASSERT_TRUE(Sim->Requests().WaitForCount(marker + 2, 2000));
        // Rounds replace the table at different points of the exchange step.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 16)));

        ASSERT_EQ(1, ClearItems(0));
        ASSERT_TRUE(Register(0, Item(3).At(10, 0).Refresh(kNoRefresh)));
        ASSERT_TRUE(Register(0, Item(4).At(10, 2).Refresh(kNoRefresh)));
        ASSERT_EQ(1, OpenLink(0));  // finds the new items; drops the connection
        ASSERT_TRUE(Eventually(connected));
        ASSERT_TRUE(WaitUpdated(3));
        ASSERT_TRUE(WaitUpdated(4));
        int16_t value = 0;
        EXPECT_EQ(1u, ReadWord(3, &value));
        EXPECT_EQ(0x3333, value);
        EXPECT_EQ(1u, ReadWord(4, &value));
        ASSERT_EQ(0x4444, value);
    }
}

}  // namespace
}  // namespace corvane::testing
