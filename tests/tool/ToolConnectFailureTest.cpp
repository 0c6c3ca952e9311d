// A connection the tool could not make: the cause named in the tool's words
// (from the library's cause code and the options given), plain and as JSON,
// an early end where the library says waiting on is in vain, and the link's
// journal with --verbose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "ConnectFailure.h"
#include "ToolRunner.h"
#include "core/SimFaults.h"
#include "corvane.h"
#include "iso/IsoTcpServer.h"

namespace corvane::testing {

namespace {

using cli::TLinkOptions;

// Builds a library failure record for the text cases: Code is always CV_ERR_NO_EXCHANGE and
// Definite carries the flag. The text is copied with strncpy, bounded one byte short of the
// buffer, so the zeroed last byte stays a terminator even when the text is too long.
CvFailure Failure(int32_t cause, const char* text, bool definite) {
    CvFailure failure = {};
    failure.Cause = cause;
    failure.Code = CV_ERR_NO_EXCHANGE;
    failure.Definite = definite ? 1 : 0;
    std::strncpy(failure.Text, text, sizeof failure.Text - 1);
    return failure;
}

// The serial kinds "mpi" and "ppi" take `where` as Port, and every other kind takes it as Host.
// Slot is fixed at 1, which is why the expected texts say "slot 1"; rack and station are left as
// they are, and the expectations show them as rack 0 and station 2.
TLinkOptions Options(const std::string& kind, const std::string& where) {
    TLinkOptions options;
    options.Kind = kind;
    (kind == "mpi" || kind == "ppi" ? options.Port : options.Host) = where;
    options.Slot = 1;
    return options;
}

// Pairs the tool's options and the library's failure with the one exact line ConnectFailureText
// must return for them.
struct TTextCase {
    TLinkOptions Options;
    CvFailure Failure;
    const char* Expected;
};

// A refused connection to a host without a port names the kind's port: 102 for tcp, 1099 for
// ibh-mpi. The library text is rewritten for some causes (the " of x" is dropped) and kept word
// for word for no_confirm, port_missing and modem_busy. With no cause named, the full target is
// shown, and the 4000 ms bound only when Definite is false.
TEST(ToolConnectFailureText, NamesTheCauseInTheToolsOwnWords) {
    const TTextCase cases[] = {
        {Options("tcp", "127.0.0.1:10199"),
         Failure(CV_CAUSE_REFUSED, "connection refused (nothing listens on port 10199 of x)", true),
         "no connection to 127.0.0.1:10199: connection refused (nothing listens on port 10199)"},
        {Options("tcp", "10.0.0.7"), Failure(CV_CAUSE_REFUSED, "", true),
         "no connection to 10.0.0.7: connection refused (nothing listens on port 102)"},
        {Options("ibh-mpi", "10.0.0.7"), Failure(CV_CAUSE_REFUSED, "", true),
         "no connection to 10.0.0.7: connection refused (nothing listens on port 1099)"},
        {Options("tcp", "plc7:102"), Failure(CV_CAUSE_HOST_NOT_FOUND, "", true),
         "no connection to plc7:102: host plc7 not found"},
        {Options("tcp", "127.0.0.1"), Failure(CV_CAUSE_PLC_REFUSED, "", true),
         "no connection to 127.0.0.1: the PLC refused the connection: check --rack and --slot "
         "(sent rack 0, slot 1)"},
        {Options("ibh-mpi", "gw"), Failure(CV_CAUSE_PLC_REFUSED, "", true),
         "no connection to gw: the PLC refused the connection: check --plc-address (sent "
         "station 2)"},
        {Options("mpi", "/dev/ttyUSB0"),
         Failure(CV_CAUSE_PORT_DENIED, "/dev/ttyUSB0: permission denied", true),
         "no connection: /dev/ttyUSB0: permission denied (is the user in the "
         "dialout group?)"},
        {Options("ppi", "ttyS1"),
         Failure(CV_CAUSE_PORT_BUSY, "/dev/ttyS1: device or resource busy", true),
         "no connection: /dev/ttyS1: device or resource busy (is another program "
         "using it?)"},
        // Causes the library words best keep its text.
        {Options("tcp", "127.0.0.1"),
         Failure(CV_CAUSE_NO_CONFIRM, "no answer to the connection request within 300 ms", false),
         "no connection to 127.0.0.1: no answer to the connection request within 300 ms"},
        {Options("mpi", "COM1"), Failure(CV_CAUSE_PORT_MISSING, "/dev/ttyS0: no such device", true),
         "no connection: /dev/ttyS0: no such device"},
        {Options("mpi", "COM1"), Failure(CV_CAUSE_MODEM_BUSY, "the modem answered BUSY", true),
         "no connection to COM1: the modem answered BUSY"},
        // No cause named: the whole target and the time waited, never "unknown PDU".
        {Options("tcp", "127.0.0.1"), Failure(CV_CAUSE_NONE, "", false),
         "no connection to 127.0.0.1 (tcp, rack 0, slot 1) within 4000 ms: no answer"},
        {Options("mpi", "ttyS0"), Failure(CV_CAUSE_OTHER, "no connection", false),
         "no connection to ttyS0 (mpi, station 2) within 4000 ms: no connection"},
        {Options("mpi", "ttyS0"), Failure(CV_CAUSE_OTHER, "odd", true),
         "no connection to ttyS0 (mpi, station 2): odd"},
    };
    // Each case runs with the same 4000 ms bound; the trace prints the expected line so a failure
    // shows which case it was.
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(c.Expected, cli::ConnectFailureText(c.Options, c.Failure, 4000));
    }
}

// Any value outside the named causes, below zero or one past CV_CAUSE_REQUEST_REFUSED, falls back
// to "other".
TEST(ToolConnectFailureText, CausesHaveSnakeCaseNames) {
    EXPECT_EQ("none", cli::CauseName(CV_CAUSE_NONE));
    EXPECT_EQ("refused", cli::CauseName(CV_CAUSE_REFUSED));
    EXPECT_EQ("plc_refused", cli::CauseName(CV_CAUSE_PLC_REFUSED));
    EXPECT_EQ("port_denied", cli::CauseName(CV_CAUSE_PORT_DENIED));
    EXPECT_EQ("modem_no_dialtone", cli::CauseName(CV_CAUSE_MODEM_NO_DIALTONE));
    EXPECT_EQ("request_refused", cli::CauseName(CV_CAUSE_REQUEST_REFUSED));
    EXPECT_EQ("other", cli::CauseName(-1));
    EXPECT_EQ("other", cli::CauseName(CV_CAUSE_REQUEST_REFUSED + 1));
}

using TClock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, which wall-clock changes do not move.
int64_t MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

class ToolConnectFailure : public ::testing::Test {
  protected:
    // Each test gets a fresh simulator with the default config. The ASSERT ends the test at once
    // if it cannot start, and Port and Host keep its port as text for the expected messages and
    // for --host.
    void SetUp() override {
        Sim = std::make_unique<plcsim::TIsoTcpServer>(plcsim::TSimConfig{});
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
        Port = std::to_string(Sim->Port());
        Host = "127.0.0.1:" + Port;
    }
    void TearDown() override { Sim->Stop(); }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
    std::string Port;
    std::string Host;
};

// Nothing listens: the cause is named at once (the defaults would wait 4 s).
TEST_F(ToolConnectFailure, ARefusedConnectionIsNamedAndEndsAtOnce) {
    // Stopping the simulator before the run leaves nothing listening on Port, so the connect is
    // refused, while Host still names that port.
    Sim->Stop();
    const std::string expected =
        "no connection to " + Host + ": connection refused (nothing listens on port " + Port + ")";
    const TClock::time_point start = TClock::now();
    TToolRun run = RunTool({"read", "DB1.DBW0", "--host", Host});
    // 2500 ms is well under the default 4 s wait, so staying below it shows the tool ended on the
    // refusal and did not wait out its bound.
    EXPECT_LT(MillisecondsSince(start), 2500) << "waited for the whole bound";
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("", run.Out);
    EXPECT_EQ("corvane: " + expected + "\n", run.Err);

    // With --json the same line still goes to standard error. Standard output then holds an object
    // whose "error" has the text, the cause's snake-case name and a nonzero code.
    run = RunTool({"read", "DB1.DBW0", "--host", Host, "--json"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("corvane: " + expected + "\n", run.Err);
    const nlohmann::json error = nlohmann::json::parse(run.Out).at("error");
    EXPECT_EQ(expected, error.at("text"));
    EXPECT_EQ("refused", error.at("cause"));
    EXPECT_NE(0, error.at("code").get<int>());
}

// The simulator answers rack 0, slot 2 only.
TEST_F(ToolConnectFailure, AWrongSlotPointsAtRackAndSlot) {
    // Slot 1 is sent to a simulator that answers slot 2 only, so the PLC side refuses and the text
    // points at --rack and --slot.
    const TToolRun run = RunTool({"info", "--host", Host, "--slot", "1", "--json"});
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("corvane: no connection to " + Host +
                  ": the PLC refused the connection: check --rack and --slot (sent rack 0, slot "
                  "1)\n",
              run.Err);
    EXPECT_EQ("plc_refused", nlohmann::json::parse(run.Out).at("error").at("cause"));
}

// A peer that takes the connection and says nothing may still answer: the
// tool waits its whole bound, and names what went unanswered.
TEST_F(ToolConnectFailure, ASilentPeerTakesTheWholeBound) {
    // The simulator accepts the connection and then never answers, so nothing tells the tool that
    // waiting is in vain.
    Sim->Faults().SetSilentAfter(plcsim::TSilentStep::AfterAccept);
    const TClock::time_point start = TClock::now();
    const TToolRun run =
        RunTool({"read", "MB0", "--host", Host, "--timeout", "300", "--retries", "1"});
    // The run is expected to take at least 600 ms, twice the 300 ms timeout, with --retries 1
    // given.
    EXPECT_GE(MillisecondsSince(start), 600);
    EXPECT_EQ(1, run.Status);
    // rfind at position 0 returning 0 checks a prefix. The rest of the message is left open, but
    // it must hold no "PDU" and fit on one line.
    EXPECT_EQ(0u, run.Err.rfind("corvane: no connection to " + Host + ": ", 0)) << run.Err;
    EXPECT_EQ(std::string::npos, run.Err.find("PDU")) << run.Err;
    EXPECT_EQ(1u, Lines(run.Err).size()) << run.Err;
}

// A serial port that does not exist will not appear by waiting: at once, exit 1.
TEST(ToolSerialFailure, AMissingPortIsNamedAndEndsAtOnce) {
    // The parent directory does not exist, so the port can never appear and the library reports it
    // missing.
    const std::string port = "/nonexistent-corvane-dir/ttyUSB9";
    const TClock::time_point start = TClock::now();
    // --json is given so the cause can be read back as "port_missing" from standard output.
    const TToolRun run = RunTool({"read", "MB0", "--kind", "mpi", "--port", port, "--json"});
    EXPECT_LT(MillisecondsSince(start), 2500) << "waited for the whole bound";
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ(0u, run.Err.rfind("corvane: no connection: " + port + ": ", 0)) << run.Err;
    EXPECT_EQ("port_missing", nlohmann::json::parse(run.Out).at("error").at("cause"));
}

TEST_F(ToolConnectFailure, VerboseShowsTheJournalWithItsTimes) {
    // With the simulator stopped the connect is refused, which gives the journal some entries
    // before the final error line.
    Sim->Stop();
    const TToolRun run = RunTool({"read", "MB0", "--host", Host, "--verbose"});
    EXPECT_EQ(1, run.Status);
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_GE(lines.size(), 2u) << run.Err;
    // A journal entry is a time of day to the millisecond, then a space, then text. Every line but
    // the last must match it, and the last must be the tool's error.
    const std::regex entry(R"(\d\d:\d\d:\d\d\.\d\d\d .+)");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], entry)) << lines[i];
    EXPECT_EQ(0u, lines.back().rfind("corvane: no connection to ", 0)) << lines.back();
}

}  // namespace

}  // namespace corvane::testing
