// Links of kind 4 (MPI) and 5 (PPI) through the simulator's IBH Link gateway,
// driven through the exports: connection, cyclic items, reconnection,
// CloseLink during a transfer and a gateway that misbehaves. Every case runs
// over both kinds; writes and direct requests run in LinkEveryTransportTest.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LinkSimFixture.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<uint8_t>;
using plcsim::TIbhPacketFault;
using plcsim::TReplyFault;

// Per-attempt time-out used by the tests that call ConfigureIbh(kTimeoutMs, ...); 300 ms keeps the
// failure cases short.
constexpr int kTimeoutMs = 300;
constexpr int kRetries = 1;
// Longest time a failing direct read should take: one attempt plus kRetries retries, each up to
// kTimeoutMs, so (1 + 1) * 300 = 600 ms.
constexpr int kBoundMs = (kRetries + 1) * kTimeoutMs;
constexpr int kMarginMs = 1500;  // the link's own connection attempt, a slow machine, or wine

// One test parameter: the link kind and CPU type passed to SetLinkParam, and the CPU family the
// simulator pretends to be, which must match. Name becomes the suffix of the test name.
struct TKind {
    const char* Name;
    int LinkKind;
    int CpuType;
    plcsim::TCpuFamily Cpu;
};

// Every LinkIbhTest case runs once per row; LinkIbhMpiTest takes only the first row.
const TKind kKinds[] = {
    {"Mpi", CV_LINK_IBH_MPI, CV_CPU_S7_300, plcsim::TCpuFamily::S7300},
    {"Ppi", CV_LINK_IBH_PPI, CV_CPU_S7_200, plcsim::TCpuFamily::S7200},
};

class LinkIbhTest : public LinkSimTest, public ::testing::WithParamInterface<TKind> {
  protected:
    // DB1 holds 1024 bytes and DB10 holds 100 bytes. LinkCount(1) makes one link, index 0, which
    // every call below addresses. ConfigureIbh(1000, 2) is only the default; most cases call it
    // again with shorter values before OpenLink.
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 1024}, {10, 100}};
        config.Cpu = GetParam().Cpu;
        config.IbhGateway = true;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        ASSERT_EQ(1, LinkCount(1));
        ConfigureIbh(1000, 2);
    }

    void ConfigureIbh(int timeoutMs, int retries) {
        // The host uses the gateway's port, not the ISO-on-TCP port, so a correct link sends
        // nothing to Sim->Requests(); the first case checks this.
        const std::string host = "127.0.0.1:" + std::to_string(Sim->IbhPort());
        SetConnParamTCP(0, host.c_str(), timeoutMs, 0);
        SetLinkParam(0, GetParam().LinkKind, 2, 2, 0, 0, 2, GetParam().CpuType, retries, 10, "");
    }

    // A gateway that went away comes back on the ports it had, with fresh memory.
    bool RestartGatewayOnSamePorts() {
        // The link keeps the host and port it was given, so the new server must listen on the same
        // ports. It starts with the configured memory and empty request logs, so counts taken
        // afterwards see only traffic after the restart.
        plcsim::TSimConfig config = Sim->Configuration();
        config.Port = Sim->Port();
        config.IbhPort = Sim->IbhPort();
        Sim->Stop();
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        return Sim->Start();
    }

    // Write or read spans the gateway logged for one DB, in bytes. Start is a bit address, so a
    // word at DB1 byte 20 is logged as Start 160 and comes out as {20, 2}.
    std::vector<TSpan> GatewaySpans(uint8_t function, int db) const {
        std::vector<TSpan> spans;
        for (const plcsim::TLoggedRequest& request : Sim->IbhRequests().Requests()) {
            if (request.Function != function) continue;
            for (const plcsim::TLoggedItem& item : request.Items)
                if (item.DbNumber == db) spans.push_back({item.Start / 8, item.Length});
        }
        return spans;
    }

    // Acknowledgements the link sent: on MPI of data replies (function 0xB0 in a
    // plain frame), on PPI of bus acknowledgement requests (13 bytes, length 5).
    size_t StationAcknowledgements() const {
        // Counts only packets sent by the link that are at least 13 bytes long. Bytes 8 and 9 both
        // equal to 0xFF mark a PPI frame, and each kind counts only its own frame shape.
        size_t count = 0;
        for (const plcsim::TIbhLoggedPacket& packet : Sim->IbhPackets().Packets()) {
            const std::vector<uint8_t>& p = packet.Bytes;
            if (!packet.FromClient || p.size() < 13) continue;
            const bool ppi = p[8] == 0xFF && p[9] == 0xFF;
            if (GetParam().LinkKind == CV_LINK_IBH_PPI)
                count += ppi && p.size() == 13 && p[2] == 5 ? 1 : 0;
            else
                count += !ppi && p.size() == 16 && p[6] == 0x82 && p[13] == 0xB0 ? 1 : 0;
        }
        return count;
    }

    // One setup per established connection through the gateway: 1 after a single connect, 2 after
    // one reconnection.
    size_t GatewaySetups() const {
        size_t count = 0;
        for (const plcsim::TLoggedRequest& request : Sim->IbhRequests().Requests())
            count += request.Function == plcsim::kFuncSetupComm ? 1 : 0;
        return count;
    }
};

