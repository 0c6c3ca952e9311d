// monitor --csv against the simulator, the log parsed back: a header with a
// column per item, time stamps that increase, values that follow the PLC,
// the quality while the connection is lost, the log going on after the
// simulator restarts, rows on change only, Ctrl-C closing it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CsvText.h"
#include "ToolLiveProcess.h"
#include "ToolRunner.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

constexpr int kBoundMs = 30000;

using Rows = std::vector<std::vector<std::string>>;

class ToolCsvLog : public ::testing::Test {
  protected:
    void SetUp() override {
        Path = "/tmp/corvane-log-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv";
        StartSim(0);
    }
    void TearDown() override {
        if (Sim) Sim->Stop();
        std::remove(Path.c_str());
    }

    void StartSim(uint16_t port) {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 64}};
        config.Port = port;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Host = "127.0.0.1:" + std::to_string(Sim->Port());
    }

    void SetDb(size_t start, const std::vector<uint8_t>& bytes) {
        Sim->Memory().SetBytes(plcsim::kAreaDataBlock, 1, start, bytes);
    }

    std::string Text() const {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The log's records (the header first); only whole lines.
    Rows Parse() const {
        std::string text = Text();
        text = text.substr(0, text.rfind('\n') + 1);
        std::string problem;
        const std::vector<cli::TCsvRecord> records = cli::ReadCsv(text, ',', problem);
        EXPECT_EQ("", problem);
        Rows rows;
        for (const cli::TCsvRecord& record : records) rows.push_back(record.Fields);
        return rows;
    }

    // Waits until a row of the log satisfies `wanted`.
    bool WaitForRow(const std::function<bool(const std::vector<std::string>&)>& wanted) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (std::chrono::steady_clock::now() < end) {
            const Rows rows = Parse();
            for (size_t i = 1; i < rows.size(); ++i)
                if (wanted(rows[i])) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
    std::string Host;
    std::string Path;
};

const std::regex kLocalStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
const std::regex kUtcStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

TEST_F(ToolCsvLog, ARowPerRefreshWithAColumnPerItem) {
    SetDb(0, {0x00, 0x05});
    SetDb(2, {10, 3, 'a', ',', 'b'});
    TToolProcess monitor;
    ASSERT_TRUE(monitor.Start({"monitor", "--host", Host, "--csv", Path, "--interval", "100",
                               "--seconds", "3", "--plain", "level=DB1.DBW0:INT",
                               "DB1.DBB2:STRING[10]", "temps=DB1.DBW14:INT[2]"}));
    ASSERT_TRUE(WaitForRow([](const auto& row) { return row.at(1) == "5"; }));
    SetDb(0, {0xFF, 0xFE});
    SetDb(14, {0, 1, 0, 2});
    EXPECT_EQ(0, monitor.Wait(kBoundMs)) << monitor.Err();
    const Rows rows = Parse();
    ASSERT_GE(rows.size(), 15u);
    EXPECT_EQ((std::vector<std::string>{"time", "level", "DB1.DBB2:STRING[10]", "temps"}), rows[0]);
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(4u, rows[i].size());
        EXPECT_TRUE(std::regex_match(rows[i][0], kLocalStamp)) << rows[i][0];
        // The same format throughout: text order is time order.
        if (i > 1) {
            EXPECT_LT(rows[i - 1][0], rows[i][0]);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"-2", "a,b", "[1,2]"}),
              std::vector<std::string>(rows.back().begin() + 1, rows.back().end()));
    // The table still shows on standard output.
    EXPECT_NE(std::string::npos, monitor.Out().find("level")) << monitor.Out();
    // The file ends with a whole row.
    EXPECT_EQ('\n', Text().back());
}

