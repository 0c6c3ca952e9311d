// `corvane monitor` against the simulator of this process: JSON lines parsed
// back, values that follow the PLC's memory, addresses refused before
// anything is sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolLiveProcess.h"
#include "ToolRunner.h"
#include "corvane.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

using nlohmann::json;

constexpr int kBoundMs = 30000;

class ToolLiveMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 64}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Host = "127.0.0.1:" + std::to_string(Sim->Port());
    }

    void TearDown() override { Sim->Stop(); }

    void SetDb(size_t start, const std::vector<uint8_t>& bytes) {
        Sim->Memory().SetBytes(plcsim::kAreaDataBlock, 1, start, bytes);
    }

    // The next JSON line of the monitor that satisfies `wanted`.
    bool NextFrame(TToolProcess& monitor, const std::function<bool(const json&)>& wanted,
                   json& frame) {
        std::string line;
        return monitor.WaitForLine(
            [&](const std::string& text) {
                frame = json::parse(text, nullptr, false);
                return !frame.is_discarded() && wanted(frame);
            },
            kBoundMs, line);
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
    std::string Host;
};

const json& ItemAt(const json& frame, size_t index) {
    return frame.at("items").at(index);
}

TEST_F(ToolLiveMonitor, PrintsAJsonLinePerRefreshThatFollowsThePlc) {
    SetDb(0, {0x12, 0x34});               // DB1.DBW0 = 4660
    SetDb(2, {0xC0, 0x20, 0x00, 0x00});   // DB1.DBD2 = -2.5
    SetDb(6, {0x08});                     // DB1.DBX6.3
    SetDb(8, {10, 3, 'a', 'b', 'c'});     // DB1.DBB8, STRING[10]
    Sim->Memory().SetCounter(3, 0x0123);  // C3 = 123
    Sim->Memory().SetTimer(5, 0x2012);    // T5 = 12 s (base 1 s)
    TToolProcess monitor;
    ASSERT_TRUE(monitor.Start({"monitor", "--host", Host, "--json", "--interval", "100", "DB1.DBW0",
                               "DB1.DBD2:REAL", "DB1.DBX6.3", "DB1.DBB8:STRING[10]", "C3", "T5",
                               "DB9.DBW0"}));

    // The first frame in which every item has been read or has failed.
    json frame;
    ASSERT_TRUE(NextFrame(
        monitor,
        [](const json& candidate) {
            for (const json& item : candidate.at("items")) {
                if (!item.at("updated").get<bool>() && item.at("error").is_null()) return false;
            }
            return true;
        },
        frame))
        << monitor.Out() << monitor.Err();
    EXPECT_TRUE(frame.at("link").at("connected").get<bool>());
    EXPECT_TRUE(frame.at("link").at("online").get<bool>());
    EXPECT_TRUE(frame.at("time").is_string());
    EXPECT_GE(frame.at("elapsed_ms").get<int64_t>(), 100);
    ASSERT_EQ(7u, frame.at("items").size()) << frame.dump();

    struct TExpected {
        const char* Type;
        json Value;
    };
    const TExpected expected[] = {{"WORD", 4660},        {"REAL", -2.5},   {"BOOL", true},
                                  {"STRING[10]", "abc"}, {"COUNTER", 123}, {"S5TIME", 12.0}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const json& item = ItemAt(frame, i);
        EXPECT_EQ(expected[i].Type, item.at("type").get<std::string>()) << item.dump();
        EXPECT_EQ(expected[i].Value, item.at("value")) << item.dump();
        // A cyclic item is re-armed for its next read between transfers.
        EXPECT_NE("idle", item.at("state").get<std::string>()) << item.dump();
        EXPECT_TRUE(item.at("updated").get<bool>()) << item.dump();
        EXPECT_EQ(0, item.at("error_count").get<int>()) << item.dump();
        EXPECT_TRUE(item.at("error").is_null()) << item.dump();
    }
    // A block the PLC lacks: no value, the PLC's item code and the library's text.
    const json& missing = ItemAt(frame, 6);
    EXPECT_TRUE(missing.at("value").is_null()) << missing.dump();
    EXPECT_EQ(CV_ITEM_NOT_AVAILABLE, missing.at("error").at("code").get<int>()) << missing.dump();
    EXPECT_NE("", missing.at("error").at("text").get<std::string>()) << missing.dump();
    EXPECT_EQ(1, missing.at("error_count").get<int>()) << missing.dump();

    // The items are read cyclically: a change in the PLC shows in a later line.
    SetDb(0, {0x04, 0x57});  // 1111
    ASSERT_TRUE(NextFrame(
        monitor, [](const json& later) { return ItemAt(later, 0).at("value") == 1111; }, frame))
        << monitor.Out();

    monitor.Signal(SIGINT);
    EXPECT_EQ(0, monitor.Wait(kBoundMs)) << monitor.Out() << monitor.Err();
    EXPECT_EQ("", monitor.Err());
}

