// A link of kind 0 that dials its MPI adapter: the simulator's Hayes modem on a
// pseudo-terminal with the simulated adapter behind it, driven through the
// exports with the port name "modem:<device>".
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LinkSimFixture.h"
#include "line/LineHost.h"
#include "modem/HayesModem.h"
#include "mpi/MpiAdapter.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;
using plcsim::THayesModem;
using plcsim::TMpiAdapter;
using plcsim::TMpiAdapterFault;

constexpr int kTimeoutMs = 200;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kPlcStation = 2;

class LinkMpiModemTest : public LinkSimTest {
  protected:
    void SetUp() override {
        LinkSimTest::SetUp();
        if (HasFatalFailure()) return;
        Modem = std::make_unique<plcsim::TLineHost>(std::make_unique<THayesModem>(
            std::make_unique<TMpiAdapter>(Sim->Memory(), Sim->Requests(), 240, kPlcStation)));
        Modem->ResetWhenClosed();
        if (!Modem->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Modem->Error();
        const std::string port = "modem:" + Modem->DevicePath();
        SetConnParamCOM(0, port.c_str(), 9600, kTimeoutMs, "5551234", kConnectTimeoutMs, 0);
        SetLinkParam(0, CV_LINK_MPI, 2, kPlcStation, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
    }

    void TearDown() override {
        LinkCount(0);
        if (Modem) Modem->Stop();
        LinkSimTest::TearDown();
    }

    template <typename Fn>
    void WithModem(Fn&& fn) {
        Modem->WithDevice(
            [&](plcsim::TLineDevice& device) { fn(static_cast<THayesModem&>(device)); });
    }

    plcsim::TMpiAdapterCounters Counters() {
        plcsim::TMpiAdapterCounters counters;
        WithModem([&](THayesModem& modem) {
            counters = static_cast<TMpiAdapter*>(modem.Behind())->Counters();
        });
        return counters;
    }

    void SetFault(TMpiAdapterFault fault) {
        WithModem([&](THayesModem& modem) {
            static_cast<TMpiAdapter*>(modem.Behind())->SetFault(fault);
        });
    }

    std::unique_ptr<plcsim::TLineHost> Modem;
};

TEST_F(LinkMpiModemTest, DialsThenReadsAndWritesThroughTheAdapter) {
    Sim->Memory().SetBytes(kSimDbArea, 10, 0, {0xDE, 0x10, 0x02, 0xEF});
    ASSERT_TRUE(Register(0, Item(1).At(10, 0).Typed(CV_TYPE_DWORD)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    int32_t value = 0;
    EXPECT_EQ(1u, ReadDWord(1, &value));
    EXPECT_EQ(static_cast<int32_t>(0xDE1002EFu), value);
    const uint8_t written[] = {0x10, 0x03};
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, 10, 20, 2, written));
    EXPECT_EQ((TBytes{0x10, 0x03}), SimBytes(10, 20, 2));
    bool inCall = false;
    int calls = 0;
    WithModem([&](THayesModem& modem) {
        inCall = modem.InDataMode();
        calls = modem.CallsConnected();
    });
    EXPECT_TRUE(inCall);
    EXPECT_EQ(1, calls);
}

// On a modem the adapter stays online after a PLC-only disconnect: the
// reconnection does not dial again nor repeat the start-up.
TEST_F(LinkMpiModemTest, ReconnectionKeepsTheCallAndTheAdapter) {
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    SetFault(TMpiAdapterFault::WrongCheckByte);
    uint8_t byte = 0;
    EXPECT_EQ(CV_ERR_SHORT_PACKET, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
    SetFault(TMpiAdapterFault::None);
    EXPECT_TRUE(Eventually([&] { return ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte) == 0; },
                           kReconnectWaitMs));
    const plcsim::TMpiAdapterCounters seen = Counters();
    EXPECT_EQ(1, seen.Identifies);
    EXPECT_GE(seen.ConnectRequests, 2);
    int calls = 0;
    WithModem([&](THayesModem& modem) { calls = modem.CallsConnected(); });
    EXPECT_EQ(1, calls);
}

// The far end hangs up: the PLC connection fails, then the adapter start-up,
// and the line is hung up and closed, so that the next attempt dials again.
TEST_F(LinkMpiModemTest, LostCallIsDialledAgain) {
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    WithModem([](THayesModem& modem) { modem.DropCall(); });
    uint8_t byte = 0;
    EXPECT_TRUE(Eventually([&] { return ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte) == 0; },
                           kReconnectWaitMs));
    int calls = 0;
    bool inCall = false;
    WithModem([&](THayesModem& modem) {
        calls = modem.CallsConnected();
        inCall = modem.InDataMode();
    });
    EXPECT_EQ(2, calls);
    EXPECT_TRUE(inCall);
}

TEST_F(LinkMpiModemTest, CloseLinkTakesTheAdapterOffTheBusAndHangsUp) {
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    ASSERT_EQ(1, CloseLink(0));
    EXPECT_EQ(1, Counters().BusLeaves);
    bool inCall = true;
    EXPECT_TRUE(Eventually([&] {
        WithModem([&](THayesModem& modem) { inCall = modem.InCall(); });
        return !inCall;
    }));
}

// CloseLink while the exchange thread waits for a reply that never comes:
// only one thread talks on the port at a time, so the hang-up waits until
// the exchange has stopped (ThreadSanitizer sees two readers otherwise), and
// the call still ends within the read's time-out.
TEST_F(LinkMpiModemTest, CloseLinkDuringAWaitedReplyHangsUpAfterTheExchangeStops) {
    ASSERT_TRUE(Register(0, Item(1).At(10, 0)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    SetFault(TMpiAdapterFault::Silence);
    ASSERT_EQ(1u, SetStatus(1, CV_STATE_READ));
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 2));  // waiting now
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(1, CloseLink(0));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 3 * (kTimeoutMs + kConnectTimeoutMs));
    bool inCall = true;
    EXPECT_TRUE(Eventually([&] {
        WithModem([&](THayesModem& modem) { inCall = modem.InCall(); });
        return !inCall;
    }));
    EXPECT_EQ(0u, LinkOpened(0));
}

}  // namespace
}  // namespace corvane::testing
