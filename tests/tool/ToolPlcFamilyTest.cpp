// Reaching the CPU families that want other TSAPs than the tool's defaults:
// a LOGO! (TSAPs 0100/0200, whatever rack and slot) and an S7-1200 (slot 0
// or 1), each played by the simulator with the TSAP rules of the real one.
// A connection it refuses must be named with what was sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

// Fixture with one simulator per test. Start must run before Host or Read, since both dereference
// Sim.
class ToolPlcFamilyTest : public ::testing::Test {
  protected:
    // Builds a simulator of the given CPU family with DB1 of 100 bytes, then seeds bytes 0 and 1
    // with 0x12 0x34. A read of DB1.DBW0 that connects therefore prints 0x1234 = 4660.
    void Start(plcsim::TCpuFamily family) {
        plcsim::TSimConfig config;
        config.Cpu = family;
        config.DataBlocks = {{1, 100}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        ASSERT_EQ(plcsim::TAccessResult::Ok,
                  Sim->Memory().SetBytes(plcsim::kAreaDataBlock, 1, 0, {0x12, 0x34}));
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(Sim->Port()); }

    // "read DB1.DBW0" aimed at the simulator with the options of a case.
    TToolRun Read(const std::vector<std::string>& options) const {
        // Every case reads with a 2000 ms timeout and one retry. The case's own options are
        // appended after these, so they come last on the command line.
        std::vector<std::string> args = {"read",      "DB1.DBW0", "--host",    Host(),
                                         "--timeout", "2000",     "--retries", "1"};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(args);
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

// One connection attempt: the options added to the read and the expected refusal text, or null
// when the read must succeed.
struct TConnectCase {
    std::vector<std::string> Options;
    const char* Refusal;  // after "corvane: no connection to HOST: "; null: connects
};

// A success means exit status 0 and the seeded word on standard output. A refusal means status 1
// and exactly one standard error line built from the host and the case's text.
void ExpectConnects(const TToolRun& run, const TConnectCase& c, const std::string& host) {
    if (c.Refusal == nullptr) {
        EXPECT_EQ(0, run.Status) << run.Err;
        EXPECT_EQ("DB1.DBW0 = 4660\n", run.Out);
        return;
    }
    EXPECT_EQ(1, run.Status) << run.Out;
    EXPECT_EQ("corvane: no connection to " + host + ": " + c.Refusal + "\n", run.Err);
}

TEST_F(ToolPlcFamilyTest, ALogoConnectsOnlyWithItsTsaps) {
    Start(plcsim::TCpuFamily::Logo);
    // The LOGO! accepts only local TSAP 0100 with remote 0200, written plain, with a dot or with
    // 0x. Hex case is shown normalised in the message (4d57 becomes 4D57). With no options the
    // tool sends rack 0, slot 2 and gets the rack/slot hint. --cpu 200 sends 4D57 for both TSAPs.
    const TConnectCase cases[] = {
        {{"--cpu", "logo"}, nullptr},
        {{"--local-tsap", "0100", "--remote-tsap", "0200"}, nullptr},
        {{"--local-tsap", "01.00", "--remote-tsap", "0x0200"}, nullptr},
        {{"--cpu", "logo", "--local-tsap", "0100", "--remote-tsap", "0200"}, nullptr},
        {{}, "the PLC refused the connection: check --rack and --slot (sent rack 0, slot 2)"},
        {{"--local-tsap", "0100", "--remote-tsap", "0201"},
         "the PLC refused the connection: check --local-tsap and --remote-tsap (sent local "
         "TSAP 0100, remote TSAP 0201)"},
        {{"--cpu", "logo", "--local-tsap", "4d57", "--remote-tsap", "4D57"},
         "the PLC refused the connection: check --local-tsap and --remote-tsap (sent local "
         "TSAP 4D57, remote TSAP 4D57)"},
        {{"--cpu", "200"},
         "the PLC refused the connection: check --local-tsap and --remote-tsap (sent local "
         "TSAP 4D57, remote TSAP 4D57)"},
    };
    for (const TConnectCase& c : cases) {
        // Labels any failure with the case's options, since all cases share one test.
        SCOPED_TRACE(::testing::PrintToString(c.Options));
        ExpectConnects(Read(c.Options), c, Host());
    }
}

TEST_F(ToolPlcFamilyTest, AnS71200IsFoundInSlot1ByDefault) {
    Start(plcsim::TCpuFamily::S71200);
    // For an S7-1200, --cpu 1200 alone connects, and so does slot 0. Slot 2, which is also what
    // --cpu 300 sends, is refused with the rack/slot hint.
    const TConnectCase cases[] = {
        {{"--cpu", "1200"}, nullptr},
        {{"--cpu", "1200", "--slot", "0"}, nullptr},
        {{"--cpu", "1200", "--slot", "2"},
         "the PLC refused the connection: check --rack and --slot (sent rack 0, slot 2)"},
        {{"--cpu", "300"},
         "the PLC refused the connection: check --rack and --slot (sent rack 0, slot 2)"},
    };
    for (const TConnectCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Options));
        ExpectConnects(Read(c.Options), c, Host());
    }
}

TEST_F(ToolPlcFamilyTest, AnS7200ModuleIsReachedOnItsTsaps) {
    Start(plcsim::TCpuFamily::S7200);
    // An S7-200 reached over TCP connects with --cpu 200 or with both TSAPs given as 4D57.
    const TConnectCase cases[] = {
        {{"--cpu", "200"}, nullptr},
        {{"--local-tsap", "4D57", "--remote-tsap", "4D57"}, nullptr},
    };
    for (const TConnectCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Options));
        ExpectConnects(Read(c.Options), c, Host());
    }
}

}  // namespace

}  // namespace corvane::testing
