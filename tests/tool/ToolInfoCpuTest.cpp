// `corvane info` telling which CPU answered and whether it runs: the identity
// lists, the operating mode and the negotiated PDU size, as text and JSON,
// against simulated CPUs of the families that differ in them; and a CPU that
// refuses its identity, which must not hide the rest.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "core/CpuPersonality.h"
#include "core/SimFaults.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

// Each test starts its own simulator and keeps it in Sim, so that it can change the CPU's mode or
// arm faults between two runs of the tool.
class ToolInfoCpuTest : public ::testing::Test {
  protected:
    // Gives the simulated PLC a single data block, DB1 of 100 bytes, which the refused-identity
    // test lists with --db 1.
    void Start(plcsim::TCpuFamily family, bool inStop = false) {
        plcsim::TSimConfig config;
        config.Cpu = family;
        config.StartInStop = inStop;
        config.DataBlocks = {{1, 100}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    // The link options go in front of the test's own arguments: the simulator's local port, a 2000
    // ms timeout and one retry.
    TToolRun Info(std::vector<std::string> args) const {
        const std::vector<std::string> link = {
            "info",      "--host", "127.0.0.1:" + std::to_string(Sim->Port()), "--timeout", "2000",
            "--retries", "1"};
        args.insert(args.begin(), link.begin(), link.end());
        return RunTool(args);
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

// The lines of info's text from "pdu" to "mode", where the CPU is described.
std::vector<std::string> CpuLines(const std::string& out) {
    const std::vector<std::string> lines = Lines(out);
    std::vector<std::string> cpu;
    bool inside = false;
    for (const std::string& line : lines) {
        // inside latches on the first line that begins with "pdu " and stays true from then on.
        inside = inside || line.rfind("pdu ", 0) == 0;
        if (inside) cpu.push_back(line);
        // The break comes after the push, so the "mode " line is kept; a "mode " line seen before
        // any "pdu " line ends the scan with nothing collected.
        if (line.rfind("mode ", 0) == 0) break;
    }
    return cpu;
}

TEST_F(ToolInfoCpuTest, ShowsTheIdentityModeAndPduOfAnS71500) {
    Start(plcsim::TCpuFamily::S71500);
    const plcsim::TCpuIdentity& id = plcsim::PersonalityOf(plcsim::TCpuFamily::S71500).Identity;
    // Three firmware numbers, for example 2, 9 and 4, become "2.9.4"; the text output adds a
    // leading "V", while the JSON output does not.
    const std::string firmware = std::to_string(id.Firmware[0]) + "." +
                                 std::to_string(id.Firmware[1]) + "." +
                                 std::to_string(id.Firmware[2]);

    const TToolRun run = Info({"--cpu", "1500"});
    ASSERT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("", run.Err);
    // Every label is padded to 11 characters, and the identity fields come in this order between
    // the pdu and mode lines.
    const std::vector<std::string> expected = {"pdu        960 bytes",
                                               std::string("cpu        ") + id.ModuleTypeName,
                                               std::string("order      ") + id.OrderNumber,
                                               "firmware   V" + firmware,
                                               std::string("station    ") + id.StationName,
                                               std::string("module     ") + id.ModuleName,
                                               std::string("serial     ") + id.SerialNumber,
                                               "mode       RUN"};
    EXPECT_EQ(expected, CpuLines(run.Out)) << run.Out;

    const TToolRun json = Info({"--cpu", "1500", "--json"});
    ASSERT_EQ(0, json.Status) << json.Err;
    const nlohmann::json info = nlohmann::json::parse(json.Out);
    EXPECT_EQ(960, info.at("link").at("pdu_size"));
    // The JSON output also reports the slot that the link used, which must be 1.
    EXPECT_EQ(1, info.at("link").at("slot"));
    const nlohmann::json cpu = {{"available", true},
                                {"module_type_name", id.ModuleTypeName},
                                {"order_number", id.OrderNumber},
                                {"firmware", firmware},
                                {"station_name", id.StationName},
                                {"module_name", id.ModuleName},
                                {"serial_number", id.SerialNumber}};
    EXPECT_EQ(cpu, info.at("cpu"));
    // Both the name of the mode and its numeric code are fixed.
    EXPECT_EQ(nlohmann::json::parse(R"({"name": "RUN", "code": 8})"), info.at("mode"));
}

TEST_F(ToolInfoCpuTest, ShowsACpuInStop) {
    // An S7-300 family CPU started in stop; it negotiates a 240-byte PDU, compared with 960 for
    // the S7-1500.
    Start(plcsim::TCpuFamily::S7300, true);
    const TToolRun run = Info({});
    ASSERT_EQ(0, run.Status) << run.Err;
    const std::vector<std::string> cpu = CpuLines(run.Out);
    ASSERT_FALSE(cpu.empty()) << run.Out;
    EXPECT_EQ("pdu        240 bytes", cpu.front());
    EXPECT_EQ("mode       STOP", cpu.back());

    // The mode is changed on the running simulator, and the next run of the tool reads the new
    // mode without a restart.
    Sim->Cpu().SetMode(plcsim::TCpuMode::Startup);
    const TToolRun json = Info({"--json"});
    ASSERT_EQ(0, json.Status) << json.Err;
    EXPECT_EQ(nlohmann::json::parse(R"({"name": "STARTUP", "code": 5})"),
              nlohmann::json::parse(json.Out).at("mode"));
}

// An identity list answered with an error: the CPU line says so and why; the
// mode, the clock and the blocks are still read and the command succeeds.
TEST_F(ToolInfoCpuTest, ARefusedIdentityIsNotAvailableAndTheRestIsShown) {
    Start(plcsim::TCpuFamily::S7300);
    // Only replies to the user-data function carry item return code 0x0A; replies to other
    // functions are left untouched.
    Sim->Faults().SetReplyFault(
        plcsim::TReplyFault::ItemReturnCode(0x0A).OnlyFunction(plcsim::kFuncUserData));
    const TToolRun run = Info({"--db", "1"});
    ASSERT_EQ(0, run.Status) << run.Err;
    const std::vector<std::string> cpu = CpuLines(run.Out);
    // The identity collapses to a single line, so the section holds only the pdu, cpu and mode
    // lines.
    ASSERT_EQ(3u, cpu.size()) << run.Out;
    EXPECT_EQ(0u, cpu[1].find("cpu        not available: ")) << cpu[1];
    EXPECT_EQ("mode       RUN", cpu[2]);
    // The block list comes after the CPU section, and the size of DB1 is the one set in Start.
    EXPECT_EQ("DB1        100 bytes", Lines(run.Out).back());

    // The fault is armed again so that the JSON run meets the same refusal whatever the first run
    // did with it.
    Sim->Faults().SetReplyFault(
        plcsim::TReplyFault::ItemReturnCode(0x0A).OnlyFunction(plcsim::kFuncUserData));
    const TToolRun json = Info({"--json"});
    ASSERT_EQ(0, json.Status) << json.Err;
    const nlohmann::json info = nlohmann::json::parse(json.Out);
    EXPECT_EQ(false, info.at("cpu").at("available"));
    // Only a nonzero error code is required, not any particular value.
    EXPECT_NE(0, info.at("cpu").at("error").at("code").get<int>());
    EXPECT_EQ("RUN", info.at("mode").at("name"));
    // The clock is still read even though the identity was refused.
    EXPECT_TRUE(info.at("clock").at("time").is_string()) << info;
}

}  // namespace

}  // namespace corvane::testing
