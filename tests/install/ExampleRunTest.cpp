// examples/c/monitor as a user builds it (against the installed tree with
// find_package and with pkg-config, and in the build tree), run as a separate
// programme against the simulator: what it prints, and how it fails.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {
namespace {

// Every run ends by itself within a few seconds; this limit only turns a hang into a failure.
constexpr int kRunLimitSeconds = 60;

struct TBuild {
    std::string Name;
    std::string Path;
};

// Names the build in test output instead of dumping its bytes.
void PrintTo(const TBuild& build, std::ostream* out) {
    *out << build.Name << " (" << build.Path << ")";
}

// CORVANE_EXAMPLE_BUILDS is "name=path,name=path,...".
std::vector<TBuild> ExampleBuilds() {
    std::vector<TBuild> builds;
    std::stringstream list(CORVANE_EXAMPLE_BUILDS);
    std::string entry;
    while (std::getline(list, entry, ',')) {
        const size_t equals = entry.find('=');
        builds.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
    }
    return builds;
}

struct TRun {
    int Status = -1;  // the exit status; -1 when the programme did not exit normally
    std::string Out;
    std::string Err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the monitor with the given arguments (no quoting needed in them).
TRun RunMonitor(const std::string& path, const std::string& args) {
    const std::string errPath =
        ::testing::TempDir() + "monitor-stderr-" + std::to_string(getpid()) + ".txt";
    const std::string command = "timeout -k 5 " + std::to_string(kRunLimitSeconds) + " '" + path +
                                "' " + args + " 2>'" + errPath + "'";
    TRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[512];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.Out.append(chunk, got);
    const int raw = pclose(pipe);
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.Err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return run;
}

std::string Describe(const TRun& run) {
    return "exit status " + std::to_string(run.Status) + "\nstdout:\n" + run.Out + "stderr:\n" +
           run.Err;
}

class ExampleRunTest : public ::testing::TestWithParam<TBuild> {
  protected:
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 64}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(Sim->Port()); }

