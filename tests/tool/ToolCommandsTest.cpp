// The tool run end to end, as a program of its own, against the simulator in
// this process: read, write and info with their output (JSON parsed back),
// what lands in the PLC's memory, and the failures a user meets.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "corvane.h"
#include "iso/IsoTcpServer.h"
#include "s7/S7Constants.h"

namespace corvane::testing {

namespace {

using Bytes = std::vector<uint8_t>;

// The library's own text for a result code.
std::string LibraryText(int32_t code) {
    // Zeroed so the text is empty if nothing is filled in. One link exists only around
    // GetErrorString, and the count goes back to 0 so no link is left behind for the tool runs.
    char text[64] = {};
    LinkCount(1);
    GetErrorString(0, code, text);
    LinkCount(0);
    return text;
}

class ToolCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plcsim::TSimConfig config;
        // Only DB1 with 1024 bytes and DB10 with 100 bytes exist, so DB99 in later tests is a
        // block the PLC does not have.
        config.DataBlocks = {{1, 1024}, {10, 100}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        // Each test gets a fresh simulator, so memory and request counts start empty; Port() is
        // read after Start.
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(Sim->Port()); }

    // The tool aimed at the simulator.
    TToolRun Run(std::vector<std::string> args) const {
        // Appended after the test's own arguments. A 2000 ms timeout and one retry keep a failing
        // run short.
        const std::vector<std::string> link = {"--host", Host(),      "--timeout",
                                               "2000",   "--retries", "1"};
        args.insert(args.end(), link.begin(), link.end());
        return RunTool(args);
    }

    // An ASSERT in a void helper ends only the helper; the calling test goes on.
    void SetDb(int db, size_t start, const Bytes& bytes) {
        ASSERT_EQ(plcsim::TAccessResult::Ok,
                  Sim->Memory().SetBytes(plcsim::kAreaDataBlock, db, start, bytes));
    }

    Bytes Plc(uint8_t area, int db, size_t start, size_t count) const {
        Bytes bytes;
        Sim->Memory().GetBytes(area, db, start, count, bytes);
        return bytes;
    }