TEST_P(LinkIbhTest, CyclicItemsOfSeveralTypesComeThroughTheGateway) {
    // Layout from byte 0: word 0x1234; dword 0x80000001 at 2; real 0xC1200000 (IEEE-754 -10.0) at
    // 6; byte 0x08 at 10, so bit 3 is 1; 0xAB at 11; an S7 string at 12 with maximum length 4,
    // current length 2, text "ok".
    Sim->Memory().SetBytes(
        kSimDbArea, 1, 0,
        {0x12, 0x34, 0x80, 0x00, 0x00, 0x01, 0xC1, 0x20, 0x00, 0x00, 0x08, 0xAB, 4, 2, 'o', 'k'});
    ASSERT_TRUE(Register(0, Item(1).At(1, 0).Typed(CV_TYPE_WORD)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 2).Typed(CV_TYPE_DWORD)));
    ASSERT_TRUE(Register(0, Item(3).At(1, 6).Typed(CV_TYPE_REAL)));
    ASSERT_TRUE(Register(0, Item(4).At(1, 10).AtBit(3).Typed(CV_TYPE_BIT)));
    ASSERT_TRUE(Register(0, Item(5).At(1, 11).Typed(CV_TYPE_BYTE)));
    ASSERT_TRUE(Register(0, Item(6).At(1, 12).Typed(CV_TYPE_STRING, 4)));
    ASSERT_EQ(1, OpenLink(0));
    for (uint32_t id = 1; id <= 6; ++id) ASSERT_TRUE(WaitUpdated(id)) << id;

    int16_t word = 0;
    int32_t dword = 0;
    float real = 0;
    uint8_t bit = 0;
    uint8_t byte = 0;
    char text[8] = {};
    EXPECT_EQ(1u, ReadWord(1, &word));
    EXPECT_EQ(0x1234, word);
    EXPECT_EQ(1u, ReadDWord(2, &dword));
    EXPECT_EQ(static_cast<int32_t>(0x80000001u), dword);
    EXPECT_EQ(1u, ReadReal(3, &real));
    EXPECT_EQ(-10.0f, real);
    EXPECT_EQ(1u, ReadBool(4, &bit));
    EXPECT_EQ(1, bit);
    EXPECT_EQ(1u, ReadByte(5, &byte));
    EXPECT_EQ(0xAB, byte);
    EXPECT_EQ(1u, ReadString(6, text));
    EXPECT_EQ("ok", std::string(text));

    // A value changed in the PLC reaches the item at a later scan.
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, {0x43, 0x21});
    // The new value appears only after a later scan, so poll rather than read once.
    EXPECT_TRUE(Eventually([&] { return ReadWord(1, &word) == 1 && word == 0x4321; }));

    // Everything went through the gateway, nothing to the ISO-on-TCP port.
    EXPECT_EQ(0u, Sim->Requests().Count());
    EXPECT_EQ(1u, GatewaySetups());
    EXPECT_GT(StationAcknowledgements(), 0u) << "the station acknowledges the gateway's frames";
    EXPECT_EQ(1, LinkOpened(0));
    EXPECT_EQ(1u, IsOnLine(0));
}

