// The link registry through the exports: LinkCount, link indexes out of range,
// item dispatch over several links, ItemsCount and the current page.
#include <cstring>
#include <functional>
#include <string>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

class LinkRegistryTest : public LinkSimTest {
  protected:
    // The current page outlives LinkCount(0), as the last test shows. Resetting it here keeps a
    // later test from starting on the page 3 left behind by that test.
    void TearDown() override {
        SetCurrentPage(0);
        LinkSimTest::TearDown();
    }

    // Gives any link the same TCP target, 500 ms time-out and link settings that the base fixture
    // gives link 0. This matters after LinkCount replaces the links, because new links have no
    // target.
    void AimAtSim(int link) {
        const std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        ASSERT_EQ(1, SetConnParamTCP(link, host.c_str(), 500, 0));
        ASSERT_EQ(1, SetLinkParam(link, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, ""));
    }
};

// The same count keeps every link as it is; another count replaces them all.
TEST_F(LinkRegistryTest, LinkCountKeepsOrReplacesLinks) {
    // Three is a different count from SetUp's one link, so link 0 is replaced and has no target;
    // only link 1 is aimed at the simulator.
    ASSERT_EQ(3, LinkCount(3));
    AimAtSim(1);
    // The bytes 0x01, 0x02 at DB1 byte 8 read back below as the word 0x0102.
    Sim->Memory().SetBytes(kSimDbArea, 1, 8, {0x01, 0x02});
    ASSERT_TRUE(Register(1, Item(100).At(1, 8)));
    ASSERT_EQ(1, OpenLink(1));
    ASSERT_TRUE(WaitUpdated(100));  // refused by link 0, answered by link 1

    // The same count returns 3 and keeps everything: link 1 stays open and connected, and its item
    // keeps its value.
    EXPECT_EQ(3, LinkCount(3));
    EXPECT_EQ(1, LinkOpened(1));
    EXPECT_EQ(1, ItemsCount());
    EXPECT_EQ(1u, IsConnected(1));
    int16_t value = 0;
    EXPECT_TRUE(ReadWord(100, &value));
    EXPECT_EQ(0x0102, value);

    // A different count drops all links and their items. The old link 1 closes its connection,
    // which the simulator's client count reaching 0 shows.
    EXPECT_EQ(4, LinkCount(4));
    for (int link = 0; link < 4; ++link) EXPECT_EQ(0, LinkOpened(link)) << link;
    EXPECT_EQ(0, ItemsCount());
    EXPECT_EQ(0u, ReadWord(100, &value));
    EXPECT_TRUE(Eventually([&] { return Sim->ClientCount() == 0; }));
}

// Asked counts are clamped to 0..256. For 1000 the result is 256, so index 255 is accepted and 256
// refused. For 0 and -5 only the refusal of index 0 is checked.
TEST_F(LinkRegistryTest, LinkCountClamps) {
    struct TCase {
        int32_t Asked;
        int32_t Links;
    };
    for (const TCase c : {TCase{-5, 0}, TCase{1000, 256}, TCase{0, 0}, TCase{256, 256}}) {
        SCOPED_TRACE(c.Asked);
        EXPECT_EQ(c.Links, LinkCount(c.Asked));
        if (c.Links > 0) {
            EXPECT_EQ(1, SetConnParamTCP(c.Links - 1, "127.0.0.1", 100, 0));
        }
        EXPECT_EQ(0, SetConnParamTCP(c.Links, "127.0.0.1", 100, 0));
    }
}

// Every link call answers 0 and every direct request -1 for an index out of
// range, and nothing happens on any link.
TEST_F(LinkRegistryTest, LinkIndexOutOfRange) {
    ASSERT_EQ(3, LinkCount(3));
    uint8_t bytes[4] = {};
    int16_t length = 9;
    CvSystemTime time{};
    char text[64] = "untouched";
    // 3 is one past the last of the three links.
    for (const int32_t link : {3, -1, 1000}) {
        SCOPED_TRACE(link);
        const std::function<int32_t()> linkCalls[] = {
            [&] { return SetConnParamTCP(link, "127.0.0.1", 100, 0); },
            [&] { return SetConnParamCOM(link, "COM1", 9600, 100, "", 0, 0); },
            [&] {
                return SetLinkParam(link, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
            },
            [&] { return OpenLink(link); },
            [&] { return CloseLink(link); },
            [&] { return LinkOpened(link); },
            [&] { return static_cast<int32_t>(IsConnected(link)); },
            [&] { return static_cast<int32_t>(IsOnLine(link)); },
            [&] { return ReadWritePercent(link); },
            [&] { return LinkTime(link); },
            [&] { return ClearItems(link); },
            [&] { return GetErrorString(link, CV_ITEM_ADDRESS_OUT_OF_RANGE, text); },
            [&] {
                return static_cast<int32_t>(AddItem(link, 1, CV_AREA_DB, 1, 0, 0, "", CV_TYPE_WORD,
                                                    0, CV_MODE_CYCLIC, 0, 0, 0, ""));
            },
        };
        // No link call accepts the index, so each one returns 0.
        for (const auto& call : linkCalls) EXPECT_EQ(0, call());
        const std::function<int32_t()> directCalls[] = {
            [&] { return ReadBytes(link, CV_AREA_DB, 1, 0, 4, bytes); },
            [&] { return ReadBits(link, CV_AREA_DB, 1, 0, 1, bytes); },
            [&] { return WriteBytes(link, CV_AREA_DB, 1, 0, 4, bytes); },
            [&] { return WriteBits(link, CV_AREA_DB, 1, 0, 1, bytes); },
            [&] { return WriteWordMask(link, CV_AREA_DB, 1, 0, CV_MASK_OR, 1); },
            [&] { return ReadDBLength(link, &length, 1); },
            [&] { return ReadPLCTime(link, &time); },
            [&] { return WritePLCTime(link, &time); },
        };
        for (const auto& call : directCalls) EXPECT_EQ(CV_BAD_LINK, call());
    }
    // GetErrorString and ReadDBLength leave their outputs as they were for a bad index.
    EXPECT_STREQ("untouched", text);
    EXPECT_EQ(9, length);
    EXPECT_EQ(0, ItemsCount());
    for (int link = 0; link < 3; ++link) EXPECT_EQ(0, LinkOpened(link));
}

// With no links an item call touches nothing; with links it clears the output
// even when no link holds the item.
TEST_F(LinkRegistryTest, ItemCallOutputs) {
    // With no links, the item calls return 0 without writing their outputs, so 77 and 7 stay.
    ASSERT_EQ(0, LinkCount(0));
    int16_t word = 77;
    int32_t state = 77;
    uint8_t bytes[3] = {7, 7, 7};
    EXPECT_EQ(0u, ReadWord(1, &word));
    EXPECT_EQ(0u, GetStatus(1, &state));
    EXPECT_EQ(0u, ReadAny(1, bytes, 3));
    EXPECT_EQ(77, word);
    EXPECT_EQ(77, state);
    EXPECT_EQ(7, bytes[0]);

    // Item 1 is registered nowhere, yet with links present the same calls zero word, state and all
    // three bytes.
    ASSERT_EQ(2, LinkCount(2));
    EXPECT_EQ(0u, ReadWord(1, &word));
    EXPECT_EQ(0u, GetStatus(1, &state));
    EXPECT_EQ(0u, ReadAny(1, bytes, 3));
    EXPECT_EQ(0, word);
    EXPECT_EQ(0, state);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(bytes, bytes + 3));
}