    // Values of every kind where the read test looks for them.
    void FillMemory() {
        // Bytes 0-1 hold the WORD 0x1234 = 4660, byte 2 has bit 1 set, and bytes 4-7 hold
        // 0xC0200000, which is the REAL -2.5.
        SetDb(1, 0, {0x12, 0x34, 0x02, 0x00, 0xC0, 0x20, 0x00, 0x00});
        // A PLC STRING at byte 20: maximum length 10, current length 5, then the characters.
        SetDb(1, 20, {10, 5, 'h', 'e', 'l', 'l', 'o'});
        SetDb(10, 0, {0x01, 0xAB, 0xFF});
        // MB10 = 200, I0.3 comes from bit 3 of 0x08, and QW2 = 0xFFFE = 65534.
        Sim->Memory().SetBytes(plcsim::kAreaFlags, 0, 10, {200});
        Sim->Memory().SetBytes(plcsim::kAreaInputs, 0, 0, {0x08});
        Sim->Memory().SetBytes(plcsim::kAreaOutputs, 0, 2, {0xFF, 0xFE});
        Sim->Memory().SetTimer(5, 0x1123);  // 12.3 s
        // Counters hold BCD, so 0x0123 reads back as 123.
        Sim->Memory().SetCounter(3, 0x0123);
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

TEST_F(ToolCommandsTest, ReadShowsEachValueAtItsCanonicalAddress) {
    FillMemory();
    // Lower-case db1.dbw0 comes back as DB1.DBW0, since output uses the canonical address. BYTES
    // print as hex pairs and STRING in quotes.
    const TToolRun run = Run({"read", "db1.dbw0", "DB1.DBX2.1", "DB1.DBD4:REAL", "MB10", "I0.3",
                              "QW2", "T5", "C3", "DB1.DBB20:STRING[10]", "DB10.DBB0:BYTES[3]"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("", run.Err);
    EXPECT_EQ(
        "DB1.DBW0 = 4660\n"
        "DB1.DBX2.1 = 1\n"
        "DB1.DBD4:REAL = -2.5\n"
        "MB10 = 200\n"
        "I0.3 = 1\n"
        "QW2 = 65534\n"
        "T5 = 12.3 s\n"
        "C3 = 123\n"
        "DB1.DBB20:STRING[10] = \"hello\"\n"
        "DB10.DBB0:BYTES[3] = 01 AB FF\n",
        run.Out);
}

TEST_F(ToolCommandsTest, ReadAsJsonCarriesTypedValues) {
    FillMemory();
    const TToolRun run = Run({"read", "--json", "DB1.DBW0", "DB1.DBX2.1", "DB1.DBD4:REAL",
                              "DB1.DBB20:STRING[10]", "T5", "DB10.DBB0:BYTES[3]"});
    ASSERT_EQ(0, run.Status) << run.Err;
    const nlohmann::json values = nlohmann::json::parse(run.Out).at("values");
    // In JSON a BOOL is true rather than 1, S5TIME is a number of seconds, and BYTES is an array
    // of decimals (0xAB = 171). "text" keeps the plain-output spelling.
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"address": "DB1.DBW0", "type": "WORD", "value": 4660, "text": "4660"},
        {"address": "DB1.DBX2.1", "type": "BOOL", "value": true, "text": "1"},
        {"address": "DB1.DBD4:REAL", "type": "REAL", "value": -2.5, "text": "-2.5"},
        {"address": "DB1.DBB20:STRING[10]", "type": "STRING[10]", "value": "hello",
         "text": "\"hello\""},
        {"address": "T5", "type": "S5TIME", "value": 12.3, "text": "12.3 s"},
        {"address": "DB10.DBB0:BYTES[3]", "type": "BYTES[3]", "value": [1, 171, 255],
         "text": "01 AB FF"}
    ])");
    EXPECT_EQ(expected, values);
}

TEST_F(ToolCommandsTest, WriteLandsInPlcMemoryAndLeavesNeighbourBitsAlone) {
    // Byte 2 starts as 0x81, bits 0 and 7. Setting bit 1 and clearing bit 7 must give 0x03, which
    // shows each bit write keeps the other bits of its byte.
    SetDb(1, 2, {0x81});
    const TToolRun run =
        Run({"write", "DB1.DBW0=4660", "DB1.DBX2.1=1", "DB1.DBX2.7=0", "DB1.DBD4:REAL=-2.5",
             "MW10:INT=-2", "T5=12.3", "C3=123", "DB1.DBB20:STRING[10]=hello", "Q0.0=true"});
    EXPECT_EQ(0, run.Status) << run.Err;
    EXPECT_EQ("", run.Err);
    EXPECT_EQ(
        "wrote DB1.DBW0 = 4660\n"
        "wrote DB1.DBX2.1 = 1\n"
        "wrote DB1.DBX2.7 = 0\n"
        "wrote DB1.DBD4:REAL = -2.5\n"
        "wrote MW10:INT = -2\n"
        "wrote T5 = 12.3 s\n"
        "wrote C3 = 123\n"
        "wrote DB1.DBB20:STRING[10] = \"hello\"\n"
        "wrote Q0.0 = 1\n",
        run.Out);
    EXPECT_EQ((Bytes{0x12, 0x34, 0x03, 0x00, 0xC0, 0x20, 0x00, 0x00}),
              Plc(plcsim::kAreaDataBlock, 1, 0, 8));
    // MW10:INT=-2 is stored as two's complement 0xFF 0xFE.
    EXPECT_EQ((Bytes{0xFF, 0xFE}), Plc(plcsim::kAreaFlags, 0, 10, 2));
    EXPECT_EQ(0x1123, Sim->Memory().Timer(5));
    EXPECT_EQ(0x0123, Sim->Memory().Counter(3));
    EXPECT_EQ((Bytes{10, 5, 'h', 'e', 'l', 'l', 'o'}), Plc(plcsim::kAreaDataBlock, 1, 20, 7));
    // Q0.0=true sets bit 0 of output byte 0, and the tool echoes it as 1.
    EXPECT_EQ(Bytes{0x01}, Plc(plcsim::kAreaOutputs, 0, 0, 1));
}

TEST_F(ToolCommandsTest, WriteAsJsonReportsTheValuesSent) {
    const TToolRun run = Run({"write", "--json", "DB1.DBW0=7", "T1=12.34"});
    ASSERT_EQ(0, run.Status) << run.Err;
    // T1=12.34 is reported as 12.3, the value sent rather than the one typed.
    const nlohmann::json expected = nlohmann::json::parse(R"({"values": [
        {"address": "DB1.DBW0", "type": "WORD", "value": 7, "text": "7"},
        {"address": "T1", "type": "S5TIME", "value": 12.3, "text": "12.3 s"}
    ]})");
    EXPECT_EQ(expected, nlohmann::json::parse(run.Out));
}

