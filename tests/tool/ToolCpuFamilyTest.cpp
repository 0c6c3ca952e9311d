// The CPU family the tool assumes when --cpu is not given: an S7-200 on the
// PPI kinds (serial and through an IBH Link), an S7-300/400 elsewhere. The
// family decides the area codes of timers and counters, which a CPU of the
// other family does not know.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "iso/IsoTcpServer.h"
#include "line/LineHost.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiSlave.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

struct TCase {
    const char* Name;
    std::string Kind;
    std::vector<std::string> Cpu;  // the --cpu option, if any
    plcsim::TCpuFamily SimCpu;
    uint8_t TimerArea;  // the area code the timer must go out with
    uint8_t CounterArea;
    bool Served;  // the simulated CPU knows those codes
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.Name;
}

class ToolCpuFamilyTest : public ::testing::TestWithParam<TCase> {
  protected:
    void SetUp() override {
        plcsim::TSimConfig config;
        config.Cpu = GetParam().SimCpu;
        config.IbhGateway = true;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Sim->Memory().SetTimer(5, 0x1123);  // 12.3 s
        Sim->Memory().SetCounter(3, 0x0123);
        if (GetParam().Kind != "ppi") return;
        Line = std::make_unique<plcsim::TLineHost>(std::make_unique<plcsim::TPpiSlave>(
            plcsim::TPpiContext{Sim->Memory(), Sim->Requests(), Sim->Faults(), LineFaults}));
        if (!Line->Start()) GTEST_SKIP() << "no pseudo-terminal: " << Line->Error();
    }

    void TearDown() override {
        if (Line) Line->Stop();
    }

    std::vector<std::string> LinkArgs() const {
        std::vector<std::string> args = {"--kind", GetParam().Kind, "--timeout",
                                         "2000",   "--retries",     "1"};
        if (GetParam().Kind == "ppi") {
            args.insert(args.end(), {"--port", Line->DevicePath(), "--baud", "9600"});
        } else {
            args.insert(args.end(), {"--host", "127.0.0.1:" + std::to_string(Sim->IbhPort())});
        }
        args.insert(args.end(), GetParam().Cpu.begin(), GetParam().Cpu.end());
        return args;
    }

    // The area codes of the timer and counter items the CPU was asked for.
    std::set<uint8_t> ElementAreas() const {
        plcsim::TRequestLog& log = GetParam().Kind == "ppi" ? Sim->Requests() : Sim->IbhRequests();
        std::set<uint8_t> areas;
        for (const plcsim::TLoggedRequest& request : log.Requests())
            for (const plcsim::TLoggedItem& item : request.Items)
                if (plcsim::IsElementArea(item.Area)) areas.insert(item.Area);
        return areas;
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
    plcsim::TPpiFaults LineFaults;
    std::unique_ptr<plcsim::TLineHost> Line;
};

TEST_P(ToolCpuFamilyTest, TimersAndCountersGoOutWithTheFamilysCodes) {
    std::vector<std::string> args = {"read", "T5", "C3"};
    const std::vector<std::string> link = LinkArgs();
    args.insert(args.end(), link.begin(), link.end());
    const TToolRun run = RunTool(args);
    EXPECT_EQ((std::set<uint8_t>{GetParam().TimerArea, GetParam().CounterArea}), ElementAreas())
        << run.Err;
    if (GetParam().Served) {
        EXPECT_EQ(0, run.Status) << run.Err;
        EXPECT_EQ("T5 = 12.3 s\nC3 = 123\n", run.Out);
    } else {
        EXPECT_EQ(1, run.Status) << run.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolCpuFamilyTest,
    ::testing::Values(TCase{"IbhPpi", "ibh-ppi", {}, plcsim::TCpuFamily::S7200, 0x1F, 0x1E, true},
                      TCase{"SerialPpi", "ppi", {}, plcsim::TCpuFamily::S7200, 0x1F, 0x1E, true},
                      TCase{"IbhMpi", "ibh-mpi", {}, plcsim::TCpuFamily::S7300, 0x1D, 0x1C, true},
                      TCase{"IbhPpiAsked300",
                            "ibh-ppi",
                            {"--cpu", "300"},
                            plcsim::TCpuFamily::S7200,
                            0x1D,
                            0x1C,
                            false}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace

}  // namespace corvane::testing
