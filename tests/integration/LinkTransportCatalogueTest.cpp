// The misbehaving-peer rows that do not depend on ISO-on-TCP framing, over
// the other transports: the IBH Link gateway (MPI and PPI side), the PPI
// slave and the MPI PC adapter on a serial line. One row per behaviour of the
// line (noise, silence, a dropped line, a reply cut short, a wrong check, a
// flipped bit); each meets a direct read, a direct write and the cyclic items
// of a link. For every row and transport: the result code, the time to
// failure within (Retries + 1) x TimeoutMs, recovery once the line behaves,
// and no value handed out that is not the PLC's bytes at the address asked
// for (every byte of DB1 differs from its neighbours).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "SpoilingLine.h"
#include "TestSocket.h"
#include "core/SimFaults.h"
#include "corvane.h"
#include "iso/IsoTcpServer.h"
#include "line/LineHost.h"
#include "mpi/MpiAdapter.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiSlave.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Constants.h"
#include "support/ProcessResources.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<uint8_t>;
using plcsim::TIbhPacketFault;
using plcsim::TPpiFault;
using plcsim::TReplyFault;
using TSpoil = TSpoilingLine::TSpoil;

constexpr int kTimeoutMs = 200;
constexpr int kRetries = 1;
constexpr int kBoundMs = (kRetries + 1) * kTimeoutMs;
constexpr int kMarginMs = kSanitized ? 1500 : 600;  // a slow machine, or a sanitizer
// A link whose line came back answers at once; the bound only keeps a
// broken recovery from hanging the test.
constexpr int kRecoverMs = 4000;
constexpr int kOk = 0;
constexpr int kUntilCleared = TReplyFault::kUntilCleared;
constexpr int kDb = 1;  // V memory on the S7-200
constexpr int kPlcStation = 2;
constexpr uint8_t kUntouched = 0xEE;

// DB1 byte i: no two bytes within 256 of each other are equal.
uint8_t PatternAt(size_t i) {
    return static_cast<uint8_t>(i * 37 + 11 + (i >> 8) * 101);
}

enum class TTransport { IbhMpi, IbhPpi, Ppi, Mpi };
constexpr TTransport kTransports[] = {TTransport::IbhMpi, TTransport::IbhPpi, TTransport::Ppi,
                                      TTransport::Mpi};
constexpr size_t kTransportCount = std::size(kTransports);

// The sanitizer trees leave out the gateway's PPI side: the gateway's stream
// is the MPI side's, and its cells only wait out the same time-outs again.
std::vector<TTransport> TransportsRun() {
    std::vector<TTransport> run;
    for (const TTransport transport : kTransports)
        if (!kSanitized || transport != TTransport::IbhPpi) run.push_back(transport);
    return run;
}

const char* NameOf(TTransport transport) {
    switch (transport) {
        case TTransport::IbhMpi:
            return "IbhMpi";
        case TTransport::IbhPpi:
            return "IbhPpi";
        case TTransport::Ppi:
            return "Ppi";
        case TTransport::Mpi:
            return "Mpi";
    }
    return "?";
}

bool OverIbh(TTransport transport) {
    return transport == TTransport::IbhMpi || transport == TTransport::IbhPpi;
}

// What goes wrong on the line; Arm() says how each transport's peer plays it.
enum class TLineFault { Noise, Silence, DroppedLine, CutShort, WrongCheck, FlippedBit };

struct TRow {
    const char* Name;  // a test name: letters only
    TLineFault Fault;
    // The result of the direct requests and the error code of the cyclic
    // items, by transport in the order of kTransports.
    int Codes[kTransportCount];
};

