// An open link whose exchange thread has nothing due sleeps: it does not wake
// while connected without items, nor while its items' refresh times run, and
// its journal pump wakes only for journal entries. Counted in thread passes,
// not in time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "iso/IsoTcpServer.h"
#include "link/PlexaExchange.h"
#include "s7/PlexaBase.h"
#include "s7/S7Constants.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

constexpr int kQuietMs = 300;
constexpr int kSettleMs = 50;
constexpr uint16_t kNoRefreshMs = 60000;

class LinkIdleTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 1024}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        const std::string host = "127.0.0.1:" + std::to_string(Sim->Port());
        Link = std::make_unique<TPlexaExchange>();
        Link->SetConnParamTCP(host.c_str(), 500, UseWatchDog());
        Link->SetLinkParam(CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
    }

    void TearDown() override {
        Link.reset();
        Sim->Stop();
    }

    bool UseWatchDog() const { return GetParam(); }

    // Opens the link and waits until its first step has found nothing to do.
    bool OpenAndSettle() {
        Link->OpenLink();
        return Eventually([&] { return Link->IsOnLine(); });
    }

    bool Register(uint32_t id, int start, uint16_t refreshMs, uint8_t scanClass = 0,
                  int16_t page = 0) {
        TItemDefinition item;
        item.Id = id;
        item.Area = CV_AREA_DB;
        item.DbNumber = 1;
        item.Start = start;
        item.Type = CV_TYPE_WORD;
        item.Mode = CV_MODE_CYCLIC;
        item.RefreshMs = refreshMs;
        item.ScanClass = scanClass;
        item.Page = page;
        return Link->Items().AddItem(item);
    }

    bool WaitDone(uint32_t id) {
        int32_t state = 0;
        return Eventually(
            [&] { return Link->Items().GetStatus(id, state) && state == CV_STATE_DONE; });
    }

    // Read requests logged by the simulator; of one byte address only when at >= 0.
    size_t ReadRequests(int at = -1) const {
        size_t reads = 0;
        for (const plcsim::TLoggedRequest& request : Sim->Requests().Requests()) {
            if (request.Function != plcsim::kFuncReadVar) continue;
            for (const plcsim::TLoggedItem& item : request.Items) {
                if (at < 0 || static_cast<int>(item.Start / 8) == at) {
                    ++reads;
                    break;
                }
            }
        }
        return reads;
    }

    // Waits until both worker threads have begun and neither has passed for
    // kSettleMs (the passes that follow a transfer or a connection are over;
    // a thread that polls never gets there).
    bool Settled() {
        return Eventually([&] {
            const uint64_t exchange = Link->ExchangePassCount();
            const uint64_t pump = Link->PumpPassCount();
            if (exchange == 0 || pump == 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
            return Link->ExchangePassCount() == exchange && Link->PumpPassCount() == pump;
        });
    }

    // Exchange thread passes while nothing happens for kQuietMs, once settled.
    uint64_t ExchangePassesWhileQuiet() {
        if (!Settled()) return UINT64_MAX;
        const uint64_t before = Link->ExchangePassCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
        return Link->ExchangePassCount() - before;
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
    std::unique_ptr<TPlexaExchange> Link;
};

// A link that polled would pass every scan interval (10 ms): about 30 times.
TEST_P(LinkIdleTest, ConnectedLinkWithoutItemsDoesNotWake) {
    ASSERT_TRUE(OpenAndSettle());
    ASSERT_TRUE(Settled());
    const uint64_t pumpBefore = Link->PumpPassCount();
    EXPECT_LE(ExchangePassesWhileQuiet(), 1u);
    TLogEntry entry{};
    std::string journal;
    while (Link->Journal().ReadNext(1, entry)) journal += std::string(entry.Text) + "; ";
    EXPECT_EQ(pumpBefore, Link->PumpPassCount()) << journal;
    EXPECT_TRUE(Link->IsConnected()) << journal;
}

TEST_P(LinkIdleTest, ItemsNotYetDueLetTheThreadSleep) {
    ASSERT_TRUE(Register(1, 0, kNoRefreshMs));
    ASSERT_TRUE(Register(2, 2, kNoRefreshMs));
    ASSERT_TRUE(OpenAndSettle());
    ASSERT_TRUE(WaitDone(1));
    ASSERT_TRUE(WaitDone(2));
    EXPECT_LE(ExchangePassesWhileQuiet(), 1u);
    EXPECT_EQ(1u, ReadRequests());
}

// Each refresh wakes the thread once, reads, and looks for more: a handful of
// passes per read, where polling every 10 ms would take about ten.
TEST_P(LinkIdleTest, RefreshedItemCostsAFewPassesPerRead) {
    ASSERT_TRUE(Register(1, 0, 100));
    ASSERT_TRUE(OpenAndSettle());
    ASSERT_TRUE(WaitDone(1));
    const size_t readsBefore = ReadRequests();
    const uint64_t passesBefore = Link->ExchangePassCount();
    ASSERT_TRUE(Eventually([&] { return ReadRequests() >= readsBefore + 5; }));
    const uint64_t passes = Link->ExchangePassCount() - passesBefore;
    const uint64_t reads = ReadRequests() - readsBefore;
    EXPECT_LE(passes, 4 * reads + 4) << passes << " passes for " << reads << " reads";
}

// Each of these changes makes work for a sleeping thread and must wake it.
TEST_P(LinkIdleTest, ItemAddedToASleepingLinkIsRead) {
    ASSERT_TRUE(OpenAndSettle());
    ASSERT_TRUE(Register(1, 8, kNoRefreshMs));
    EXPECT_TRUE(Eventually([&] { return ReadRequests(8) == 1; }));
}

TEST_P(LinkIdleTest, PageSelectedOnASleepingLinkIsRead) {
    Link->SetCurrentPage(2);
    ASSERT_TRUE(Register(1, 8, kNoRefreshMs, 0, 3));
    ASSERT_TRUE(OpenAndSettle());
    EXPECT_LE(ExchangePassesWhileQuiet(), 1u);
    EXPECT_EQ(0u, ReadRequests(8));
    Link->SetCurrentPage(3);
    EXPECT_TRUE(Eventually([&] { return ReadRequests(8) == 1; }));
}

// The thread sleeps until the first item is ripe, whatever class the rotation
// stands at; from then on it scans each interval until the rotation reaches
// the ripe item's class.
TEST_P(LinkIdleTest, SlowItemsOfTwoClassesAreBothRefreshed) {
    ASSERT_TRUE(Register(1, 0, 100, 0));
    ASSERT_TRUE(Register(2, 8, 100, 1));
    ASSERT_TRUE(OpenAndSettle());
    EXPECT_TRUE(Eventually([&] { return ReadRequests(0) >= 4 && ReadRequests(8) >= 4; }));
}

TEST_P(LinkIdleTest, PumpWakesForDriverJournalEntries) {
    ASSERT_TRUE(OpenAndSettle());
    TLogReport* driverJournal = Link->CurrentDriver().Log;
    ASSERT_NE(nullptr, driverJournal);
    const uint64_t before = Link->PumpPassCount();
    driverJournal->Add("probe", 1);
    TLogEntry entry{};
    EXPECT_TRUE(Eventually([&] {
        while (Link->Journal().ReadNext(1, entry)) {
            if (std::strcmp(entry.Text, "probe") == 0) return true;
        }
        return false;
    }));
    EXPECT_GE(Link->PumpPassCount(), before + 1);
}

// Nothing in the exchange thread notices a lost connection while it sleeps;
// the direct request that lost it wakes the thread, which reconnects after
// TimeoutMs + RetryDelayMs.
TEST_P(LinkIdleTest, ConnectionLostByADirectRequestIsRestored) {
    ASSERT_TRUE(OpenAndSettle());
    ASSERT_GT(Sim->DropClients(plcsim::TDropKind::Abortive), 0u);
    uint8_t byte = 0;
    ASSERT_TRUE(Eventually([&] {
        Link->ReadBytes(CV_AREA_DB, 1, 0, 1, &byte);
        return !Link->IsConnected();
    }));
    EXPECT_TRUE(Eventually([&] { return Link->IsConnected(); }, 8000));
}

INSTANTIATE_TEST_SUITE_P(WatchDog, LinkIdleTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("On") : std::string("Off");
                         });

}  // namespace
}  // namespace corvane::testing