// A STRING[254] and raw bytes larger than one request takes travel in pieces.
TEST_F(ToolCommandsTest, LongValuesTravelInSeveralRequests) {
    const std::string text(254, 'x');
    TToolRun run = Run({"write", "DB1.DBB100:STRING=" + text});
    ASSERT_EQ(0, run.Status) << run.Err;
    // A STRING without a length is STRING[254]. A full write sets both header bytes to 254
    // (maximum and current length) and then the 254 characters, 256 bytes in all.
    Bytes expected = {254, 254};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(expected, Plc(plcsim::kAreaDataBlock, 1, 100, 256));

    Bytes pattern(600);
    // i * 7 wraps modulo 256, so data read from a wrong offset shows up unless the offset is a
    // multiple of 256.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
    SetDb(1, 400, pattern);
    run = Run({"read", "--json", "DB1.DBB400:BYTES[600]", "DB1.DBB100:STRING"});
    ASSERT_EQ(0, run.Status) << run.Err;
    const nlohmann::json values = nlohmann::json::parse(run.Out).at("values");
    EXPECT_EQ(nlohmann::json(pattern), values.at(0).at("value"));
    EXPECT_EQ(text, values.at(1).at("value"));
}

TEST_F(ToolCommandsTest, InfoShowsConnectionClockAndBlockLengths) {
    // A fixed clock makes the printed time and weekday exact.
    Sim->Memory().SetClock({2026, 12, 16, 21, 30, 5, 123}, false);
    const TToolRun run = Run({"info", "--db", "1", "--db", "10"});
    ASSERT_EQ(0, run.Status) << run.Err;
    // The CPU's own lines (pdu to mode) lie between; ToolInfoCpuTest checks them.
    const std::vector<std::string> lines = Lines(run.Out);
    // Link, connected, the CPU lines, the clock, then one line per requested DB in the order
    // given.
    ASSERT_EQ(13u, lines.size()) << run.Out;
    EXPECT_EQ("link       " + Host() + " (tcp, rack 0, slot 2)", lines[0]);
    // Only the start of the connected line is fixed.
    EXPECT_EQ(0u, lines[1].find("connected  yes")) << lines[1];
    EXPECT_EQ("clock      2026-12-16 21:30:05.123 Wednesday", lines[10]);
    EXPECT_EQ("DB1        1024 bytes", lines[11]);
    EXPECT_EQ("DB10       100 bytes", lines[12]);
}

TEST_F(ToolCommandsTest, InfoAsJsonReportsAMissingBlockAndFails) {
    Sim->Memory().SetClock({2026, 12, 16, 21, 30, 5, 123}, false);
    const TToolRun run = Run({"info", "--json", "--db", "1", "--db", "99"});
    // DB99 is missing, so info exits 1 but still prints the whole JSON. The missing block gets a
    // null length and an error.
    EXPECT_EQ(1, run.Status);
    const std::vector<std::string> errors = Lines(run.Err);
    ASSERT_EQ(1u, errors.size()) << run.Err;
    EXPECT_EQ(0u, errors[0].find("corvane: DB99: ")) << errors[0];

    const nlohmann::json info = nlohmann::json::parse(run.Out);
    EXPECT_EQ(true, info.at("link").at("connected"));
    EXPECT_EQ(Host(), info.at("link").at("host"));
    EXPECT_EQ("2026-12-16T21:30:05.123", info.at("clock").at("time"));
    EXPECT_EQ("Wednesday", info.at("clock").at("weekday"));
    const nlohmann::json& blocks = info.at("data_blocks");
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(nlohmann::json::parse(R"({"number": 1, "length": 1024})"), blocks[0]);
    EXPECT_EQ(99, blocks[1].at("number"));
    EXPECT_TRUE(blocks[1].at("length").is_null()) << blocks[1];
    const int code = blocks[1].at("error").at("code");
    EXPECT_NE(0, code);
    // The text must be exactly the library's own for that code, so the tool passes the library's
    // wording through.
    EXPECT_EQ(LibraryText(code), blocks[1].at("error").at("text"));
}