// Codes: 1004 a frame out of step, cut short or failing its check, 1005
// nothing (whole) in time, 1008 a PPI frame failing its checksum.
const TRow kRows[] = {
    // IBH: noise in place of the reply; serial: a burst of noise before each
    // frame, which PPI passes over as it looks for a frame start and MPI takes
    // into the block, whose check then fails.
    {"Noise", TLineFault::Noise, {1004, 1004, kOk, 1004}},
    {"Silence", TLineFault::Silence, {1005, 1005, 1005, 1005}},
    // IBH: the gateway closes at the request and refuses connections until it
    // is back; serial: the line carries nothing until restored.
    {"DroppedLine", TLineFault::DroppedLine, {1005, 1005, 1005, 1005}},
    // IBH: the gateway's connection is reset in the middle of a reply (a
    // stream cannot lose bytes and go on); serial: the frame stops in the middle.
    {"CutShort", TLineFault::CutShort, {1004, 1004, 1005, 1005}},
    // IBH has no check: its length byte is wrong instead.
    {"WrongCheck", TLineFault::WrongCheck, {1004, 1004, 1008, 1004}},
    // IBH: the header's flag bytes are spoilt (a flip in the S7 data of a
    // stream has no check to find it); serial: one bit of each frame.
    {"FlippedBit", TLineFault::FlippedBit, {1005, 1005, 1008, 1004}},
};

// Failure messages name the row, not its bytes.
void PrintTo(const TRow& row, std::ostream* out) {
    *out << row.Name;
}
void PrintTo(TTransport transport, std::ostream* out) {
    *out << NameOf(transport);
}

using TParam = std::tuple<TRow, TTransport>;

class LinkTransportCatalogueTest : public ::testing::TestWithParam<TParam> {
  protected:
    const TRow& Row() const { return std::get<0>(GetParam()); }
    TTransport Transport() const { return std::get<1>(GetParam()); }
    size_t Column() const {
        size_t i = 0;
        while (i + 1 < kTransportCount && kTransports[i] != Transport()) ++i;
        return i;
    }
    int Expected() const { return Row().Codes[Column()]; }

    void SetUp() override {
        if (OverIbh(Transport())) {
            StartGateway();
        } else {
            StartLine();
        }
        if (HasFatalFailure() || IsSkipped()) return;
        TBytes pattern(1024);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = PatternAt(i);
        Memory().SetBytes(plcsim::kAreaDataBlock, kDb, 0, pattern);
    }

    void TearDown() override {
        LinkCount(0);  // the port or socket closes before the peer goes
        if (Host) Host->Stop();
        if (Sim) Sim->Stop();
    }

