// `corvane demo` run end to end as users run it: the built tool, its own
// simulator, its output read back. Without a terminal it prints plain frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ToolLiveProcess.h"
#include "ToolRunner.h"

namespace corvane::testing {

namespace {

constexpr int kRunBoundMs = 60000;

// One frame of the live table: its status line and its rows by item name.
struct TDemoFrame {
    std::string Status;
    std::map<std::string, std::vector<std::string>> Rows;
};

// Cells are at least two spaces apart; none is empty or holds two spaces.
std::vector<std::string> CellsOf(const std::string& line) {
    static const std::regex gap(" {2,}");
    return {std::sregex_token_iterator(line.begin(), line.end(), gap, -1),
            std::sregex_token_iterator()};
}

// A frame starts with its status line ("t 1.0 s  link 0 to ..."), then the
// header, then a row per item, and ends with an empty line.
std::vector<TDemoFrame> FramesOf(const std::string& out) {
    std::vector<TDemoFrame> frames;
    const std::vector<std::string> lines = Lines(out);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("t ", 0) != 0 || lines[i].find("link 0 to") == std::string::npos)
            continue;
        TDemoFrame frame;
        frame.Status = lines[i];
        for (i += 2; i < lines.size() && !lines[i].empty(); ++i) {
            const std::vector<std::string> cells = CellsOf(lines[i]);
            frame.Rows[cells.front()] = cells;
        }
        frames.push_back(frame);
    }
    return frames;
}

// Columns of a row: NAME ADDRESS TYPE VALUE STATE UPDATED ERRORS.
enum TColumn { kName, kAddress, kType, kValue, kState, kUpdated, kErrors, kColumns };

bool IsWholeNumberIn(const std::string& text, long low, long high) {
    if (!std::regex_match(text, std::regex("-?[0-9]+"))) return false;
    const long value = std::stol(text);
    return value >= low && value <= high;
}