// Item 2 never refreshes, so the gateway log's only write to DB1 must be the queued one. The span
// check then proves it was sent exactly once, not resent after reconnecting.
TEST_P(LinkIbhTest, QueuedWriteLandsOnceAfterAReset) {
    ConfigureIbh(kTimeoutMs, 2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 20).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(2));
    // The gateway drops the connection at once; the write below is made while the link is offline.
    Sim->IbhFaults().ResetAfter(0);
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 0; }));
    EXPECT_EQ(1u, WriteWord(2, 0x4321));

    ASSERT_TRUE(Eventually(
        [&] {
            return SimBytes(1, 20, 2) == TBytes{0x43, 0x21};
        },
        kReconnectWaitMs));
    EXPECT_TRUE(WaitState(2, CV_STATE_DONE));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1; }));
    EXPECT_EQ((std::vector<TSpan>{{20, 2}}), GatewaySpans(plcsim::kFuncWriteVar, 1));
    EXPECT_EQ(2u, GatewaySetups());
}

// After the restart the gateway's log is new, so the single span shows the write landed once on
// the restarted gateway.
TEST_P(LinkIbhTest, QueuedWriteLandsOnceAfterTheGatewayRestarts) {
    ConfigureIbh(kTimeoutMs, 2);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_TRUE(Register(0, Item(2).At(1, 20).Refresh(kNoRefresh)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(2));
    Sim->Stop();
    ASSERT_TRUE(Eventually([] { return IsOnLine(0) == 0; }));
    EXPECT_EQ(1u, WriteWord(2, 0x1357));
    ASSERT_TRUE(RestartGatewayOnSamePorts()) << Sim->LastError();

    ASSERT_TRUE(Eventually(
        [&] {
            return SimBytes(1, 20, 2) == TBytes{0x13, 0x57};
        },
        kReconnectWaitMs));
    EXPECT_TRUE(WaitState(2, CV_STATE_DONE));
    EXPECT_TRUE(Eventually([] { return IsOnLine(0) == 1 && IsConnected(0) == 1; }));
    EXPECT_EQ((std::vector<TSpan>{{20, 2}}), GatewaySpans(plcsim::kFuncWriteVar, 1));
}

TEST_P(LinkIbhTest, CloseLinkStopsATransferTheGatewayHoldsBack) {
    // A 4000 ms time-out with no retries and a 6000 ms stall: returning in under 3000 ms shows
    // CloseLink does not wait for the read to end.
    ConfigureIbh(4000, 0);
    ASSERT_TRUE(Register(0, Item(1).At(1, 0)));
    ASSERT_EQ(1, OpenLink(0));
    ASSERT_TRUE(WaitUpdated(1));
    Sim->IbhFaults().SetReplyFault(TReplyFault::Stall(6000)
                                       .Times(TReplyFault::kUntilCleared)
                                       .OnlyFunction(plcsim::kFuncReadVar));
    Sim->IbhRequests().Clear();
    ASSERT_TRUE(Sim->IbhRequests().WaitForCount(1, 2000));  // the read is under way

    const auto start = TClock::now();
    EXPECT_EQ(1, CloseLink(0));
    EXPECT_LT(MsSince(start), 3000);
    EXPECT_EQ(0, LinkOpened(0));
    EXPECT_EQ(0u, IsConnected(0));
    uint8_t byte = 0;
    // Once closed, a direct request has no exchange to run on and fails with CV_ERR_NO_EXCHANGE.
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
}

// A gateway that misbehaves at one direct read of a connected link.
struct TFaultRow {
    const char* Name;
    // Rows using Times(kUntilCleared) keep faulting through the retry; the others fault once, so
    // the retry or a longer wait succeeds.
    TReplyFault Reply;  // on read replies
    TIbhPacketFault Packet = TIbhPacketFault::None;
    // Expected ReadBytes result. 0x8104 joins the header error's class 0x81 and code 0x04, and 10
    // is the item return code 0x0A.
    int Result = 0;
};

std::vector<TFaultRow> FaultRows() {
    // Default-constructed, so it injects no reply fault; those rows fault only at the packet
    // level.
    const TReplyFault none;
    return {
        {"split packet", TReplyFault::Split(3, 30).Times(TReplyFault::kUntilCleared), {}, 0},
        {"late reply within the time-out", TReplyFault::Stall(kTimeoutMs / 3), {}, 0},
        {"silence", TReplyFault::Stall(5000).Times(TReplyFault::kUntilCleared), {}, 1005},
        {"acknowledgement only", none, TIbhPacketFault::AcknowledgeOnly, 1005},
        {"garbage flags", none, TIbhPacketFault::GarbageFlags, 1005},
        {"length byte past the end", none, TIbhPacketFault::LengthPastEnd, 1004},
        {"noise", TReplyFault::Garbage(40).Times(TReplyFault::kUntilCleared), {}, 1004},
        {"reply to the request before",
         TReplyFault::WrongReference(-1).Times(TReplyFault::kUntilCleared),
         {},
         1005},
        {"header error",
         TReplyFault::HeaderError(0x81, 0x04).Times(TReplyFault::kUntilCleared),
         {},
         0x8104},
        {"item return code",
         TReplyFault::ItemReturnCode(0x0A).Times(TReplyFault::kUntilCleared),
         {},
         10},
    };
}

TEST_P(LinkIbhTest, EachFaultEndsInItsCodeWithinTheTimeOut) {
    TBytes pattern(64);
    // Bytes that change from one address to the next, so a read taken from the wrong offset shows
    // up. Byte 8, for example, is 8 * 37 + 11 = 307, stored as 51.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    Sim->Memory().SetBytes(kSimDbArea, 1, 0, pattern);
    for (const TFaultRow& row : FaultRows()) {
        SCOPED_TRACE(row.Name);
        // Drops and recreates the link for each row, so a failure in one row cannot affect the
        // next.
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        ConfigureIbh(kTimeoutMs, kRetries);
        OpenConnected();
        TReplyFault reply = row.Reply;
        Sim->IbhFaults().SetReplyFault(reply.OnlyFunction(plcsim::kFuncReadVar));
        // A packet fault lasts until cleared; None is set with a count of 0.
        Sim->GatewayFaults().SetPacketFault(row.Packet, TIbhPacketFault::None == row.Packet
                                                            ? 0
                                                            : plcsim::TIbhFaults::kUntilCleared);
        // Reads 6 bytes into a buffer of 8. The two tail bytes must stay kUntouched, which proves
        // nothing is written past the request; after a failure all eight must stay kUntouched.
        TBytes bytes(8, kUntouched);
        const auto start = TClock::now();
        const int32_t result = ReadBytes(0, CV_AREA_DB, 1, 8, 6, bytes.data());
        const int64_t took = MsSince(start);
        EXPECT_EQ(row.Result, result);
        // 600 ms of attempts plus 1500 ms margin: 2100 ms.
        EXPECT_LT(took, kBoundMs + kMarginMs);
        TBytes expected =
            result == 0 ? TBytes(pattern.begin() + 8, pattern.begin() + 14) : TBytes(6, kUntouched);
        expected.resize(8, kUntouched);
        EXPECT_EQ(expected, bytes) << "only the PLC's bytes at the address asked for";
        Sim->IbhFaults().Clear();
        Sim->GatewayFaults().Clear();
        // The link recovers once the gateway behaves.
        EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 8, 6, bytes.data()));
    }
}

