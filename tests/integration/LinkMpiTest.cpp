// Links of kind 0 through the simulator's MPI PC adapter on a pseudo-terminal,
// driven through the exports: connection, cyclic items, the reconnection after
// a failed request (which repeats the adapter's start-up), and an adapter that
// misbehaves in each of its ways. Writes and direct requests run in
// LinkEveryTransportTest.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LinkSimFixture.h"
#include "line/LineHost.h"
#include "mpi/MpiAdapter.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<uint8_t>;
using plcsim::TMpiAdapter;
using plcsim::TMpiAdapterFault;

// A failed read may wait one time-out for its first attempt and one per retry, so kBoundMs is (2 +
// 1) * 150 = 450 ms; the timing checks allow kMarginMs on top of it.
constexpr int kTimeoutMs = 150;
constexpr int kRetries = 2;
constexpr int kBoundMs = (kRetries + 1) * kTimeoutMs;
constexpr int kMarginMs = 1500;  // the link's own connection attempt, a slow machine
constexpr int kPlcStation = 2;

class LinkMpiTest : public LinkSimTest {
  protected:
    void SetUp() override {
        LinkSimTest::SetUp();
        if (HasFatalFailure()) return;
        // The adapter is built over the simulator's memory and request log and answers for station
        // kPlcStation; without a pseudo-terminal the test is skipped, not failed.
        Adapter = std::make_unique<plcsim::TLineHost>(
            std::make_unique<TMpiAdapter>(Sim->Memory(), Sim->Requests(), 240, kPlcStation));
        if (!Adapter->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Adapter->Error();
        ConfigureMpi(1000, 2);
    }

    void TearDown() override {
        LinkCount(0);  // the port closes before the adapter goes
        if (Adapter) Adapter->Stop();
        LinkSimTest::TearDown();
    }

    // Link 0 goes straight to the pseudo-terminal at 38400 baud, with an empty number and a zero
    // connect time-out, as a direct line rather than a dialled one. Tests that reset the link
    // count call this again to set link 0 up anew.
    void ConfigureMpi(int timeoutMs, int retries) {
        SetConnParamCOM(0, Adapter->DevicePath().c_str(), 38400, timeoutMs, "", 0, 0);
        SetLinkParam(0, CV_LINK_MPI, 2, kPlcStation, 0, 0, 2, CV_CPU_S7_300, retries, 10, "");
    }

    plcsim::TMpiAdapterCounters Counters() {
        plcsim::TMpiAdapterCounters counters;
        // The adapter is reached only through WithDevice, and the cast holds because SetUp built
        // the host around a TMpiAdapter.
        Adapter->WithDevice([&](plcsim::TLineDevice& device) {
            counters = static_cast<TMpiAdapter&>(device).Counters();
        });
        return counters;
    }

    void SetFault(TMpiAdapterFault fault) {
        Adapter->WithDevice([&](plcsim::TLineDevice& device) {
            static_cast<TMpiAdapter&>(device).SetFault(fault);
        });
    }

    std::unique_ptr<plcsim::TLineHost> Adapter;
};

TEST_F(LinkMpiTest, CyclicItemsComeThroughTheAdapter) {
    // Layout: word 0x1210 at byte 0, double word 0x02100003 at byte 2, then a string at byte 6
    // with maximum 4, length 2 and the text "ok".
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x12, 0x10, 0x02, 0x10, 0x00, 0x03, 4, 2, 'o', 'k'});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).Typed(CV_TYPE_WORD)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 2).Typed(CV_TYPE_DWORD)));
    ASSERT_TRUE(Register(0, Item(3).At(1, 6).Typed(CV_TYPE_STRING, 4)));
    ASSERT_EQ(1, OpenLink(0));
    for (uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(WaitUpdated(id)) << id;
    int16_t word = 0;
    int32_t dword = 0;
    char text[8] = {};
    EXPECT_EQ(1u, ReadWord(1, &word));
    EXPECT_EQ(0x1210, word);
    EXPECT_EQ(1u, ReadDWord(2, &dword));
    EXPECT_EQ(0x02100003, dword);
    EXPECT_EQ(1u, ReadString(3, text));
    EXPECT_EQ("ok", std::string(text));

    // Only the first word changes, so the next cyclic read must bring 0x4321 while the other items
    // stay as they are.
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x43, 0x21});
    EXPECT_TRUE(Eventually([&] { return ReadWord(1, &word) == 1 && word == 0x4321; }));
    EXPECT_EQ(1u, IsOnLine(0));
    const plcsim::TMpiAdapterCounters seen = Counters();
    // A single Identifies count shows that the adapter's start-up ran once for the whole test.
    EXPECT_EQ(1, seen.Identifies);
    EXPECT_EQ(0, seen.AckMismatches);
    EXPECT_GT(seen.AcksReceived, 1) << "every reply is acknowledged";
}

