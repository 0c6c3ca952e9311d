// Every type of issue 26 both ways against the simulator: what `write` puts
// into the PLC's memory (read there, not only back through the tool), what
// `read` shows of memory set in the simulator; arrays at odd addresses and
// across a request's size, as direct requests and as items; the S7-200
// notation against a simulated S7-200.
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

// Each test gets a simulator with a 1024-byte DB1. Db and SetDb read and write its memory
// directly, so the checks never rely on the tool reading back its own writes.
class ToolTypesSim : public ::testing::Test {
  protected:
    // An ASSERT that fails here leaves only StartSim, and Sim is then set but not started.
    void StartSim(plcsim::TCpuFamily cpu = plcsim::TCpuFamily::S7300) {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 1024}};
        config.Cpu = cpu;
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }
    void SetUp() override { StartSim(); }

    // args is taken by value so the link options can be appended after the command and its
    // addresses.
    TToolRun Run(std::vector<std::string> args) const {
        const std::vector<std::string> link = {
            "--host", "127.0.0.1:" + std::to_string(Sim->Port()), "--timeout", "2000", "--retries",
            "1"};
        args.insert(args.end(), link.begin(), link.end());
        return RunTool(args);
    }

    Bytes Db(size_t start, size_t count) const {
        Bytes bytes;
        Sim->Memory().GetBytes(plcsim::kAreaDataBlock, 1, start, count, bytes);
        return bytes;
    }
    // Any result other than Ok fails the test; the ASSERT returns only from this helper.
    void SetDb(size_t start, const Bytes& bytes) {
        ASSERT_EQ(plcsim::TAccessResult::Ok,
                  Sim->Memory().SetBytes(plcsim::kAreaDataBlock, 1, start, bytes));
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

// Start must equal the byte offset inside Address, because memory is checked at Start.
struct TTypeCase {
    const char* Address;
    const char* Value;
    size_t Start;  // in DB1
    Bytes Plc;
    const char* Shown;
};

// The rows do not overlap (1, 3, 5-6, 7-10, 11-18, 19-22, 23-24, 25-28, 29-36, 37, 38-39, 41-46),
// so one write of all of them leaves each intact. Rows 4 to 8 are read by index below. T#-2h3s is
// -7,203,000 ms = 0xFF921748. S5TIME 12.3 is time base 1 with BCD 123, giving 0x1123.
const TTypeCase kTypes[] = {
    {"DB1.DBB1:SINT", "-100", 1, {0x9C}, "-100"},
    {"DB1.DBB3:USINT", "250", 3, {0xFA}, "250"},
    {"DB1.DBW5:UINT", "60000", 5, {0xEA, 0x60}, "60000"},
    {"DB1.DBD7:UDINT", "4000000000", 7, {0xEE, 0x6B, 0x28, 0x00}, "4000000000"},
    {"DB1.DBD11:LREAL",
     "-1234.5678",
     11,
     {0xC0, 0x93, 0x4A, 0x45, 0x6D, 0x5C, 0xFA, 0xAD},
     "-1234.5678"},
    {"DB1.DBD19:TIME", "T#-2h3s", 19, {0xFF, 0x92, 0x17, 0x48}, "T#-2h3s"},
    {"DB1.DBW23:DATE", "D#2026-12-17", 23, {0x34, 0xBB}, "D#2026-12-17"},
    {"DB1.DBD25:TOD", "TOD#23:10:05.5", 25, {0x04, 0xF8, 0xAA, 0xBC}, "TOD#23:10:05.500"},
    {"DB1.DBB29:DT",
     "DT#2026-12-17-23:10:05.123",
     29,
     {0x26, 0x12, 0x17, 0x23, 0x10, 0x05, 0x12, 0x35},
     "DT#2026-12-17-23:10:05.123"},
    {"DB1.DBB37:CHAR", "Z", 37, {'Z'}, "'Z'"},
    {"DB1.DBW38:S5TIME", "12.3", 38, {0x11, 0x23}, "12.3 s"},
    {"DB1.DBB41:STRING[4]", "abc", 41, {4, 3, 'a', 'b', 'c', 0}, "\"abc\""},
};

// All rows go through one write and one read. Each address is then read alone and must print the
// same line as in the batch.
TEST_F(ToolTypesSim, EveryTypeWrittenLandsInMemoryAndReadsBack) {
    std::vector<std::string> writes = {"write"};
    std::vector<std::string> reads = {"read"};
    for (const TTypeCase& c : kTypes) {
        writes.push_back(std::string(c.Address) + "=" + c.Value);
        reads.push_back(c.Address);
    }
    const TToolRun wrote = Run(writes);
    ASSERT_EQ(0, wrote.Status) << wrote.Err;
    for (const TTypeCase& c : kTypes) {
        SCOPED_TRACE(c.Address);
        // Checked in simulator memory before any read, so a write and a read that are wrong in the
        // same way still fail.
        EXPECT_EQ(c.Plc, Db(c.Start, c.Plc.size()));
    }
    const TToolRun read = Run(reads);
    ASSERT_EQ(0, read.Status) << read.Err;
    const std::vector<std::string> lines = Lines(read.Out);
    ASSERT_EQ(std::size(kTypes), lines.size()) << read.Out;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(std::string(Run({"read", kTypes[i].Address}).Out),
                  lines[i] + "\n");  // one at a time gives the same
        // Checks only that the line contains " = " followed by the expected shown text.
        EXPECT_NE(std::string::npos, lines[i].find(std::string(" = ") + kTypes[i].Shown))
            << lines[i];
    }
}