    void StartGateway() {
        plcsim::TSimConfig config;
        config.DataBlocks = {{kDb, 1024}};
        config.Cpu = Transport() == TTransport::IbhPpi ? plcsim::TCpuFamily::S7200
                                                       : plcsim::TCpuFamily::S7300;
        config.IbhGateway = true;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    void StartLine() {
        ASSERT_TRUE(OwnMemory.DefineDb(kDb, 1024));
        std::unique_ptr<plcsim::TLineDevice> device;
        if (Transport() == TTransport::Ppi) {
            device = std::make_unique<plcsim::TPpiSlave>(
                plcsim::TPpiContext{OwnMemory, OwnRequests, OwnFaults, PpiFaults});
        } else {
            device =
                std::make_unique<plcsim::TMpiAdapter>(OwnMemory, OwnRequests, 240, kPlcStation);
        }
        Host =
            std::make_unique<plcsim::TLineHost>(std::make_unique<TSpoilingLine>(std::move(device)));
        if (!Host->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Host->Error();
    }

    plcsim::TPlcMemory& Memory() { return Sim ? Sim->Memory() : OwnMemory; }
    plcsim::TRequestLog& Requests() { return Sim ? Sim->IbhRequests() : OwnRequests; }

    // A fresh link 0: no retry delay, no item, nothing queued from the service before.
    void FreshLink() {
        LinkCount(0);
        ASSERT_EQ(1, LinkCount(1));
        switch (Transport()) {
            case TTransport::IbhMpi:
            case TTransport::IbhPpi: {
                const bool ppi = Transport() == TTransport::IbhPpi;
                const std::string host = "127.0.0.1:" + std::to_string(Sim->IbhPort());
                SetConnParamTCP(0, host.c_str(), kTimeoutMs, 0);
                SetLinkParam(0, ppi ? CV_LINK_IBH_PPI : CV_LINK_IBH_MPI, 2, kPlcStation, 0, 0, 2,
                             ppi ? CV_CPU_S7_200 : CV_CPU_S7_300, kRetries, 10, "");
                break;
            }
            case TTransport::Ppi:
                SetConnParamCOM(0, Host->DevicePath().c_str(), 9600, kTimeoutMs, "", 60000, 0);
                SetLinkParam(0, CV_LINK_PPI, 2, kPlcStation, 0, 0, 2, CV_CPU_S7_200, kRetries, 10,
                             "");
                break;
            case TTransport::Mpi:
                SetConnParamCOM(0, Host->DevicePath().c_str(), 38400, kTimeoutMs, "", 0, 0);
                SetLinkParam(0, CV_LINK_MPI, 2, kPlcStation, 0, 0, 2, CV_CPU_S7_300, kRetries, 10,
                             "");
                break;
        }
    }

    void OpenConnected() {
        ASSERT_EQ(1, OpenLink(0));
        ASSERT_TRUE(Eventually([] { return IsConnected(0) == 1; }));
    }

    void WithLine(const std::function<void(TSpoilingLine&)>& fn) {
        Host->WithDevice(
            [&](plcsim::TLineDevice& device) { fn(static_cast<TSpoilingLine&>(device)); });
    }

    void SetAdapterFault(plcsim::TMpiAdapterFault fault) {
        WithLine([&](TSpoilingLine& line) {
            static_cast<plcsim::TMpiAdapter&>(line.Device()).SetFault(fault);
        });
    }

    // The row's fault, until cleared, on every S7 request of the link (a
    // reconnection's setup too), as a poor line spoils whatever it carries.
    void Arm() {
        switch (Transport()) {
            case TTransport::IbhMpi:
            case TTransport::IbhPpi:
                ArmGateway();
                return;
            case TTransport::Ppi:
                ArmPpi();
                return;
            case TTransport::Mpi:
                ArmMpi();
                return;
        }
    }

    void ArmGateway() {
        plcsim::TSimFaults& faults = Sim->IbhFaults();
        plcsim::TIbhFaults& gateway = Sim->GatewayFaults();
        switch (Row().Fault) {
            case TLineFault::Noise:
                faults.SetReplyFault(TReplyFault::Garbage(40).Times(kUntilCleared));
                return;
            case TLineFault::Silence:
                faults.SetReplyFault(TReplyFault::Stall(5000).Times(kUntilCleared));
                return;
            case TLineFault::DroppedLine:
                faults.SetRefuseConnections(true);
                faults.CloseAfter(0);
                return;
            case TLineFault::CutShort:
                faults.SetReplyFault(TReplyFault::ResetMidReply(12).Times(kUntilCleared));
                return;
            case TLineFault::WrongCheck:
                gateway.SetPacketFault(TIbhPacketFault::LengthPastEnd, kUntilCleared);
                return;
            case TLineFault::FlippedBit:
                gateway.SetPacketFault(TIbhPacketFault::GarbageFlags, kUntilCleared);
                return;
        }
    }

    void ArmPpi() {
        switch (Row().Fault) {
            case TLineFault::Noise:
                PpiFaults.SetFault(TPpiFault::GarbageBetween, plcsim::TPpiFaults::kUntilCleared);
                return;
            case TLineFault::Silence:
                PpiFaults.SetFault(TPpiFault::Silent, plcsim::TPpiFaults::kUntilCleared);
                return;
            case TLineFault::DroppedLine:
                PpiFaults.DropLine();
                return;
            case TLineFault::CutShort:
                PpiFaults.SetFault(TPpiFault::CutFrame, plcsim::TPpiFaults::kUntilCleared);
                return;
            case TLineFault::WrongCheck:
                PpiFaults.SetFault(TPpiFault::WrongChecksum, plcsim::TPpiFaults::kUntilCleared);
                return;
            case TLineFault::FlippedBit:
                WithLine([](TSpoilingLine& line) { line.SetSpoil(TSpoil::FlipBit); });
                return;
        }
    }

    void ArmMpi() {
        using plcsim::TMpiAdapterFault;
        switch (Row().Fault) {
            case TLineFault::Noise:
                WithLine([](TSpoilingLine& line) { line.SetSpoil(TSpoil::NoiseFirst); });
                return;
            case TLineFault::Silence:
                SetAdapterFault(TMpiAdapterFault::Silence);
                return;
            case TLineFault::DroppedLine:
                SetAdapterFault(TMpiAdapterFault::DroppedLine);
                return;
            case TLineFault::CutShort:
                SetAdapterFault(TMpiAdapterFault::CutReply);
                return;
            case TLineFault::WrongCheck:
                SetAdapterFault(TMpiAdapterFault::WrongCheckByte);
                return;
            case TLineFault::FlippedBit:
                WithLine([](TSpoilingLine& line) { line.SetSpoil(TSpoil::FlipBit); });
                return;
        }
    }

    void ClearFaults() {
        if (Sim) {
            Sim->IbhFaults().Clear();
            Sim->GatewayFaults().Clear();
            return;
        }
        PpiFaults.Clear();
        WithLine([](TSpoilingLine& line) { line.SetSpoil(TSpoil::None); });
        if (Transport() == TTransport::Mpi) SetAdapterFault(plcsim::TMpiAdapterFault::None);
    }

    TBytes PlcBytes(size_t start, size_t count) {
        TBytes bytes;
        Memory().GetBytes(plcsim::kAreaDataBlock, kDb, start, count, bytes);
        return bytes;
    }

    size_t ReadsLogged() {
        size_t count = 0;
        for (const plcsim::TLoggedRequest& request : Requests().Requests())
            count += request.Function == plcsim::kFuncReadVar ? 1 : 0;
        return count;
    }

    // A direct read at an address of its own: only the PLC's bytes there, or
    // the buffer as it was.
    int32_t Read(int round) {
        const int start = 16 + 24 * (round % 20);
        TBytes bytes(8, kUntouched);
        const int32_t result = ReadBytes(0, CV_AREA_DB, kDb, start, 6, bytes.data());
        TBytes expected = result == kOk ? PlcBytes(start, 6) : TBytes(6, kUntouched);
        expected.resize(8, kUntouched);
        EXPECT_EQ(expected, bytes) << "at " << start;
        return result;
    }

    // A direct write: in the PLC when it succeeded; when it failed, the PLC
    // holds either what it held or what was written, nothing else.
    int32_t Write(int round) {
        const int at = 600 + 4 * (round % 100);
        const TBytes before = PlcBytes(at, 3);
        const TBytes values = {static_cast<uint8_t>(round), 0x5A, 0xC3};
        const int32_t result = WriteBytes(0, CV_AREA_DB, kDb, at, 3, values.data());
        const TBytes after = PlcBytes(at, 3);
        if (result == kOk) {
            EXPECT_EQ(values, after);
        } else {
            EXPECT_TRUE(after == before || after == values) << "at " << at;
        }
        return result;
    }

    void RunDirect(bool write) {
        SCOPED_TRACE(write ? "WriteBytes" : "ReadBytes");
        FreshLink();
        OpenConnected();
        Arm();
        int round = write ? 1 : 0;
        const auto start = TClock::now();
        EXPECT_EQ(Expected(), write ? Write(round) : Read(round));
        const int64_t took = MsSince(start);
        EXPECT_LT(took, kBoundMs + kMarginMs);
        FailMs = std::max(FailMs, took);
        ClearFaults();
        const auto cleared = TClock::now();
        int tries = 0;
        const bool recovered = Eventually(
            [&] {
                round += 2;
                ++tries;
                return (write ? Write(round) : Read(round)) == kOk;
            },
            kRecoverMs);
        RecoveryTries = std::max(RecoveryTries, tries);
        EXPECT_TRUE(recovered) << "the link does not recover once the line behaves";
        RecoveryMs = std::max<int64_t>(RecoveryMs, MsSince(cleared));
    }

    // Items of DB1 read by the exchange thread in merged batches.
    static constexpr int kItemStarts[] = {0, 2, 6, 10, 64, 66};

    // Every item that holds a value holds its own address's bytes.
    void ExpectItemsHoldTheirOwnBytes() {
        for (size_t i = 0; i < std::size(kItemStarts); ++i) {
            int16_t value = 0;
            if (!ReadWord(static_cast<uint32_t>(i + 1), &value)) continue;
            const TBytes plc = PlcBytes(kItemStarts[i], 2);
            EXPECT_EQ(PlcWord(plc.data()), static_cast<uint16_t>(value)) << kItemStarts[i];
        }
    }

    void RunCyclic() {
        SCOPED_TRACE("cyclic");
        FreshLink();
        for (size_t i = 0; i < std::size(kItemStarts); ++i)
            ASSERT_TRUE(Register(0, Item(static_cast<uint32_t>(i + 1)).At(kDb, kItemStarts[i])));
        ASSERT_EQ(1, OpenLink(0));
        for (size_t i = 0; i < std::size(kItemStarts); ++i) {
            uint8_t updated = 0;
            const auto id = static_cast<uint32_t>(i + 1);
            ASSERT_TRUE(Eventually([&] { return GetUpdated(id, &updated) == 1 && updated == 1; }));
        }
        const size_t readsBefore = ReadsLogged();
        Arm();
        const auto armed = TClock::now();
        const int expected = Expected();
        // Until the first item failed, or enough reads went by to be sure none does.
        const bool settled = Eventually(
            [&] {
                ExpectItemsHoldTheirOwnBytes();
                uint16_t errors = 0;
                return (GetErrorCount(1, &errors) && errors > 0) ||
                       (expected == kOk && ReadsLogged() >= readsBefore + 8);
            },
            kBoundMs + kMarginMs + 2000);
        EXPECT_TRUE(settled) << "neither an error nor enough reads";
        if (expected != kOk) {
            // The read under way when the fault came may still have succeeded.
            const int64_t took = MsSince(armed);
            EXPECT_LT(took, kBoundMs + kTimeoutMs + kMarginMs);
            FailMs = std::max(FailMs, took);
        }
        EXPECT_EQ(expected, ErrorCodeOf(1));
        // A link error leaves the item wanted.
        if (expected != kOk) {
            EXPECT_EQ(CV_STATE_READ, StateOf(1));
        }
        ExpectItemsHoldTheirOwnBytes();
        ClearFaults();
        // Once the line behaves, the items follow the PLC again. A direct read
        // reconnects the link at once (the exchange thread's own attempt waits
        // out the retry delay, which the line tests cover).
        const auto cleared = TClock::now();
        int round = 40;
        int tries = 0;
        EXPECT_TRUE(Eventually([&] { return ++tries > 0 && Read(++round) == kOk; }, kRecoverMs));
        RecoveryTries = std::max(RecoveryTries, tries);
        const TBytes fresh = {0xA5, 0x3C};
        Memory().SetBytes(plcsim::kAreaDataBlock, kDb, kItemStarts[0], fresh);
        int16_t value = 0;
        EXPECT_TRUE(Eventually(
            [&] { return ReadWord(1, &value) == 1 && static_cast<uint16_t>(value) == 0xA53C; },
            kRecoverMs))
            << "the items are not read again once the line behaves";
        RecoveryMs = std::max<int64_t>(RecoveryMs, MsSince(cleared));
        CloseLink(0);
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;  // the gateway
    plcsim::TPlcMemory OwnMemory;                // behind a serial line
    plcsim::TRequestLog OwnRequests;
    plcsim::TSimFaults OwnFaults;
    plcsim::TPpiFaults PpiFaults;
    std::unique_ptr<plcsim::TLineHost> Host;
    int64_t FailMs = 0;  // the longest time to failure, for the record
    int64_t RecoveryMs = 0;
    int RecoveryTries = 0;  // requests until the first success after the fault, most of all
};

constexpr int LinkTransportCatalogueTest::kItemStarts[];

TEST_P(LinkTransportCatalogueTest, GivesItsCodeInTimeRecoversAndNoForeignValue) {
    // A reset shows as an orderly end under wine.
    if (OverIbh(Transport()) && Row().Fault == TLineFault::CutShort &&
        !testsupport::PeersSeeResets())
        GTEST_SKIP() << "the peer cannot reset a connection here";
    RunDirect(false);
    RunDirect(true);
    RunCyclic();
    RecordProperty("FailMs", static_cast<int>(FailMs));
    RecordProperty("RecoveryMs", static_cast<int>(RecoveryMs));
    RecordProperty("RecoveryTries", RecoveryTries);
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkTransportCatalogueTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::ValuesIn(TransportsRun())),
                         [](const ::testing::TestParamInfo<TParam>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" +
                                    NameOf(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace corvane::testing
