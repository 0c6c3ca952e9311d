// The exchange step driven by hand (no link threads) against the simulator,
// so that the order of requests is decided by steps, not by timing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "IsoTcpServer.h"
#include "link/PlexaExchange.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

constexpr uint32_t kCyclicId = 1;
constexpr uint32_t kOnDemandId = 2;
constexpr uint32_t kWaitMs = 10000;

TItemDefinition Word(uint32_t id, int32_t start, int32_t mode) {
    TItemDefinition item;
    item.Id = id;
    item.Area = CV_AREA_DB;
    item.DbNumber = 1;
    item.Start = start;
    item.Type = CV_TYPE_WORD;
    item.Mode = mode;
    item.RefreshMs = 60000;
    return item;
}

int32_t StateOf(TPlexaExchange& link, uint32_t id) {
    int32_t state = -1;
    link.Items().GetStatus(id, state);
    return state;
}

// An application thread that writes a cyclic item again and again keeps a
// write queued at every step; a read that another thread waits for must still
// go within a step or two, not wait behind the stream of writes.
TEST(ExchangeFairnessTest, StreamOfWritesDoesNotHoldAWaitingReadBack) {
    plcsim::TSimConfig config;
    config.DataBlocks = {{1, 64}};
    plcsim::TIsoTcpServer sim(config);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    TPlexaExchange link;
    const std::string host = "127.0.0.1:" + std::to_string(sim.Port());
    link.SetConnParamTCP(host.c_str(), 2000, false);
    link.SetLinkParam(CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 1, 10, "");
    ASSERT_TRUE(link.Items().AddItem(Word(kCyclicId, 0, CV_MODE_CYCLIC)));
    ASSERT_TRUE(link.Items().AddItem(Word(kOnDemandId, 10, CV_MODE_ON_DEMAND)));
    link.Items().RebuildIndex();
    for (int step = 0; step < 5; ++step) link.ExchangeStep();  // connects, reads both
    ASSERT_EQ(CV_STATE_DONE, StateOf(link, kOnDemandId));

    std::atomic<bool> read{false};
    std::thread reader([&] {
        int16_t value = 0;
        read = link.Items().ReadWord(kOnDemandId, value, kWaitMs);
    });
    EXPECT_TRUE(Eventually([&] { return StateOf(link, kOnDemandId) == CV_STATE_READ; }));
    int steps = 0;
    for (; steps < 4 && !read; ++steps) {
        ASSERT_TRUE(link.Items().WriteWord(kCyclicId, static_cast<int16_t>(steps), 0));
        link.ExchangeStep();
        Eventually([&] { return read.load(); }, 200);
    }
    EXPECT_TRUE(read.load()) << "the read waited behind " << steps << " steps of writes";
    link.Items().ClearItems();  // ends the wait if it still runs
    reader.join();
}

}  // namespace
}  // namespace corvane::testing