bool IsNumberIn(const std::string& text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && value >= low && value <= high;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ToolDemo : public ::testing::Test {
  protected:
    // The demo's own items: every row names its address and type, has all
    // its cells, and the moving values lie in the plant's ranges.
    static void ExpectPlantRows(const TDemoFrame& frame) {
        const std::map<std::string, std::pair<std::string, std::string>> items = {
            {"ramp", {"DB1.DBW0", "INT"}},     {"sine", {"DB1.DBD2", "REAL"}},
            {"blink", {"DB1.DBX6.0", "BOOL"}}, {"phase", {"DB1.DBB8", "STRING[16]"}},
            {"uptime", {"MW20", "WORD"}},      {"valve", {"DB1.DBX6.1", "BOOL"}},
            {"timer", {"T5", "S5TIME"}},       {"counter", {"C3", "COUNTER"}},
            {"setpoint", {"DB2.DBW0", "INT"}}, {"missing", {"DB9.DBW0", "WORD"}}};
        ASSERT_EQ(items.size(), frame.Rows.size()) << frame.Status;
        for (const auto& [name, where] : items) {
            ASSERT_EQ(1u, frame.Rows.count(name)) << name;
            const std::vector<std::string>& row = frame.Rows.at(name);
            ASSERT_EQ(kColumns, row.size()) << name;
            EXPECT_EQ(0u, row[kAddress].rfind(where.first, 0)) << name << ": " << row[kAddress];
            EXPECT_EQ(where.second, row[kType]) << name;
        }
        const auto value = [&frame](const char* name) { return frame.Rows.at(name)[kValue]; };
        EXPECT_TRUE(IsWholeNumberIn(value("ramp"), 0, 999)) << value("ramp");
        EXPECT_TRUE(IsNumberIn(value("sine"), -50.0, 50.0)) << value("sine");
        EXPECT_TRUE(value("blink") == "0" || value("blink") == "1") << value("blink");
        EXPECT_TRUE(
            std::regex_match(value("phase"), std::regex("\"(filling|heating|mixing|draining)\"")))
            << value("phase");
        EXPECT_TRUE(IsWholeNumberIn(value("counter"), 0, 999)) << value("counter");
        EXPECT_NE("-", value("timer"));
        for (const char* name : {"ramp", "sine", "blink", "phase", "timer", "counter"}) {
            // A cyclic item is re-armed for its next read between transfers.
            EXPECT_TRUE(std::regex_match(frame.Rows.at(name)[kState], std::regex("done|read")))
                << name << ": " << frame.Rows.at(name)[kState];
            EXPECT_EQ("yes", frame.Rows.at(name)[kUpdated]) << name;
            EXPECT_EQ("0", frame.Rows.at(name)[kErrors]) << name;
        }
        // A data block that does not exist: the item gives up after the PLC's
        // refusal and shows the library's text for it.
        const std::vector<std::string>& missing = frame.Rows.at("missing");
        EXPECT_EQ("-", missing[kValue]);
        EXPECT_EQ("idle", missing[kState]);
        EXPECT_TRUE(std::regex_match(missing[kErrors], std::regex("1 .+"))) << missing[kErrors];
    }
};

TEST_F(ToolDemo, ShowsTheLiveTableThenWritesReadsBackAndSumsUp) {
    const TToolRun run = RunTool({"demo", "--seconds", "2"}, kRunBoundMs);
    ASSERT_EQ(0, run.Status) << run.Out << run.Err;
    EXPECT_EQ("", run.Err);
    EXPECT_FALSE(Contains(run.Out, "\x1b")) << "cursor movement without a terminal";
    EXPECT_TRUE(std::regex_search(run.Out, std::regex("Corvane live demo: a simulated S7-300 on "
                                                      "127\\.0\\.0\\.1:[0-9]+ ")))
        << run.Out;

    // Without a terminal: a frame a second, the first on page 1, the last on page 2.
    const std::vector<TDemoFrame> frames = FramesOf(run.Out);
    ASSERT_EQ(2u, frames.size()) << run.Out;
    for (const TDemoFrame& frame : frames) {
        EXPECT_TRUE(Contains(frame.Status, "connected yes  online yes")) << frame.Status;
        EXPECT_TRUE(std::regex_search(frame.Status, std::regex("read/write [0-9]+ %  link time "
                                                               "[0-9]+ ms")))
            << frame.Status;
        ExpectPlantRows(frame);
    }
    const TDemoFrame& first = frames.front();
    const TDemoFrame& last = frames.back();
    EXPECT_TRUE(Contains(first.Status, "page 1")) << first.Status;
    EXPECT_TRUE(Contains(last.Status, "page 2")) << last.Status;
    // Items of another page wait; page 0 items are read on every page.
    EXPECT_EQ("yes", first.Rows.at("uptime")[kUpdated]);
    EXPECT_TRUE(IsWholeNumberIn(first.Rows.at("uptime")[kValue], 0, 5));
    EXPECT_EQ("no", first.Rows.at("valve")[kUpdated]);
    EXPECT_EQ("read", first.Rows.at("valve")[kState]);
    EXPECT_EQ("yes", last.Rows.at("valve")[kUpdated]);
    EXPECT_EQ("0", last.Rows.at("setpoint")[kValue]) << "the setpoint before the write";

    EXPECT_TRUE(std::regex_search(
        run.Out, std::regex("\nWrote 1234 to setpoint \\(DB2\\.DBW0[^ ]*, on demand\\): the PLC "
                            "took it in [0-9]+ ms\n")))
        << run.Out;
    EXPECT_TRUE(Contains(run.Out, "\nRead back with ReadBytes(DB2, byte 0, 2 bytes): 1234\n"));
    EXPECT_TRUE(std::regex_search(
        run.Out, std::regex("\nPLC clock \\(ReadPLCTime\\): 2[0-9]{3}-[01][0-9]-[0-3][0-9] "
                            "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}\n")))
        << run.Out;
    EXPECT_TRUE(Contains(run.Out, "\nLength of DB1 (ReadDBLength): 32 bytes\n"));
    EXPECT_TRUE(std::regex_search(
        run.Out, std::regex("\nSummary: 2 frames in [0-9]+\\.[0-9] s; 9 of 10 items with values; "
                            "failed as they should: missing: [^;]+; the write was read back; "
                            "[0-9]+ requests served; link closed, simulator stopped\n$")))
        << run.Out;
}

// Ctrl-C in the middle of the live table ends the demo cleanly: the summary,
// the link closed, the simulator stopped, exit status 0.
TEST_F(ToolDemo, EndsCleanlyOnCtrlC) {
    TToolProcess demo;
    ASSERT_TRUE(demo.Start({"demo", "--seconds", "120", "--interval", "100"}));
    std::string line;
    ASSERT_TRUE(demo.WaitForLine(
        [](const std::string& text) { return Contains(text, "connected yes"); }, kRunBoundMs, line))
        << demo.Out() << demo.Err();
    demo.Signal(SIGINT);
    ASSERT_EQ(0, demo.Wait(kRunBoundMs)) << demo.Out() << demo.Err();
    EXPECT_EQ("", demo.Err());
    EXPECT_TRUE(Contains(demo.Out(),
                         "\nInterrupted: the write and the direct requests are left "
                         "out\n"))
        << demo.Out();
    EXPECT_FALSE(Contains(demo.Out(), "Wrote "));
    EXPECT_TRUE(std::regex_search(
        demo.Out(), std::regex("\nSummary: [0-9]+ frames in [0-9.]+ s \\(interrupted\\); .*link "
                               "closed, simulator stopped\n$")))
        << demo.Out();
}

// On a terminal the frames are redrawn in place.
TEST_F(ToolDemo, RedrawsInPlaceOnATerminal) {
    TToolProcess demo;
    ASSERT_TRUE(demo.Start({"demo", "--seconds", "1", "--interval", "250"}, true));
    ASSERT_EQ(0, demo.Wait(kRunBoundMs)) << demo.Out() << demo.Err();
    // Four frames of a status line, the header and ten rows: every frame after
    // the first goes back over the twelve lines of the one before.
    EXPECT_TRUE(Contains(demo.Out(), "\x1b[12A\r")) << demo.Out();
    EXPECT_TRUE(Contains(demo.Out(), "\x1b[K")) << demo.Out();
    EXPECT_TRUE(Contains(demo.Out(), "Summary: 4 frames in ")) << demo.Out();
}

}  // namespace

}  // namespace corvane::testing