TEST_F(ToolLiveMonitor, ShowsPlainFramesAndEndsAfterItsSeconds) {
    SetDb(0, {0x00, 0x2A});
    const TToolRun run =
        RunTool({"monitor", "--host", Host, "--interval", "200", "--seconds", "1", "DB1.DBW0:INT"},
                kBoundMs);
    ASSERT_EQ(0, run.Status) << run.Out << run.Err;
    EXPECT_EQ(std::string::npos, run.Out.find('\x1b'));
    EXPECT_NE(std::string::npos, run.Out.find("connected yes  online yes")) << run.Out;
    const std::vector<std::string> lines = Lines(run.Out);
    int rows = 0;
    for (const std::string& line : lines) {
        if (line.rfind("DB1.DBW0", 0) == 0) {
            ++rows;
            EXPECT_NE(std::string::npos, line.find(" INT ")) << line;
        }
    }
    // Five refreshes in one second; the last rows show the PLC's value.
    EXPECT_EQ(5, rows) << run.Out;
    EXPECT_NE(std::string::npos, lines[lines.size() - 2].find("  42  ")) << run.Out;
}

struct TRefusedMonitor {
    std::vector<std::string> Addresses;
    const char* Why;  // a part of the one line on standard error
};

// Every address is checked before the link is set up: nothing reaches the PLC.
TEST_F(ToolLiveMonitor, RefusesABadAddressBeforeAnythingIsSent) {
    const TRefusedMonitor refused[] = {
        {{"DB1.DBW0", "DB1.DBQ4"}, "DB1.DBQ4"},
        {{"MW20", "DB1.DBX0.8"}, "DB1.DBX0.8"},
        {{"XY3"}, "XY3"},
    };
    for (const TRefusedMonitor& test : refused) {
        std::vector<std::string> args = {"monitor", "--host", Host, "--seconds", "5"};
        args.insert(args.end(), test.Addresses.begin(), test.Addresses.end());
        const TToolRun run = RunTool(args, kBoundMs);
        EXPECT_EQ(2, run.Status) << test.Why << run.Out << run.Err;
        EXPECT_EQ(0u, run.Err.rfind("corvane: ", 0)) << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find(test.Why)) << run.Err;
        EXPECT_EQ(1u, Lines(run.Err).size()) << run.Err;
    }
    EXPECT_EQ(0u, Sim->Requests().Count());
}

// Nothing listens: one line with the reason on standard error and, with
// --json, the error as JSON on standard output; exit 1.
TEST_F(ToolLiveMonitor, FailsWithTheReasonWhenThePlcCannotBeReached) {
    const std::string port = std::to_string(Sim->Port());
    Sim->Stop();
    const TToolRun run = RunTool({"monitor", "--host", "127.0.0.1:" + port, "--timeout", "200",
                                  "--retries", "0", "--json", "DB1.DBW0"},
                                 kBoundMs);
    EXPECT_EQ(1, run.Status) << run.Out << run.Err;
    EXPECT_EQ(0u, run.Err.rfind("corvane: no connection to 127.0.0.1:" + port + ": ", 0))
        << run.Err;
    EXPECT_EQ(1u, Lines(run.Err).size()) << run.Err;
    const json error = json::parse(run.Out).at("error");
    EXPECT_EQ(run.Err, "corvane: " + error.at("text").get<std::string>() + "\n");
    EXPECT_EQ("refused", error.at("cause"));
}

struct TMonitorOutcome {
    std::vector<std::string> Args;
    int Status;
    const char* Err;
};

// The exit status tells a script whether the monitor saw anything: 1 when no
// item ever had a value, and with --fail-on-error when any item failed.
TEST_F(ToolLiveMonitor, ExitStatusTellsWhetherTheItemsHadValues) {
    SetDb(0, {0x00, 0x2A});
    const TMonitorOutcome outcomes[] = {
        {{"DB1.DBW0", "DB9.DBW0"}, 0, ""},
        {{"DB9.DBW0"}, 1, "corvane: no item had a value while monitoring\n"},
        {{"DB1.DBW0", "DB9.DBW0", "DB9.DBW2", "--fail-on-error"},
         1,
         "corvane: items failed: DB9.DBW0, DB9.DBW2\n"},
        {{"DB1.DBW0", "--fail-on-error", "--json"}, 0, ""},
    };
    for (const TMonitorOutcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.Err);
        std::vector<std::string> args = {"monitor", "--host",    Host, "--interval",
                                         "200",     "--seconds", "1"};
        args.insert(args.end(), outcome.Args.begin(), outcome.Args.end());
        const TToolRun run = RunTool(args, kBoundMs);
        EXPECT_EQ(outcome.Status, run.Status) << run.Out;
        EXPECT_EQ(outcome.Err, run.Err);
    }
}

}  // namespace

}  // namespace corvane::testing
