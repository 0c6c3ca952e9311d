// The command line itself: options that do not belong to the chosen kind,
// mistyped commands and options with a suggestion, and "corvane help".
// Nothing here reaches a PLC: every case ends before a link is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRunner.h"
#include "UsageError.h"

namespace corvane::testing {

namespace {

// The arguments given to the tool, and the message it must print after "corvane: " as one line of
// standard error.
struct TUsageCase {
    std::vector<std::string> Args;
    const char* Error;
};

// Most cases give no --kind, so the default tcp applies. Each option is refused by name, and the
// message lists the kinds that do take it.
TEST(ToolCommandLine, RefusesOptionsTheKindDoesNotUse) {
    const TUsageCase cases[] = {
        {{"read", "MW0", "--port", "/dev/ttyS0"},
         "--port does not apply to --kind tcp (only to mpi and ppi)"},
        {{"write", "MW0=1", "--baud", "9600"},
         "--baud does not apply to --kind tcp (only to mpi and ppi)"},
        {{"info", "--kind", "ibh-mpi", "--phone", "123"},
         "--phone does not apply to --kind ibh-mpi (only to mpi and ppi)"},
        {{"monitor", "MW0", "--plc-address", "3"},
         "--plc-address does not apply to --kind tcp (only to mpi, ppi, ibh-mpi and ibh-ppi)"},
        {{"read", "MW0", "--kind", "ppi", "--port", "ttyS0", "--host", "10.0.0.1"},
         "--host does not apply to --kind ppi (only to tcp, ibh-mpi and ibh-ppi)"},
        {{"info", "--kind", "ibh-mpi", "--local-tsap", "0100", "--remote-tsap", "0200"},
         "--local-tsap does not apply to --kind ibh-mpi (only to tcp)"},
    };
    for (const TUsageCase& c : cases) {
        SCOPED_TRACE(c.Error);
        const TToolRun run = RunTool(c.Args);
        // Status 2 is the usage-error exit. Standard output must stay empty, showing the run
        // stopped before doing any work.
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ(std::string("corvane: ") + c.Error + "\n", run.Err);
        EXPECT_EQ("", run.Out);
    }
}

// TSAPs come in pairs, as hex, and replace rack and slot: a value or a
// combination that would be sent otherwise than the user meant is refused.
TEST(ToolCommandLine, RefusesTsapsThatDoNotFit) {
    // A TSAP must be exactly four hex digits, optionally written 01.00 or with a 0x prefix. A
    // well-formed 0000 is refused after parsing, so its message shows the normalised value without
    // quotes: 0x0000 is reported as 0000.
    const TUsageCase cases[] = {
        {{"read", "MW0", "--local-tsap", "0100"},
         "--local-tsap needs --remote-tsap too (a connection request carries both)"},
        {{"read", "MW0", "--remote-tsap", "4D57"},
         "--remote-tsap needs --local-tsap too (a connection request carries both)"},
        {{"read", "MW0", "--local-tsap", "100", "--remote-tsap", "0200"},
         "--local-tsap \"100\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100"},
        {{"read", "MW0", "--local-tsap", "0100", "--remote-tsap", "02000"},
         "--remote-tsap \"02000\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100"},
        {{"read", "MW0", "--local-tsap", "01G0", "--remote-tsap", "0200"},
         "--local-tsap \"01G0\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100"},
        {{"read", "MW0", "--local-tsap", "010.0", "--remote-tsap", "0200"},
         "--local-tsap \"010.0\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100"},
        {{"read", "MW0", "--local-tsap", "0x", "--remote-tsap", "0200"},
         "--local-tsap \"0x\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100"},
        {{"read", "MW0", "--local-tsap", "0100", "--remote-tsap", "-200"},
         "--remote-tsap \"-200\" is not a TSAP: give 4 hex digits, e.g. 0100, 01.00 or 0x0100"},
        {{"read", "MW0", "--local-tsap", "0000", "--remote-tsap", "0200"},
         "--local-tsap 0000 is not a TSAP a PLC accepts"},
        {{"read", "MW0", "--local-tsap", "0100", "--remote-tsap", "0x0000"},
         "--remote-tsap 0000 is not a TSAP a PLC accepts"},
        {{"read", "MW0", "--local-tsap", "0100", "--remote-tsap", "0200", "--slot", "1"},
         "--slot does not apply with --remote-tsap (it replaces rack and slot)"},
        {{"read", "MW0", "--cpu", "logo", "--rack", "0"},
         "--rack does not apply to --cpu logo (it connects with the TSAPs 0100 and 0200; "
         "--local-tsap and --remote-tsap set others)"},
    };
    for (const TUsageCase& c : cases) {
        SCOPED_TRACE(c.Error);
        const TToolRun run = RunTool(c.Args);
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ(std::string("corvane: ") + c.Error + "\n", run.Err);
        EXPECT_EQ("", run.Out);
    }
}

// A did-you-mean appears only when a close name exists, and frobnicate gets the plain message. An
// option written with =value is matched on its name alone. Standard output is not checked here.
TEST(ToolCommandLine, SuggestsTheNameAMistypedCommandOrOptionMeant) {
    const TUsageCase cases[] = {
        {{"reed", "MW0"}, "unknown command \"reed\": did you mean \"read\"? (see 'corvane help')"},
        {{"monitr", "MW0"},
         "unknown command \"monitr\": did you mean \"monitor\"? (see 'corvane help')"},
        {{"frobnicate"}, "unknown command \"frobnicate\" (see 'corvane help')"},
        {{"read", "MW0", "--hots", "x"},
         "unknown option \"--hots\" for read: did you mean \"--host\"? (see 'corvane help read')"},
        {{"monitor", "MW0", "--intervall=100"},
         "unknown option \"--intervall\" for monitor: did you mean \"--interval\"? (see "
         "'corvane help monitor')"},
        {{"help", "raed"}, "no command \"raed\": did you mean \"read\"?"},
    };
    for (const TUsageCase& c : cases) {
        SCOPED_TRACE(c.Error);
        const TToolRun run = RunTool(c.Args);
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ(std::string("corvane: ") + c.Error + "\n", run.Err);
    }
}

// Returns an empty string when nothing is near. One swapped pair (raed, wirte) or one dropped
// letter (inf) is close enough, while xyz and delete are not.
TEST(ToolCommandLine, ClosestNameTakesSmallTyposOnly) {
    const std::vector<std::string> names = {"read", "write", "monitor", "info"};
    EXPECT_EQ("read", cli::ClosestName("raed", names));
    EXPECT_EQ("write", cli::ClosestName("wirte", names));
    EXPECT_EQ("info", cli::ClosestName("inf", names));
    EXPECT_EQ("", cli::ClosestName("xyz", names));
    EXPECT_EQ("", cli::ClosestName("delete", names));
}

TEST(ToolCommandLine, HelpIsACommandToo) {
    // Help as a command and as --help must print identical text. On a nonzero status the error
    // output is shown with the failure.
    TToolRun run = RunTool({"help"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ(RunTool({"--help"}).Out, run.Out);

    // "help read" must give the read command's own usage, including its --verbose option.
    run = RunTool({"help", "read"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_NE(std::string::npos, run.Out.find("Usage: corvane read")) << run.Out;
    EXPECT_NE(std::string::npos, run.Out.find("--verbose")) << run.Out;
}

}  // namespace

}  // namespace corvane::testing
