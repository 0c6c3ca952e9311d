// The link cases that do not depend on the transport, run over every one:
// ISO-on-TCP, the IBH Link gateway to an MPI and to a PPI bus, and the MPI PC
// adapter and a PPI slave on pseudo-terminals, each serving one simulated CPU.
// What belongs to one transport alone stays in that transport's file.
#include <memory>
#include <string>
#include <vector>

#include "LinkSimFixture.h"
#include "line/LineHost.h"
#include "line/SimLineDevices.h"
#include "ppi/PpiFaults.h"

namespace corvane::testing {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr int kPlcStation = 2;

enum class TRoad { IsoTcp, IbhMpi, IbhPpi, Mpi, Ppi };

struct TTransport {
    const char* Name;
    TRoad Road;
    int Db;  // the data block of the direct requests: V memory (DB1) on a PPI line
};

const TTransport kTransports[] = {
    {"IsoTcp", TRoad::IsoTcp, 10}, {"IbhMpi", TRoad::IbhMpi, 10}, {"IbhPpi", TRoad::IbhPpi, 10},
    {"Mpi", TRoad::Mpi, 10},       {"Ppi", TRoad::Ppi, 1},
};

class LinkEveryTransportTest : public LinkSimTest,
                               public ::testing::WithParamInterface<TTransport> {
  protected:
    // The simulator comes first because the serial devices are built on its memory and
    // ConfigureLink needs either its ports or the line's device path. The link is configured last,
    // and only once a device exists for the serial roads.
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 1024}, {10, 100}};
        // The two PPI roads get an S7-200 simulator and every other road an S7-300. The gateway is
        // switched on only for the two IBH roads.
        config.Cpu = OnS7200() ? plcsim::TCpuFamily::S7200 : plcsim::TCpuFamily::S7300;
        config.IbhGateway = Road() == TRoad::IbhMpi || Road() == TRoad::IbhPpi;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        StartLine();
        // GTEST_SKIP inside StartLine returns only from StartLine, so this check is what stops
        // SetUp. Without it, a skipped case would go on to configure a link on a device that never
        // started.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(1, LinkCount(1));
        ConfigureLink(1000, 2);
    }

    void TearDown() override {
        LinkCount(0);  // the port closes before the line device goes
        // Line stays null on the TCP-based roads, which is why it is checked here.
        if (Line) Line->Stop();
        LinkSimTest::TearDown();
    }

    TRoad Road() const { return GetParam().Road; }
    bool OnS7200() const { return Road() == TRoad::IbhPpi || Road() == TRoad::Ppi; }

    // The serial transports' device on a pseudo-terminal, on the simulator's memory.
    void StartLine() {
        // Only the MPI and PPI roads start a pseudo-terminal device. The other roads return with
        // Line null and reach the simulator over TCP.
        if (Road() == TRoad::Mpi) {
            Line = std::make_unique<plcsim::TLineHost>(plcsim::MakeMpiAdapter(*Sim, kPlcStation));
        } else if (Road() == TRoad::Ppi) {
            Line = std::make_unique<plcsim::TLineHost>(
                plcsim::MakePpiSlave(*Sim, kPlcStation, PpiFaults));
        } else {
            return;
        }
        // A host without pseudo-terminals skips the case instead of failing it.
        if (!Line->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Line->Error();
    }

    // Sets link 0's connection for the road. ISO-on-TCP uses the fixture's Configure. The IBH
    // roads reach the gateway over TCP. The serial roads open the device path at 38400 baud for
    // MPI or 9600 baud for PPI. The same station, slot, CPU family and retries go into
    // SetLinkParam each time.
    void ConfigureLink(int timeoutMs, int retries) {
        const int cpu = OnS7200() ? CV_CPU_S7_200 : CV_CPU_S7_300;
        switch (Road()) {
            case TRoad::IsoTcp:
                Configure(timeoutMs, retries);
                return;
            case TRoad::IbhMpi:
            case TRoad::IbhPpi: {
                // The gateway listens on its own port, separate from the ISO-on-TCP port.
                const std::string host = "127.0.0.1:" + std::to_string(Sim->IbhPort());
                SetConnParamTCP(0, host.c_str(), timeoutMs, 0);
                SetLinkParam(0, Road() == TRoad::IbhPpi ? CV_LINK_IBH_PPI : CV_LINK_IBH_MPI, 2,
                             kPlcStation, 0, 0, 2, cpu, retries, 10, "");
                return;
            }
            case TRoad::Mpi:
                SetConnParamCOM(0, Line->DevicePath().c_str(), 38400, timeoutMs, "", 0, 0);
                SetLinkParam(0, CV_LINK_MPI, 2, kPlcStation, 0, 0, 2, cpu, retries, 10, "");
                return;
            case TRoad::Ppi:
                SetConnParamCOM(0, Line->DevicePath().c_str(), 9600, timeoutMs, "", 60000, 0);
                SetLinkParam(0, CV_LINK_PPI, 2, kPlcStation, 0, 0, 2, cpu, retries, 10, "");
                return;
        }
    }

    // Gives the configured length of a block, or -1 if the block is not configured, for example
    // 1024 for DB1 and 100 for DB10.
    int DbLength(int db) const {
        for (const auto& [number, length] : Sim->Configuration().DataBlocks)
            if (number == db) return length;
        return -1;
    }

    // Passed to MakePpiSlave when the PPI road starts its device.
    plcsim::TPpiFaults PpiFaults;
    std::unique_ptr<plcsim::TLineHost> Line;
};