// The reverse direction: bytes are placed straight into memory, then read with --json. Its
// "values" array keeps request order, with "text" and "value" for each address.
TEST_F(ToolTypesSim, MemorySetInThePlcShowsInEachType) {
    for (const TTypeCase& c : kTypes) SetDb(c.Start, c.Plc);
    std::vector<std::string> args = {"read", "--json"};
    for (const TTypeCase& c : kTypes) args.push_back(c.Address);
    const TToolRun run = Run(args);
    ASSERT_EQ(0, run.Status) << run.Err;
    const nlohmann::json values = nlohmann::json::parse(run.Out).at("values");
    ASSERT_EQ(std::size(kTypes), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(kTypes[i].Address);
        EXPECT_EQ(kTypes[i].Shown, values[i].at("text").get<std::string>());
    }
    // The indices follow kTypes: 4 LREAL, 5 TIME, 6 DATE, 7 TOD, 8 DT. -7203000 is T#-2h3s in
    // milliseconds.
    EXPECT_EQ(-7203000, values[5].at("value"));
    EXPECT_EQ("2026-12-17", values[6].at("value"));
    EXPECT_EQ("23:10:05.500", values[7].at("value"));
    EXPECT_EQ("2026-12-17T23:10:05.123", values[8].at("value"));
    // An exact comparison: the row's bytes must decode to the same double as the literal.
    EXPECT_EQ(-1234.5678, values[4].at("value").get<double>());
}