TEST_F(ToolCsvLog, OnChangeWritesARowOnlyWhenACellChanges) {
    SetDb(0, {0x00, 0x05});
    TToolProcess monitor;
    ASSERT_TRUE(monitor.Start({"monitor", "--host", Host, "--csv", Path, "--on-change", "--utc",
                               "--interval", "100", "--seconds", "3", "--json", "DB1.DBW0"}));
    ASSERT_TRUE(WaitForRow([](const auto& row) { return row.at(1) == "5"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    SetDb(0, {0x00, 0x06});
    EXPECT_EQ(0, monitor.Wait(kBoundMs)) << monitor.Err();
    const Rows rows = Parse();
    ASSERT_GE(rows.size(), 3u);
    ASSERT_LE(rows.size(), 4u);  // perhaps a first [waiting] row
    EXPECT_EQ("6", rows.back().at(1));
    EXPECT_EQ("5", rows[rows.size() - 2].at(1));
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(std::regex_match(rows[i][0], kUtcStamp)) << rows[i][0];
    // JSON lines on standard output as without the log: one per refresh.
    EXPECT_GE(Lines(monitor.Out()).size(), 20u);
}

// The log goes on through a lost connection, the cells marked, and takes the
// values again once the simulator is back on its port; Ctrl-C ends it with
// the last row whole.
TEST_F(ToolCsvLog, SurvivesALostConnectionAndARestartOfThePlc) {
    SetDb(0, {0x00, 0x05});
    const uint16_t port = Sim->Port();
    TToolProcess monitor;
    ASSERT_TRUE(
        monitor.Start({"monitor", "--host", Host, "--csv", Path, "--interval", "100", "--timeout",
                       "300", "--retries", "0", "--plain", "level=DB1.DBW0", "DB1.DBW2"}));
    ASSERT_TRUE(WaitForRow([](const auto& row) { return row.at(1) == "5"; })) << Text();
    Sim->Stop();
    Sim.reset();
    ASSERT_TRUE(WaitForRow([](const auto& row) {
        return row.at(1) == "[no connection]" && row.at(2) == "[no connection]";
    })) << Text();
    StartSim(port);
    SetDb(0, {0x00, 0x07});
    ASSERT_TRUE(WaitForRow([](const auto& row) { return row.at(1) == "7"; })) << Text();
    monitor.Signal(SIGINT);
    EXPECT_EQ(0, monitor.Wait(kBoundMs)) << monitor.Err();
    const Rows rows = Parse();
    EXPECT_EQ('\n', Text().back());
    // In order: values, then the lost connection, then values again.
    size_t firstLost = 0;
    size_t firstBack = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(3u, rows[i].size());
        if (firstLost == 0 && rows[i][1] == "[no connection]") firstLost = i;
        if (firstBack == 0 && rows[i][1] == "7") firstBack = i;
        if (i > 1) {
            EXPECT_LT(rows[i - 1][0], rows[i][0]);
        }
    }
    EXPECT_LT(1u, firstLost);
    EXPECT_LT(firstLost, firstBack);
    EXPECT_EQ("5", rows[1][1] == "[waiting]" ? rows[2][1] : rows[1][1]);
}

TEST_F(ToolCsvLog, ToStandardOutputAndItsRefusals) {
    SetDb(0, {0x00, 0x09});
    const TToolRun run = RunTool({"monitor", "--host", Host, "--csv", "-", "--utc", "--interval",
                                  "200", "--seconds", "1", "x=DB1.DBW0"});
    ASSERT_EQ(0, run.Status) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("time,x", lines[0]);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(.*Z,9)"))) << lines.back();

    const TToolRun both = RunTool({"monitor", "--host", Host, "--csv", "-", "--json", "MW0"});
    EXPECT_EQ(2, both.Status);
    EXPECT_EQ("corvane: --csv - and --json both write to standard output; give --csv a file\n",
              both.Err);
    const TToolRun change = RunTool({"monitor", "--host", Host, "--on-change", "MW0"});
    EXPECT_EQ(2, change.Status);
    EXPECT_EQ("corvane: --on-change goes with --csv FILE\n", change.Err);
    const TToolRun nowhere =
        RunTool({"monitor", "--host", Host, "--csv", "/nonexistent/dir/log.csv", "MW0"});
    EXPECT_EQ(1, nowhere.Status);
    EXPECT_EQ("corvane: cannot write /nonexistent/dir/log.csv: No such file or directory\n",
              nowhere.Err);
}

}  // namespace

}  // namespace corvane::testing