// A failed request ends the PLC connection only (the port and the adapter
// stay); on a direct line the reconnection runs the adapter's start-up again.
TEST_F(LinkMpiTest, ReconnectionAfterAFailedRequestRepeatsTheStartUp) {
    ConfigureMpi(kTimeoutMs, kRetries);
    OpenConnected();
    // A corrupted reply fails at once, which leaves the disconnect its time.
    SetFault(TMpiAdapterFault::WrongCheckByte);
    // kUntouched shows whether a failed read left the caller's byte alone.
    uint8_t byte = kUntouched;
    EXPECT_EQ(CV_ERR_SHORT_PACKET, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
    SetFault(TMpiAdapterFault::None);
    EXPECT_TRUE(Eventually([&] { return ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte) == 0; },
                           kReconnectWaitMs));
    const plcsim::TMpiAdapterCounters seen = Counters();
    EXPECT_GE(seen.Disconnects, 1);
    // Identifies of 2 or more proves that the start-up ran again, while BusLeaves of 0 shows the
    // adapter was never taken off the bus.
    EXPECT_GE(seen.Identifies, 2);
    EXPECT_EQ(0, seen.BusLeaves) << "the adapter stays on the bus";
}

struct TFaultRow {
    const char* Name;
    TMpiAdapterFault Fault;
    int Result;
};

TEST_F(LinkMpiTest, EachFaultEndsInItsCodeWithinTheTimeOut) {
    TBytes pattern(16);
    // Each byte is i * 37 + 11, so any shift in the returned range shows up as a mismatch.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, pattern);
    const std::vector<TFaultRow> rows = {
        {"silence", TMpiAdapterFault::Silence, CV_ERR_TIMEOUT},
        {"wrong check byte", TMpiAdapterFault::WrongCheckByte, CV_ERR_SHORT_PACKET},
        {"reply cut in the middle", TMpiAdapterFault::CutReply, CV_ERR_TIMEOUT},
        {"dropped line", TMpiAdapterFault::DroppedLine, CV_ERR_TIMEOUT},
        {"missing DLE is tolerated", TMpiAdapterFault::MissingDle, 0},
    };
    for (const TFaultRow& row : rows) {
        SCOPED_TRACE(row.Name);
        // Setting the count to 0 and back to 1 gives each row a fresh link 0, which is then
        // configured and connected again.
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        ConfigureMpi(kTimeoutMs, kRetries);
        OpenConnected();
        SetFault(row.Fault);
        TBytes bytes(8, kUntouched);
        const auto start = TClock::now();
        // Six bytes are read into an 8-byte buffer. On success the last two bytes must stay
        // kUntouched; on failure all eight must stay kUntouched.
        const int32_t result = ReadBytes(0, CV_AREA_DB, 1, 8, 6, bytes.data());
        EXPECT_EQ(row.Result, result);
        EXPECT_LT(MsSince(start), kBoundMs + kMarginMs);
        TBytes expected =
            result == 0 ? TBytes(pattern.begin() + 8, pattern.begin() + 14) : TBytes(6, kUntouched);
        expected.resize(8, kUntouched);
        EXPECT_EQ(expected, bytes);
        // The fault is cleared and the test waits for a good read, so the next row starts from a
        // working adapter.
        SetFault(TMpiAdapterFault::None);
        EXPECT_TRUE(Eventually([&] { return ReadBytes(0, CV_AREA_DB, 1, 8, 6, bytes.data()) == 0; },
                               kReconnectWaitMs));
    }
}

TEST_F(LinkMpiTest, BrokenConnectReplyKeepsTheLinkOffline) {
    // The fault is set before the link opens, so the very first connection attempt meets it. With
    // 0 retries the read gives up after one try.
    SetFault(TMpiAdapterFault::BrokenConnectReply);
    ConfigureMpi(kTimeoutMs, 0);
    ASSERT_EQ(1, OpenLink(0));
    uint8_t byte = kUntouched;
    const auto start = TClock::now();
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
    EXPECT_LT(MsSince(start), kBoundMs + kMarginMs);
    EXPECT_EQ(kUntouched, byte);
    EXPECT_EQ(0u, IsConnected(0));
    // An empty request log proves that the failed connect never let an S7 request reach the
    // simulator.
    EXPECT_EQ(0u, Sim->Requests().Count()) << "no S7 request without a PLC connection";
}

}  // namespace
}  // namespace corvane::testing
