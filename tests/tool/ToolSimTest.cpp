// `corvane sim` as a process of its own: reached through the library on the
// port it prints, stopped by Ctrl-C; options it cannot serve are refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ToolLiveProcess.h"
#include "ToolRunner.h"
#include "corvane.h"
#include "support/TestHelpers.h"

namespace corvane::testing {

namespace {

// One bound for the startup line, for waiting on the simulator's exit and for each refused run.
constexpr int kBoundMs = 30000;

// Link 0 of this process aimed at the simulator's port.
void AimLink(const std::string& port) {
    // The link count call must report 1 before link 0 is set up.
    ASSERT_EQ(1, LinkCount(1));
    SetLinkParam(0, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, CV_CPU_S7_300, 2, 10, "");
    const std::string host = "127.0.0.1:" + port;
    // The port printed by the simulator is joined to the loopback address. The link then talks to
    // the separate process.
    SetConnParamTCP(0, host.c_str(), 1000, 0);
    OpenLink(0);
}

class ToolSim : public ::testing::Test {
  protected:
    // Drops the links after every test, so the next test starts with none.
    void TearDown() override { LinkCount(0); }

    // Starts the simulator and returns the port it prints.
    std::string StartSim(const std::vector<std::string>& args) {
        std::string line;
        if (!Sim.Start(args)) return "";
        const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+) .*");
        std::smatch match;
        if (!Sim.WaitForLine(
                [&](const std::string& text) { return std::regex_match(text, match, listening); },
                kBoundMs, line))
            return "";
        // An smatch refers into the string it matched. The lambda's text need not outlive the
        // call, so the match is made again against the kept copy in line.
        std::regex_match(line, match, listening);
        // An empty port means the start failed or no listening line came in time. The tests then
        // stop at their ASSERT_NE.
        return match[1];
    }

    TToolProcess Sim;
};

TEST_F(ToolSim, ServesItsDataBlocksUntilCtrlC) {
    // Port 0 lets the simulator pick a free port, which it then prints. Two blocks replace the
    // default DB1.
    const std::string port = StartSim({"sim", "--port", "0", "--db", "5:64", "--db", "7:10"});
    ASSERT_NE("", port) << Sim.Out() << Sim.Err();
    AimLink(port);

    int16_t length = 0;
    EXPECT_EQ(0, ReadDBLength(0, &length, 5));
    EXPECT_EQ(64, length);
    EXPECT_EQ(0, ReadDBLength(0, &length, 7));
    EXPECT_EQ(10, length);
    // Bytes 60..63 are the last four of DB5's 64. The write and the read back stay just inside the
    // block.
    const uint8_t written[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(0, WriteBytes(0, CV_AREA_DB, 5, 60, sizeof written, written));
    uint8_t read[4] = {};
    EXPECT_EQ(0, ReadBytes(0, CV_AREA_DB, 5, 60, sizeof read, read));
    EXPECT_EQ(0, std::memcmp(written, read, sizeof read));
    // DB1 exists only when no block is given.
    EXPECT_NE(0, ReadBytes(0, CV_AREA_DB, 1, 0, 2, read));
    CloseLink(0);

    // SIGINT plays Ctrl-C. The simulator must exit 0 with nothing on standard error. Its last line
    // counts the requests, at least one after the reads above.
    Sim.Signal(SIGINT);
    EXPECT_EQ(0, Sim.Wait(kBoundMs)) << Sim.Out() << Sim.Err();
    EXPECT_EQ("", Sim.Err());
    EXPECT_TRUE(std::regex_search(Sim.Out(), std::regex("\nstopped after [1-9][0-9]* requests\n$")))
        << Sim.Out();
}

// --animate moves the demo's values, so that monitor has something to show.
TEST_F(ToolSim, AnimatesThePlantAndStopsAfterItsSeconds) {
    // --seconds 20 only bounds the run. The test itself ends it early with SIGTERM.
    const std::string port = StartSim({"sim", "--port", "0", "--animate", "--seconds", "20"});
    ASSERT_NE("", port) << Sim.Out() << Sim.Err();
    AimLink(port);
    uint8_t first[2] = {};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 0, 2, first));
    uint8_t now[2] = {};
    EXPECT_TRUE(Eventually([&] {
        return ReadBytes(0, CV_AREA_DB, 1, 0, 2, now) == 0 && std::memcmp(first, now, 2) != 0;
    })) << "DB1.DBW0 did not move";
    // The 18 bytes are taken in S7 STRING layout: byte 1 is the current length and the text starts
    // at byte 2. The code takes that many characters and matches them against the known phase
    // names.
    uint8_t phase[18] = {};
    ASSERT_EQ(0, ReadBytes(0, CV_AREA_DB, 1, 8, sizeof phase, phase));
    EXPECT_TRUE(std::regex_match(std::string(phase + 2, phase + 2 + phase[1]),
                                 std::regex("filling|heating|mixing|draining")));
    CloseLink(0);
    Sim.Signal(SIGTERM);
    EXPECT_EQ(0, Sim.Wait(kBoundMs)) << Sim.Out() << Sim.Err();
}

TEST_F(ToolSim, EndsByItselfAfterItsSeconds) {
    const std::string port = StartSim({"sim", "--port", "0", "--seconds", "1"});
    ASSERT_NE("", port) << Sim.Out() << Sim.Err();
    // No client connected, so the summary counts 0 requests, and the process ends without a
    // signal.
    EXPECT_EQ(0, Sim.Wait(kBoundMs)) << Sim.Out() << Sim.Err();
    EXPECT_TRUE(std::regex_search(Sim.Out(), std::regex("\nstopped after 0 requests\n$")))
        << Sim.Out();
}

struct TRefusedSim {
    std::vector<std::string> Args;
    const char* Why;  // a part of the one line on standard error
};

// Every entry must exit with status 2 and print one standard error line starting with "corvane: "
// that contains Why. None may print a listening line, so the refusal comes before serving.
const TRefusedSim kRefused[] = {
    {{"sim", "--host", "192.0.2.1", "--port", "0"}, "loopback addresses only"},
    {{"sim", "--port", "0", "--db", "0:10"}, "--db 0:10: give a block as NUMBER:LENGTH"},
    {{"sim", "--port", "0", "--db", "1"}, "--db 1: give a block as NUMBER:LENGTH"},
    {{"sim", "--port", "0", "--db", "1:x"}, "--db 1:x: give a block as NUMBER:LENGTH"},
    {{"sim", "--port", "0", "--db", "1:70000"}, "--db 1:70000: give a block as NUMBER:LENGTH"},
    {{"sim", "--port", "0", "--animate", "--db", "1:8"}, "--animate needs DB1 of at least 32"},
};

TEST(ToolSimRefuses, WhatItCannotServeWithOneLine) {
    for (const TRefusedSim& refused : kRefused) {
        const TToolRun run = RunTool(refused.Args, kBoundMs);
        const std::string args = ::testing::PrintToString(refused.Args);
        EXPECT_EQ(2, run.Status) << args << run.Out << run.Err;
        // rfind with position 0 returns 0 only when Err starts with the prefix.
        EXPECT_EQ(0u, run.Err.rfind("corvane: ", 0)) << args << run.Err;
        EXPECT_NE(std::string::npos, run.Err.find(refused.Why)) << args << run.Err;
        EXPECT_EQ(1u, Lines(run.Err).size()) << args << run.Err;
        EXPECT_EQ(std::string::npos, run.Out.find("listening")) << args << run.Out;
    }
}

}  // namespace

}  // namespace corvane::testing