    void SetDb1(size_t start, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(plcsim::TAccessResult::Ok,
                  Sim->Memory().SetBytes(plcsim::kAreaDataBlock, 1, start, bytes));
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

// Every type the example knows, read from memory laid out by hand, in every round.
TEST_P(ExampleRunTest, PrintsTheValueOfEveryTypeInEveryRound) {
    SetDb1(0, {0xBE, 0xEF});                       // word 48879
    SetDb1(2, {0xFB, 0x2E});                       // int -1234
    SetDb1(4, {0x02});                             // bit 4.1 set, 4.0 clear
    SetDb1(6, {0x40, 0x60, 0x00, 0x00});           // real 3.5
    SetDb1(10, {0xFF, 0xFF, 0xFF, 0xFE});          // dword 4294967294, dint -2
    SetDb1(20, {10, 5, 'h', 'e', 'l', 'l', 'o'});  // string of capacity 10
    ASSERT_EQ(plcsim::TAccessResult::Ok,
              Sim->Memory().SetBytes(plcsim::kAreaFlags, 0, 7, {200}));         // MB7
    ASSERT_EQ(plcsim::TAccessResult::Ok, Sim->Memory().SetTimer(5, 0x1123));    // 123 x 100 ms
    ASSERT_EQ(plcsim::TAccessResult::Ok, Sim->Memory().SetCounter(3, 0x0042));  // BCD 42

    const struct {
        const char* Address;
        const char* Value;
    } cases[] = {
        {"DB1.DBW0", "48879"},           {"DB1.DBW2:INT", "-1234"},
        {"DB1.DBX4.1", "1"},             {"db1.dbx4.0", "0"},
        {"DB1.DBD6:REAL", "3.5"},        {"DB1.DBD10", "4294967294"},
        {"%DB1.DBD10:DINT", "-2"},       {"DB1.DBB20:STRING[10]", "\"hello\""},
        {"DB1.DBB22:CHAR", "'h'"},       {"MB7", "200"},
        {"%M7.3", "1"},                  {"T5", "12.3s"},
        {"Z3", "42"},
    };
    std::string args = "-n 2 -i 50 " + Host();
    for (const auto& item : cases) args += std::string(" ") + item.Address;

    const TRun run = RunMonitor(GetParam().Path, args);
    ASSERT_EQ(0, run.Status) << Describe(run);
    EXPECT_EQ("", run.Err);
    for (int round = 1; round <= 2; ++round) {
        for (const auto& item : cases) {
            const std::string line =
                "[" + std::to_string(round) + "] " + item.Address + " = " + item.Value + "\n";
            EXPECT_NE(std::string::npos, run.Out.find(line)) << line << Describe(run);
        }
    }
    EXPECT_EQ(std::string::npos, run.Out.find("[3]")) << "more rounds than asked for";
}

// Failures end with a non-zero status and say why; the library's own text where it has one.
TEST_P(ExampleRunTest, FailsWithTheCause) {
    // A port where nothing listens: the one a stopped simulator had.
    plcsim::TIsoTcpServer gone;
    ASSERT_TRUE(gone.Start()) << gone.LastError();
    const std::string goneHost = "127.0.0.1:" + std::to_string(gone.Port());
    gone.Stop();

    const struct {
        const char* What;
        std::string Args;
        int Status;
        std::string Out;  // a part of standard output
        std::string Err;  // a part of standard error
    } cases[] = {
        {"a data block the PLC lacks", Host() + " DB1.DBW0 DB9.DBW0", 1,
         "[1] DB9.DBW0 ! item not available (10)", "1 of 2 items failed"},
        {"an item the library refuses (bytes past what a request addresses)",
         Host() + " MD2097150", 1, "", "MD2097150: the library refused this item"},
        {"no PLC", "-t 1500 " + goneHost + " DB1.DBW0", 1, "",
         "no values from " + goneHost + " within 1500 ms (not connected)"},
        {"no byte address", Host() + " DB1.DBW", 2, "", "bad address DB1.DBW"},
        {"an unknown area", Host() + " X1.0", 2, "", "bad address X1.0"},
        {"a bit number on a word", Host() + " DB1.DBW0.1", 2, "", "bad address DB1.DBW0.1"},
        {"a bit address without its bit", Host() + " M10", 2, "", "bad address M10"},
        {"a bit number past 7", Host() + " DB1.DBX0.8", 2, "", "bad address DB1.DBX0.8"},
        {"an unknown type", Host() + " DB1.DBD0:FLOAT", 2, "", "bad address DB1.DBD0:FLOAT"},
        {"a type of another width", Host() + " DB1.DBW0:REAL", 2, "",
         "bad address DB1.DBW0:REAL"},
        {"a type on a timer", Host() + " T5:INT", 2, "", "bad address T5:INT"},
        {"a block number past 65535", Host() + " DB65536.DBW0", 2, "",
         "bad address DB65536.DBW0"},
        {"a string without capacity", Host() + " DB1.DBB0:STRING[0]", 2, "",
         "bad address DB1.DBB0:STRING[0]"},
        {"something after the address", Host() + " MW0x", 2, "", "bad address MW0x"},
        {"no address", Host(), 2, "", "usage: monitor"},
        {"no rounds", "-n 0 " + Host() + " DB1.DBW0", 2, "", "usage: monitor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TRun run = RunMonitor(GetParam().Path, "-n 1 " + c.Args);
        EXPECT_EQ(c.Status, run.Status) << Describe(run);
        EXPECT_NE(std::string::npos, run.Out.find(c.Out)) << Describe(run);
        EXPECT_NE(std::string::npos, run.Err.find(c.Err)) << Describe(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ExampleRunTest, ::testing::ValuesIn(ExampleBuilds()),
                         [](const ::testing::TestParamInfo<TBuild>& info) {
                             return info.param.Name;
                         });

}  // namespace
}  // namespace corvane::testing