// One address that fails does not hide the others; the failure is one line.
TEST_F(ToolCommandsTest, AFailedReadIsReportedAndTheOthersStillShown) {
    FillMemory();
    const TToolRun run = Run({"read", "DB1.DBW0", "DB99.DBW0", "MB10"});
    // Status 1 marks a run where requests went out but an item failed, unlike 2 for a command
    // refused before sending.
    EXPECT_EQ(1, run.Status);
    EXPECT_EQ("DB1.DBW0 = 4660\nMB10 = 200\n", run.Out);
    const std::vector<std::string> errors = Lines(run.Err);
    ASSERT_EQ(1u, errors.size()) << run.Err;
    EXPECT_EQ(0u, errors[0].find("corvane: DB99.DBW0: ")) << errors[0];

    // In JSON the failed item has its error and a null value, as in monitor.
    const TToolRun json = Run({"read", "--json", "DB1.DBW0", "DB99.DBW0"});
    EXPECT_EQ(1, json.Status);
    const nlohmann::json values = nlohmann::json::parse(json.Out).at("values");
    ASSERT_EQ(2u, values.size());
    EXPECT_EQ(4660, values[0].at("value"));
    EXPECT_TRUE(values[1].at("value").is_null()) << values[1];
    EXPECT_NE(0, values[1].at("error").at("code").get<int>()) << values[1];
}

struct TRefusedCommand {
    std::vector<std::string> Args;
    const char* Error;
};

TEST_F(ToolCommandsTest, BadAddressesAndValuesAreRefusedBeforeAnythingIsSent) {
    // A bad argument refuses the whole command even when others are valid, as the first case
    // shows. MW30=-5 shows that a WORD is unsigned and that the message suggests the :INT form.
    const TRefusedCommand cases[] = {
        {{"read", "DB1.DBW0", "DB0.DBW0"},
         "corvane: bad address \"DB0.DBW0\": data block number 0 is not in 1..65535"},
        {{"read", "DB1.DBX0.8"}, "corvane: bad address \"DB1.DBX0.8\": bit 8 is not in 0..7"},
        {{"write", "MB0=300"}, "corvane: bad value \"300\" for MB0 (BYTE): not in 0..255"},
        {{"write", "DB1.DBW0=1", "MB0"},
         "corvane: bad assignment \"MB0\": expected ADDRESS=VALUE or NAME=VALUE"},
        {{"write", "DB1.DBB0:STRING[2]=abc"},
         "corvane: bad value \"abc\" for DB1.DBB0:STRING[2] (STRING[2]): 3 characters do not fit "
         "STRING[2]"},
        {{"write", "MW30=-5"},
         "corvane: bad value \"-5\" for MW30 (WORD): not in 0..65535; for a signed value write "
         "MW30:INT"},
    };
    for (const TRefusedCommand& c : cases) {
        SCOPED_TRACE(c.Error);
        const TToolRun run = Run(c.Args);
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ(std::string(c.Error) + "\n", run.Err);
        EXPECT_EQ("", run.Out);
    }
    // Zero requests across all cases shows that no refused command sent anything to the simulator.
    EXPECT_EQ(0u, Sim->Requests().Count());
}

TEST(ToolCommandLineTest, HelpVersionAndUsageErrors) {
    TToolRun run = RunTool({"--help"});
    EXPECT_EQ(0, run.Status);
    for (const char* command : {"read", "write", "info"}) {
        EXPECT_NE(std::string::npos, run.Out.find(command)) << command;
    }
    run = RunTool({"read", "--help"});
    EXPECT_EQ(0, run.Status);
    for (const char* option : {"--kind", "--host", "--rack", "--slot", "--cpu", "--port", "--baud",
                               "--timeout", "--retries", "--json", "DB10.DBX4.1"}) {
        EXPECT_NE(std::string::npos, run.Out.find(option)) << option;
    }
    run = RunTool({"--version"});
    EXPECT_EQ(0, run.Status);
    EXPECT_EQ(0u, run.Out.find("corvane ")) << run.Out;

    // No simulator is involved. Each command line must exit 2 with some error text, from an empty
    // command line to --kind mpi given without further options.
    const std::vector<std::vector<std::string>> wrong = {{},
                                                         {"frobnicate"},
                                                         {"read"},
                                                         {"read", "MW0", "--rack", "9"},
                                                         {"read", "MW0", "--kind", "udp"},
                                                         {"read", "MW0", "--kind", "mpi"}};
    for (const std::vector<std::string>& args : wrong) {
        run = RunTool(args);
        EXPECT_EQ(2, run.Status) << run.Err;
        EXPECT_NE("", run.Err);
    }
}

}  // namespace

}  // namespace corvane::testing