// An array at an odd address and longer than one request carries (240-byte
// PDU): written from a list, in memory element by element, read back as a
// list both by direct requests and as a packed item.
TEST_F(ToolTypesSim, ArraysAtOddAddressesAndAcrossARequestsSize) {
    std::string list = "[";
    Bytes expected;
    // 150 INTs take 300 bytes. The values run from -15000 in steps of 211 up to 16439, all within
    // -32768..32767.
    for (int i = 0; i < 150; ++i) {
        const int value = i * 211 - 15000;
        list += (i > 0 ? ", " : "") + std::to_string(value);
        // High byte first; for -15000, the two's-complement 0xC568 gives C5 then 68.
        expected.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        expected.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    list += "]";
    // Guard bytes just before and after bytes 101..400 must survive the write.
    SetDb(100, {0xAA});
    // Two STRING[3] elements 6 apart: at 411, max 3, length 1, 'q'; at 417, length 2, "rs".
    SetDb(411, {3, 1, 'q', 0, 0, 0, 3, 2, 'r', 's'});
    // BOOL[4] from 431.5 covers 431.5, 431.6, 431.7 and 432.0; byte 432 is never set, so the last
    // bit is false.
    SetDb(431, {0xA0});  // bits 431.5 and 431.7
    SetDb(401, {0x55});
    const TToolRun wrote = Run({"write", "DB1.DBW101:INT[150]=" + list});
    ASSERT_EQ(0, wrote.Status) << wrote.Err;
    EXPECT_EQ(expected, Db(101, 300));
    EXPECT_EQ(Bytes{0xAA}, Db(100, 1));  // the neighbours stay as they were
    EXPECT_EQ(Bytes{0x55}, Db(401, 1));

    const TToolRun direct = Run({"read", "DB1.DBW101:INT[150]"});
    ASSERT_EQ(0, direct.Status) << direct.Err;
    // The list comes back in exactly the text it was written with.
    EXPECT_EQ("DB1.DBW101:INT[150] = " + list + "\n", direct.Out);

    // Each output line is parsed as one JSON frame, and only the last is checked. Items keep the
    // given order and names.
    const TToolRun items =
        Run({"monitor", "--json", "--seconds", "1", "--interval", "200", "big=DB1.DBW101:INT[150]",
             "s=DB1.DBB411:STRING[3][2]", "bits=DB1.DBX431.5:BOOL[4]"});
    ASSERT_EQ(0, items.Status) << items.Err;
    const std::vector<std::string> frames = Lines(items.Out);
    ASSERT_FALSE(frames.empty());
    const nlohmann::json last = nlohmann::json::parse(frames.back());
    // The written list is valid JSON, so it serves as the expected array.
    nlohmann::json values = nlohmann::json::parse(list);
    EXPECT_EQ(values, last.at("items").at(0).at("value"));
    EXPECT_EQ("big", last.at("items").at(0).at("name"));
    EXPECT_EQ(nlohmann::json::parse(R"(["q", "rs"])"), last.at("items").at(1).at("value"));
    EXPECT_EQ(nlohmann::json::parse("[true, false, true, false]"),
              last.at("items").at(2).at("value"));
}

TEST_F(ToolTypesSim, StringAndBoolArraysKeepTheirNeighbours) {
    // Starting from 0xFF shows which bits were kept. Byte 10 keeps bits 0-4 and gains bit 6,
    // giving 0x5F. Byte 11 gets only bit 7, giving 0x80. Byte 12 loses only bit 0, giving 0xFE.
    SetDb(10, {0xFF, 0xFF, 0xFF});
    // Element 0 covers bytes 21..25 and byte 26 is padding. "xyz" fills element 1, at 27..31.
    const TToolRun wrote = Run({"write", "DB1.DBX10.5:BOOL[12]=[0,1,0,0,0,0,0,0,0,0,1,0]",
                                "DB1.DBB21:STRING[3][2]=[\"ab\", \"xyz\"]"});
    ASSERT_EQ(0, wrote.Status) << wrote.Err;
    // Bits 10.5 .. 12.0: 10.5=0 10.6=1 10.7=0, 11.0..11.6=0, 11.7=1, 12.0=0.
    EXPECT_EQ((Bytes{0x5F, 0x80, 0xFE}), Db(10, 3));
    // STRING[3] takes 5 bytes; the next element starts at an even offset, 6 on.
    EXPECT_EQ((Bytes{3, 2, 'a', 'b', 0, 0, 3, 3, 'x', 'y', 'z'}), Db(21, 11));
    // Packed bits and padded strings read back as the same lists that were written.
    const TToolRun read = Run({"read", "DB1.DBX10.5:BOOL[12]", "DB1.DBB21:STRING[3][2]"});
    ASSERT_EQ(0, read.Status) << read.Err;
    EXPECT_EQ(
        "DB1.DBX10.5:BOOL[12] = [0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0]\n"
        "DB1.DBB21:STRING[3][2] = [\"ab\", \"xyz\"]\n",
        read.Out);
}

// The first assignment is valid and the second is not. Exit status 2, no request at the simulator
// and bytes 0-3 still zero show that every value is parsed before anything is sent.
TEST_F(ToolTypesSim, AValueOutOfRangeIsRefusedBeforeAnythingIsSent) {
    const TToolRun run = Run({"write", "DB1.DBW0:INT[2]=[1, 2]", "DB1.DBD4:TIME=T#25d"});
    EXPECT_EQ(2, run.Status);
    EXPECT_EQ(
        "corvane: bad value \"T#25d\" for DB1.DBD4:TIME (TIME): not in "
        "T#-24d20h31m23s648ms..T#24d20h31m23s647ms\n",
        run.Err);
    EXPECT_EQ(0u, Sim->Requests().Count());
    EXPECT_EQ((Bytes{0, 0, 0, 0}), Db(0, 4));
}

TEST_F(ToolTypesSim, S7200NotationReachesVMemoryAndTheAnalogWords) {
    // Stops the S7-300 simulator before StartSim replaces Sim with an S7-200 one.
    Sim->Stop();
    StartSim(plcsim::TCpuFamily::S7200);
    // V memory is DB1: VW10=1234 puts 04 D2 at offset 10, and V2.1=1 sets bit 1 of byte 2. 1.5 as
    // an IEEE single is 3F C0 00 00, and STRING[4] "ab" is 4, 2, 'a', 'b'.
    const TToolRun wrote = Run({"write", "--cpu", "200", "VW10=1234", "V2.1=1", "VD20:REAL=1.5",
                                "%AQW4=77", "VB30:STRING[4]=ab"});
    ASSERT_EQ(0, wrote.Status) << wrote.Err;
    EXPECT_EQ((Bytes{0x04, 0xD2}), Db(10, 2));
    EXPECT_EQ(Bytes{0x02}, Db(2, 1));
    EXPECT_EQ((Bytes{0x3F, 0xC0, 0x00, 0x00}), Db(20, 4));
    EXPECT_EQ((Bytes{4, 2, 'a', 'b'}), Db(30, 4));
    Bytes analog;
    Sim->Memory().GetBytes(plcsim::kAreaAnalogOutputs, 0, 4, 2, analog);
    EXPECT_EQ((Bytes{0, 77}), analog);
    // FF 38 as INT is -200. Timer value 0x2012 is time base 2 with BCD 012, shown as 12 s.
    Sim->Memory().SetBytes(plcsim::kAreaAnalogInputs, 0, 2, {0xFF, 0x38});
    Sim->Memory().SetTimer(37, 0x2012);
    // DB1.DBW10 reads the same word as VW10, so DB notation still works under --cpu 200.
    const TToolRun read = Run({"read", "--cpu", "200", "VW10", "V2.1", "VD20:REAL", "AIW2:INT",
                               "AQW4", "T37", "DB1.DBW10"});
    ASSERT_EQ(0, read.Status) << read.Err;
    EXPECT_EQ(
        "VW10 = 1234\n"
        "V2.1 = 1\n"
        "VD20:REAL = 1.5\n"
        "AIW2:INT = -200\n"
        "AQW4 = 77\n"
        "T37 = 12 s\n"
        "DB1.DBW10 = 1234\n",
        read.Out);
    // Without --cpu 200 the tool says what the notation needs.
    const TToolRun plain = Run({"read", "VW10"});
    EXPECT_EQ(2, plain.Status);
    EXPECT_EQ("corvane: bad address \"VW10\": VW is S7-200 notation: add --cpu 200\n", plain.Err);
}

}  // namespace

}  // namespace corvane::testing