// Item 1 uses the default mode: WriteWord returns before the value reaches the PLC, so the check
// polls the simulator's memory.
TEST_P(LinkEveryTransportTest, WritesOfModesOneAndTwo) {
    ASSERT_TRUE(Register(0, Item(1).At(1, 100).Typed(CV_TYPE_WORD).Refresh(kNoRefresh)));
    ASSERT_TRUE(Register(
        0, Item(2).At(1, 104).Typed(CV_TYPE_DWORD).InMode(CV_MODE_ON_DEMAND).Refresh(kNoRefresh)));
    OpenConnected();
    // The first update of item 1 shows the link is exchanging before any write is made.
    ASSERT_TRUE(WaitUpdated(1));

    // 0x10 is the MPI line's DLE, which travels doubled.
    EXPECT_EQ(1u, WriteWord(1, 0x1002));
    EXPECT_TRUE(Eventually([&] { return SimBytes(1, 100, 2) == TBytes{0x10, 0x02}; }));
    EXPECT_TRUE(WaitState(1, CV_STATE_DONE));

    // Mode 2: the value is in the PLC when the call returns.
    EXPECT_EQ(1u, WriteDWord(2, 0x01020304));
    EXPECT_EQ((TBytes{0x01, 0x02, 0x03, 0x04}), SimBytes(1, 104, 4));
    // The memory changes behind the link. ReadDWord must then fetch 0x0A0B0C0D from the PLC and
    // not return the 0x01020304 it wrote.
    Sim->Memory().SetBytes(kSimDbArea, 1, 104, {0x0A, 0x0B, 0x0C, 0x0D});
    int32_t fresh = 0;
    EXPECT_EQ(1u, ReadDWord(2, &fresh));
    EXPECT_EQ(0x0A0B0C0D, fresh);
}

TEST_P(LinkEveryTransportTest, DirectRequests) {
    const int db = GetParam().Db;
    OpenConnected();
    Sim->Memory().SetBytes(kSimDbArea, db, 0, {0xDE, 0xAD, 0xBE, 0xEF});
    // The fifth byte must stay kUntouched, which shows ReadBytes fills only the four bytes it was
    // asked for.
    uint8_t bytes[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, db, 0, 4, bytes));
    EXPECT_EQ((TBytes{0xDE, 0xAD, 0xBE, 0xEF, kUntouched}), TBytes(bytes, bytes + 5));

    uint8_t bit = 0;
    ASSERT_EQ(0, ReadBits(0, CV_AREA_DB, db, 15, 1, &bit));  // bit 7 of byte 1
    EXPECT_EQ(1, bit);

    const uint8_t written[] = {0x10, 0x10, 0x03};  // DLEs on the MPI line
    ASSERT_EQ(0, WriteBytes(0, CV_AREA_DB, db, 20, 3, written));
    EXPECT_EQ((TBytes{0x10, 0x10, 0x03}), SimBytes(db, 20, 3));
    const uint8_t on = 1;
    // Bit address 242 is byte 30, bit 2, so the byte becomes 0x04.
    ASSERT_EQ(0, WriteBits(0, CV_AREA_DB, db, 30 * 8 + 2, 1, &on));
    EXPECT_EQ(TBytes{0x04}, SimBytes(db, 30, 1));

    Sim->Memory().SetBytes(kSimDbArea, db, 40, {0x12, 0x34});
    // 0x1234 OR 0x0001 gives 0x1235. The AND below keeps 0x1235 & 0x00F0 = 0x0030.
    ASSERT_EQ(0, WriteWordMask(0, CV_AREA_DB, db, 40, CV_MASK_OR, 0x0001));
    EXPECT_EQ((TBytes{0x12, 0x35}), SimBytes(db, 40, 2));
    ASSERT_EQ(0, WriteWordMask(0, CV_AREA_DB, db, 40, CV_MASK_AND, 0x00F0));
    EXPECT_EQ((TBytes{0x00, 0x30}), SimBytes(db, 40, 2));

    int16_t length = 0;
    EXPECT_EQ(0, ReadDBLength(0, &length, db));
    EXPECT_EQ(DbLength(db), length);

    ASSERT_TRUE(Sim->Memory().SetClock({2021, 3, 4, 5, 6, 7, 0}, false));
    CvSystemTime time{};
    ASSERT_EQ(0, ReadPLCTime(0, &time));
    EXPECT_EQ(2021, time.wYear);
    EXPECT_EQ(4, time.wDay);
    EXPECT_EQ(7, time.wSecond);
    // Only the year changes, so reading back 2024 proves WritePLCTime reached the PLC.
    time.wYear = 2024;
    ASSERT_EQ(0, WritePLCTime(0, &time));
    CvSystemTime back{};
    ASSERT_EQ(0, ReadPLCTime(0, &back));
    EXPECT_EQ(2024, back.wYear);
}

// The lambda names each instance after its transport, for example DirectRequests/Ppi.
INSTANTIATE_TEST_SUITE_P(Transports, LinkEveryTransportTest, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<TTransport>& info) {
                             return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace corvane::testing