TEST_P(LinkIbhTest, GatewayThatNeverAnswersFailsTheConnectionWithoutHanging) {
    // The gateway accepts the TCP connection and then never answers, so the handshake itself must
    // time out.
    Sim->IbhFaults().SetSilentAfter(plcsim::TSilentStep::AfterAccept);
    ConfigureIbh(kTimeoutMs, 0);
    ASSERT_EQ(1, OpenLink(0));
    uint8_t byte = kUntouched;
    const auto start = TClock::now();
    const int32_t result = ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte);
    EXPECT_EQ(CV_ERR_NO_EXCHANGE, result);
    // Bounded by two time-outs plus margin: 2 * 300 + 1500 = 2100 ms.
    EXPECT_LT(MsSince(start), 2 * kTimeoutMs + kMarginMs);
    EXPECT_EQ(kUntouched, byte);
    EXPECT_EQ(0u, IsConnected(0));
}

// The handshake belongs to MPI; PPI talks to the S7-200 at once.
class LinkIbhMpiTest : public LinkIbhTest {};

TEST_P(LinkIbhMpiTest, BusySourceReferencesAreSkipped) {
    // The first three source references the link offers are reported busy. Client packets with
    // 0x97 at byte 6 carry the offered reference at byte 8, so they must run 20, 21, 22 and then
    // 23, which is accepted.
    Sim->GatewayFaults().SetBusySearches(3);
    OpenConnected();
    std::vector<int> searched;
    for (const plcsim::TIbhLoggedPacket& packet : Sim->IbhPackets().Packets())
        if (packet.FromClient && packet.Bytes.size() > 8 && packet.Bytes[6] == 0x97)
            searched.push_back(packet.Bytes[8]);
    EXPECT_EQ((std::vector<int>{20, 21, 22, 23}), searched);
    uint8_t byte = 0;
    EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
}

