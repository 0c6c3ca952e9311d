// The exchange step driven by hand (no link threads) against the simulator,
// so that the order of requests is decided by steps, not by timing.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "iso/IsoTcpServer.h"
#include "link/PlexaExchange.h"
#include "s7/S7Constants.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

constexpr uint32_t kCyclicId = 1;
constexpr uint32_t kOnDemandId = 2;
constexpr uint32_t kWaitMs = 10000;

// A link to the simulator with its items, connected and read once by steps.
void OpenByHand(TPlexaExchange& link, const plcsim::TIsoTcpServer& sim) {
    const std::string host = "127.0.0.1:" + std::to_string(sim.Port());
    link.SetConnParamTCP(host.c_str(), 2000, false);
    link.SetLinkParam(CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 1, 10, "");
    link.Items().RebuildIndex();
    for (int step = 0; step < 5; ++step) link.ExchangeStep();  // connects, reads all
}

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
TEST(ExchangeByHandTest, StreamOfWritesDoesNotHoldAWaitingReadBack) {
    plcsim::TSimConfig config;
    config.DataBlocks = {{1, 64}};
    plcsim::TIsoTcpServer sim(config);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    TPlexaExchange link;
    ASSERT_TRUE(link.Items().AddItem(Word(kCyclicId, 0, CV_MODE_CYCLIC)));
    ASSERT_TRUE(link.Items().AddItem(Word(kOnDemandId, 10, CV_MODE_ON_DEMAND)));
    OpenByHand(link, sim);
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

// CloseLink stops a transfer under way: that is the application's doing, not
// a failure of the items it carried, which keep their values and no error.
TEST(ExchangeByHandTest, TransferStoppedByCloseLinkIsNoItemFailure) {
    plcsim::TSimConfig config;
    config.DataBlocks = {{1, 64}};
    plcsim::TIsoTcpServer sim(config);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.Memory().SetBytes(plcsim::kAreaDataBlock, 1, 0, {0x12, 0x34});
    TPlexaExchange link;
    TItemDefinition cyclic = Word(kCyclicId, 0, CV_MODE_CYCLIC);
    cyclic.RefreshMs = 0;
    ASSERT_TRUE(link.Items().AddItem(cyclic));
    OpenByHand(link, sim);
    ASSERT_EQ(CV_STATE_DONE, StateOf(link, kCyclicId));

    sim.Faults().SetReplyFault(plcsim::TReplyFault::Stall(3000));
    const size_t before = sim.Requests().Count();
    ASSERT_TRUE(link.Items().SetStatus(kCyclicId, CV_STATE_READ));
    std::thread step([&] { link.ExchangeStep(); });
    EXPECT_TRUE(Eventually([&] { return sim.Requests().Count() > before; }));
    link.CloseLink();
    step.join();

    int32_t code = -1;
    ASSERT_TRUE(link.Items().GetErrorCode(kCyclicId, code));
    EXPECT_EQ(0, code);
    int16_t value = 0;
    EXPECT_TRUE(link.Items().ReadWord(kCyclicId, value, 0));
    EXPECT_EQ(0x1234, static_cast<uint16_t>(value));
    sim.Faults().Clear();
}

}  // namespace
}  // namespace corvane::testing
