// The live table: plain frames for pipes and files, frames redrawn in place
// with ANSI cursor movement on a terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "LiveTable.h"

namespace corvane::testing {

namespace {

using cli::TLiveTable;
using TRows = std::vector<std::vector<std::string>>;

struct TFrame {
    std::vector<std::string> Status;
    TRows Rows;
};

struct TTableCase {
    const char* Name;
    bool Redraw;
    size_t Width;
    std::vector<TFrame> Frames;
    std::string Expected;
};

const std::vector<std::string> kHeader = {"NAME", "VALUE", "STATE"};

// Two frames of a small table; the second has a wider value and one row less.
const std::vector<TFrame> kTwoFrames = {
    {{"link up"}, {{"ramp", "7", "done"}, {"phase", "\"mixing\"", "done"}}},
    {{"link up"}, {{"ramp", "1234", "read"}}},
};

const TTableCase kTableCases[] = {
    // Columns are as wide as their widest cell so far, two spaces apart, with
    // no trailing blanks; every frame ends with an empty line.
    {"PlainFramesFollowEachOther", false, 0, kTwoFrames,
     "link up\n"
     "NAME   VALUE     STATE\n"
     "ramp   7         done\n"
     "phase  \"mixing\"  done\n"
     "\n"
     "link up\n"
     "NAME   VALUE     STATE\n"
     "ramp   1234      read\n"
     "\n"},
    // The second frame goes back over the four lines of the first, erases
    // the rest of every line it writes and, being shorter, what lies below.
    {"RedrawGoesBackOverThePreviousFrame", true, 0, kTwoFrames,
     "link up\x1b[K\n"
     "NAME   VALUE     STATE\x1b[K\n"
     "ramp   7         done\x1b[K\n"
     "phase  \"mixing\"  done\x1b[K\n"
     "\x1b[J"
     "\x1b[4A\r"
     "link up\x1b[K\n"
     "NAME   VALUE     STATE\x1b[K\n"
     "ramp   1234      read\x1b[K\n"
     "\x1b[J"},
    // On a terminal 12 wide a line keeps 11 characters, so none wraps.
    {"RedrawCutsLinesToTheTerminal",
     true,
     12,
     {{{"a status line longer than the terminal"}, {{"x", "1", "done"}}}},
     "a status li\x1b[K\n"
     "NAME  VALUE\x1b[K\n"
     "x     1    \x1b[K\n"
     "\x1b[J"},
    // Plain output goes to files and pipes: nothing is cut there.
    {"PlainLinesAreNeverCut",
     false,
     12,
     {{{"a status line longer than the terminal"}, {{"x", "1", "done"}}}},
     "a status line longer than the terminal\n"
     "NAME  VALUE  STATE\n"
     "x     1      done\n"
     "\n"},
};

class ToolLiveTable : public ::testing::TestWithParam<TTableCase> {};

TEST_P(ToolLiveTable, WritesTheFramesExactly) {
    const TTableCase& test = GetParam();
    std::ostringstream out;
    TLiveTable table(out, test.Redraw);
    table.SetWidth(test.Width);
    table.SetHeader(kHeader);
    for (const TFrame& frame : test.Frames) table.Show(frame.Status, frame.Rows);
    EXPECT_EQ(test.Expected, out.str());
}

INSTANTIATE_TEST_SUITE_P(Frames, ToolLiveTable, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TTableCase>& info) {
                             return std::string(info.param.Name);
                         });

// A frame taller than the last one redraws from the top of the last one, so
// the count of lines to go back is always that of the frame shown before.
TEST(ToolLiveTableRedraw, GoesBackByTheHeightOfTheFrameBefore) {
    std::ostringstream out;
    TLiveTable table(out, true);
    table.SetHeader({"N"});
    table.Show({}, {{"a"}});                   // 2 lines
    table.Show({"s1", "s2"}, {{"a"}, {"b"}});  // 5 lines
    table.Show({}, {});                        // 1 line
    const std::string text = out.str();
    const size_t second = text.find("\x1b[2A\r");
    const size_t third = text.find("\x1b[5A\r");
    ASSERT_NE(std::string::npos, second) << text;
    ASSERT_NE(std::string::npos, third) << text;
    EXPECT_LT(second, third);
    EXPECT_EQ(std::string::npos, text.find("A\r", third + 5)) << "a fourth move back";
}

// A frame taller than the terminal would scroll its top away, and the next
// frame would land below it: it shows what fits and counts the rest.
TEST(ToolLiveTableRedraw, AFrameTallerThanTheTerminalCountsTheRowsItLeavesOut) {
    std::ostringstream out;
    TLiveTable table(out, true);
    table.SetHeader({"N"});
    table.SetHeight(5);
    table.Show({"s"}, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}});  // 8 lines
    table.Show({"s"}, {{"a"}, {"b"}});                              // 4 lines: they fit
    table.Show({"s"}, {{"a"}, {"b"}, {"c"}});                       // 5 lines: one too many
    const std::string eol = "\x1b[K\n";
    EXPECT_EQ("s" + eol + "N" + eol + "a" + eol + "... 5 more rows below (make the window taller)" +
                  eol + "\x1b[J" +                                                          //
                  "\x1b[4A\r" + "s" + eol + "N" + eol + "a" + eol + "b" + eol + "\x1b[J" +  //
                  "\x1b[4A\r" + "s" + eol + "N" + eol + "a" + eol +
                  "... 2 more rows below (make the window taller)" + eol + "\x1b[J",
              out.str());
}

}  // namespace

}  // namespace corvane::testing