// An identifier held by two links: a link whose item refuses the call passes it
// on to the next link.
TEST_F(LinkRegistryTest, RefusedItemCallGoesOnToTheNextLink) {
    ASSERT_EQ(2, LinkCount(2));
    AimAtSim(0);
    AimAtSim(1);
    // Link 0's item 50 is in CV_MODE_CYCLIC_READ, which refuses the write below. Link 1's item 50
    // points at DB1.2.
    ASSERT_TRUE(Register(0, Item(50).At(1, 0).InMode(CV_MODE_CYCLIC_READ)));
    ASSERT_TRUE(Register(1, Item(50).At(1, 2)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_EQ(1, OpenLink(1));
    // Both links must be online so that the write's path depends only on the items' modes.
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 1 && IsOnLine(1) == 1; }));
    EXPECT_EQ(1u, WriteWord(50, 0x2468));
    EXPECT_TRUE(Eventually([&] { return SimBytes(1, 2, 2) == std::vector<uint8_t>{0x24, 0x68}; }));
    // DB1.0 stays zero, so link 0 sent no write.
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), SimBytes(1, 0, 2));
}

TEST_F(LinkRegistryTest, ErrorTextOfALink) {
    char text[40];
    // Filling the buffer with 'x' makes the string check below fail unless the call writes a
    // terminated text.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(1, GetErrorString(0, 33025, text));
    EXPECT_STREQ("hardware fault", text);
}

TEST_F(LinkRegistryTest, ItemsCountSumsAllLinks) {
    ASSERT_EQ(3, LinkCount(3));
    for (uint32_t id = 1; id <= 2; ++id) ASSERT_TRUE(Register(0, Item(id)));
    for (uint32_t id = 1; id <= 5; ++id) ASSERT_TRUE(Register(2, Item(id)));
    // 2 items on link 0 plus 5 on link 2 give 7, although ids 1 and 2 appear on both links.
    EXPECT_EQ(7, ItemsCount());
    ASSERT_EQ(1, ClearItems(2));
    EXPECT_EQ(2, ItemsCount());
    // Dropping the links drops link 0's two items as well.
    ASSERT_EQ(0, LinkCount(0));
    EXPECT_EQ(0, ItemsCount());
}

TEST_F(LinkRegistryTest, CurrentPageBelongsToTheRegistry) {
    ASSERT_EQ(0, LinkCount(0));
    SetCurrentPage(4);
    EXPECT_EQ(4, static_cast<int16_t>(GetCurrentPage()));
    SetCurrentPage(-2);
    EXPECT_EQ(-2, static_cast<int16_t>(GetCurrentPage()));
    // The page is kept as 16 bits: -2 reads back as 0xFFFE, and casting to int16_t gives -2 again.
    EXPECT_EQ(0xFFFEu, GetCurrentPage());  // upper bits zero

    // New links start at page 0 whatever the registry holds: their item of
    // page 3 waits until SetCurrentPage (3) reaches them.
    SetCurrentPage(3);
    ASSERT_EQ(1, LinkCount(1));
    AimAtSim(0);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 10).OnPage(3)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    EXPECT_EQ(3, static_cast<int16_t>(GetCurrentPage()));
    // Five more reads of DB1 give item 2 many scans in which to be read if the link were on page
    // 3.
    const size_t before = Reads(1).size();
    ASSERT_TRUE(Eventually([&] { return Reads(1).size() >= before + 5; }));
    // Item 2 is still unread, so the link uses page 0 while the registry reports 3.
    EXPECT_EQ(CV_STATE_READ, StateOf(2));
    // Setting the same page again still reaches the new link, and item 2 is then read.
    SetCurrentPage(3);
    EXPECT_TRUE(WaitUpdated(2));
}

}  // namespace
}  // namespace corvane::testing
