// The tool on a modem link waits for the library's bound of a connection that
// has to dial, not only for the attempts: a modem that takes its time with
// every answer still brings the read through.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ToolRunner.h"
#include "iso/IsoTcpServer.h"
#include "line/LineHost.h"
#include "modem/HayesModem.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiSlave.h"
#include "s7/S7Constants.h"

namespace corvane::testing {
namespace {

TEST(ToolModemTest, ReadWaitsForTheDialBeyondTheAttempts) {
    plcsim::TSimConfig config;
    config.Cpu = plcsim::TCpuFamily::S7200;
    config.DataBlocks = {{1, 16}};
    plcsim::TIsoTcpServer sim(config);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    ASSERT_EQ(plcsim::TAccessResult::Ok, sim.Memory().SetBytes(plcsim::kAreaDataBlock, 1, 0, {0x2A}));
    plcsim::TPpiFaults lineFaults;
    auto modem = std::make_unique<plcsim::THayesModem>(std::make_unique<plcsim::TPpiSlave>(
        plcsim::TPpiContext{sim.Memory(), sim.Requests(), sim.Faults(), lineFaults}));
    // Four commands at 600 ms each: the dial alone outlasts one attempt and the margin.
    modem->SetAnswerDelayMs(600);
    plcsim::TLineHost line(std::move(modem));
    if (!line.Start()) GTEST_SKIP() << "no pseudo-terminal: " << line.Error();
    const TToolRun run =
        RunTool({"read", "DB1.DBB0", "--kind", "ppi", "--port", "modem:" + line.DevicePath(),
                 "--phone", "5551234", "--timeout", "1000", "--retries", "0"});
    line.Stop();
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("DB1.DBB0 = 42\n", run.Out);
}

}  // namespace
}  // namespace corvane::testing
