// A batch is built from one view of the item table: while another thread keeps
// replacing the table, no item may ever take the bytes of another address.
// Works on the link object itself, so that every replaced record can still be
// inspected after it left the table.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane.h"
#include "iso/IsoTcpServer.h"
#include "link/PlexaExchange.h"
#include "s7/S7Constants.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

TItemDefinition WordAt(uint32_t id, int db, int start) {
    TItemDefinition definition;
    definition.Id = id;
    definition.Area = CV_AREA_DB;
    definition.DbNumber = db;
    definition.Start = start;
    definition.Type = CV_TYPE_WORD;
    definition.Mode = CV_MODE_CYCLIC_READ;
    return definition;
}

TEST(LinkBatchViewTest, ReplacedTablesNeverMixInOneBatch) {
    plcsim::TSimConfig config;
    config.DataBlocks = {{1, 16}, {2, 16}};
    plcsim::TIsoTcpServer sim(config);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // Each data block's words tell which block they came from.
    sim.Memory().SetBytes(plcsim::kAreaDataBlock, 1, 0, {0x11, 0x11, 0x11, 0x11});
    sim.Memory().SetBytes(plcsim::kAreaDataBlock, 2, 0, {0x22, 0x22, 0x22, 0x22});

    TPlexaExchange link;
    const std::string host = "127.0.0.1:" + std::to_string(sim.Port());
    link.SetConnParamTCP(host.c_str(), 1000, false);
    link.SetLinkParam(CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 0, "");
    link.OpenLink();

    // Two tables of two contiguous words, one per block, in turns; every record
    // made is kept.
    std::vector<TPlexaItemRef> made;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (uint32_t round = 0; std::chrono::steady_clock::now() < until; ++round) {
        const int db = 1 + static_cast<int>(round % 2);
        link.Items().ClearItems();
        link.Items().AddItem(WordAt(2 * round, db, 0));
        link.Items().AddItem(WordAt(2 * round + 1, db, 2));
        link.Items().Walk([&](int32_t, const TPlexaItemRef& item) {
            made.push_back(item);
            return true;
        });
        // Several replacements fall into every exchange step, whose search
        // pauses after its first item.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    link.CloseLink();

    size_t done = 0;
    for (const TPlexaItemRef& item : made) {
        if (item->State != CV_STATE_DONE) continue;
        ++done;
        const uint16_t expected = item->DbNumber == 1 ? 0x1111 : 0x2222;
        EXPECT_EQ(expected, HostWord(item->Value.data()))
            << "DB" << item->DbNumber << ".DBW" << item->Start;
    }
    EXPECT_GT(done, 0u);
    sim.Stop();
}

}  // namespace
}  // namespace corvane::testing