// A handshake answer that breaks its pattern fails the connection attempt and
// names the gateway (step 1) or the PLC's station (steps 2 and 3); the next
// attempt after the gateway mends connects.
TEST_P(LinkIbhMpiTest, WrongHandshakeAnswerFailsTheConnection) {
    // Expected failure cause for each handshake step, indexed by step - 1.
    const int32_t causes[] = {CV_CAUSE_GATEWAY_REFUSED, CV_CAUSE_STATION_SILENT,
                              CV_CAUSE_STATION_SILENT};
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        Sim->GatewayFaults().SetWrongHandshakeStep(step);
        // Each step gets a fresh link, so its failure record holds only that step's cause.
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        ConfigureIbh(kTimeoutMs, 0);
        ASSERT_EQ(1, OpenLink(0));
        uint8_t byte = kUntouched;
        const auto start = TClock::now();
        EXPECT_EQ(CV_ERR_NO_EXCHANGE, ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte));
        EXPECT_LT(MsSince(start), 2 * kTimeoutMs + kMarginMs);
        EXPECT_EQ(kUntouched, byte);
        EXPECT_EQ(0u, IsConnected(0));
        EXPECT_EQ(0u, GatewaySetups()) << "no S7 request before the handshake succeeds";
        CvFailure failure{};
        // The failure record may be filled after ReadBytes has returned, so poll for it.
        EXPECT_TRUE(Eventually([&] { return GetLinkFailure(0, &failure) == 1; }));
        EXPECT_EQ(causes[step - 1], failure.Cause) << failure.Text;
    }
    Sim->GatewayFaults().Clear();
    uint8_t byte = 0;
    // No new link here: the one left from step 3 must connect on a later attempt once the gateway
    // behaves.
    EXPECT_TRUE(Eventually([&] { return ReadBytes(0, CV_AREA_DB, 1, 0, 1, &byte) == 0; }));
}

// Test names end in the row's Name, giving one Mpi and one Ppi instance per case.
INSTANTIATE_TEST_SUITE_P(Kinds, LinkIbhTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& info) {
                             return std::string(info.param.Name);
                         });
// Only the MPI row, since the handshake cases do not apply to PPI.
INSTANTIATE_TEST_SUITE_P(Kinds, LinkIbhMpiTest, ::testing::Values(kKinds[0]),
                         [](const ::testing::TestParamInfo<TKind>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace corvane::testing
