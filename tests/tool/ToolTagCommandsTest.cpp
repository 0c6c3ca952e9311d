// Tag files on the command line against the simulator: read, write, monitor
// and info by name; a bad tag file refused before anything is sent; tags
// check and tags template; 1,000 tags read in a few packed requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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

// A file of its own for a test, removed at its end.
class TTempFile {
  public:
    // The path carries the process id and the test's name, so concurrent runs do not collide. A
    // file is written only when text is given, so a TTempFile without text leaves the path free
    // for the tool to create.
    explicit TTempFile(const std::string& name, const std::string& text = "")
        : Path("/tmp/corvane-tags-" + std::to_string(getpid()) + "-" + name) {
        if (!text.empty()) std::ofstream(Path, std::ios::binary) << text;
    }
    // Removes the file whether the test or the tool made it. A path that was never created is
    // simply left as it is.
    ~TTempFile() { std::remove(Path.c_str()); }
    std::string Read() const {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string Path;
};

// A comment line, a header, and five tags covering: a type column, a type inside the address, an
// all-default row, an INT array, and a STRING with a quoted comment containing a comma.
const char kTags[] =
    "# the tank\n"
    "name,address,type,mode,comment\n"
    "Level,DB1.DBD0,REAL,cyclic-read,level in m\n"
    "setpoint,DB1.DBD4:REAL,,cyclic,\n"
    "pump,DB1.DBX8.0,,,\n"
    "temps,DB1.DBW10,INT[3],,\n"
    "batch,DB1.DBB20,STRING[8],on-demand,\"name, as given\"\n";

class ToolTagCommands : public ::testing::Test {
  protected:
    // Each test gets a fresh simulator with one DB1 of 4096 bytes, so memory and the request log
    // start empty.
    void SetUp() override {
        plcsim::TSimConfig config;
        config.DataBlocks = {{1, 4096}};
        Sim = std::make_unique<plcsim::TIsoTcpServer>(config);
        ASSERT_TRUE(Sim->Start()) << Sim->LastError();
    }

    // Adds host, a 2000 ms timeout and one retry after the test's arguments. args is taken by
    // value so it can be extended in place.
    TToolRun Run(std::vector<std::string> args) const {
        const std::vector<std::string> link = {
            "--host", "127.0.0.1:" + std::to_string(Sim->Port()), "--timeout", "2000", "--retries",
            "1"};
        args.insert(args.end(), link.begin(), link.end());
        return RunTool(args);
    }

    // Reads simulator memory directly, without the tool, to check what a write stored.
    Bytes Db(size_t start, size_t count) const {
        Bytes bytes;
        Sim->Memory().GetBytes(plcsim::kAreaDataBlock, 1, start, count, bytes);
        return bytes;
    }
    void SetDb(size_t start, const Bytes& bytes) {
        ASSERT_EQ(plcsim::TAccessResult::Ok,
                  Sim->Memory().SetBytes(plcsim::kAreaDataBlock, 1, start, bytes));
    }

    std::unique_ptr<plcsim::TIsoTcpServer> Sim;
};

TEST_F(ToolTagCommands, ReadsTheTagsOfAFileByName) {
    const TTempFile tags("read.csv", kTags);
    // 0x40200000 is the big-endian IEEE 754 single for 2.5. Bytes 4..7 stay zero, so setpoint
    // reads 0.
    SetDb(0, {0x40, 0x20, 0x00, 0x00});  // 2.5
    SetDb(8, {0x01});
    // Three big-endian INTs: 0x0001 = 1, 0xFFFF = -1, 0x0003 = 3.
    SetDb(10, {0, 1, 0xFF, 0xFF, 0, 3});
    // S7 STRING: maximum length 8, current length 3, then the characters "one".
    SetDb(20, {8, 3, 'o', 'n', 'e'});
    const TToolRun all = Run({"read", "--tags", tags.Path});
    ASSERT_EQ(0, all.Status) << all.Err;
    EXPECT_EQ(
        "Level = 2.5\n"
        "setpoint = 0\n"
        "pump = 1\n"
        "temps = [1, -1, 3]\n"
        "batch = \"one\"\n",
        all.Out);
    // Names in any case, mixed with addresses and NAME=ADDRESS.
    const TToolRun some =
        Run({"read", "--json", "--tags", tags.Path, "LEVEL", "DB1.DBB8", "flag=DB1.DBX8.0"});
    ASSERT_EQ(0, some.Status) << some.Err;
    const nlohmann::json values = nlohmann::json::parse(some.Out).at("values");
    EXPECT_EQ(nlohmann::json::parse(R"([
        {"name": "Level", "address": "DB1.DBD0:REAL", "type": "REAL", "value": 2.5, "text": "2.5"},
        {"address": "DB1.DBB8", "type": "BYTE", "value": 1, "text": "1"},
        {"name": "flag", "address": "DB1.DBX8.0", "type": "BOOL", "value": true, "text": "1"}
    ])"),
              values);
    // NAME=ADDRESS needs no tag file.
    const TToolRun named = Run({"read", "level=DB1.DBD0:REAL"});
    EXPECT_EQ("level = 2.5\n", named.Out);
}

TEST_F(ToolTagCommands, WritesByNameAndRefusesReadOnlyTags) {
    const TTempFile tags("write.json",
                         R"({"tags": [
  {"name": "level", "address": "DB1.DBD0:REAL", "mode": "cyclic-read"},
  {"name": "setpoint", "address": "DB1.DBD4", "type": "REAL"},
  {"name": "temps", "address": "DB1.DBW10:INT[3]"}
]})");
    const TToolRun wrote =
        Run({"write", "--tags", tags.Path, "Setpoint=-2.5", "temps=[4, 5, -6]", "MW0=7"});
    ASSERT_EQ(0, wrote.Status) << wrote.Err;
    EXPECT_EQ("wrote setpoint = -2.5\nwrote temps = [4, 5, -6]\nwrote MW0 = 7\n", wrote.Out);
    // -2.5 as a big-endian IEEE 754 single is 0xC0200000.
    EXPECT_EQ((Bytes{0xC0, 0x20, 0, 0}), Db(4, 4));
    // The array 4, 5, -6 becomes three big-endian words; -6 is 0xFFFA.
    EXPECT_EQ((Bytes{0, 4, 0, 5, 0xFF, 0xFA}), Db(10, 6));

    // After clearing, the count below covers only the refused run. Nothing may go out even for the
    // valid setpoint=1, because one read-only tag refuses the whole command.
    Sim->Requests().Clear();
    const TToolRun refused = Run({"write", "--tags", tags.Path, "setpoint=1", "level=1"});
    EXPECT_EQ(2, refused.Status);
    EXPECT_EQ("corvane: tag \"level\" is read-only (mode cyclic-read in " + tags.Path + ")\n",
              refused.Err);
    EXPECT_EQ(0u, Sim->Requests().Count());
    const TToolRun unknown = Run({"write", "--tags", tags.Path, "levle=1"});
    EXPECT_EQ(2, unknown.Status);
    // An unknown name is tried as an address next, and the message gives both reasons.
    EXPECT_EQ("corvane: no tag \"levle\" in " + tags.Path +
                  "; bad address \"levle\": unknown area LEVLE (DB, I, Q, M, T or C)\n",
              unknown.Err);
}

TEST_F(ToolTagCommands, ABadTagFileIsRefusedRowByRowBeforeAnythingIsSent) {
    const TTempFile tags("bad.csv",
                         "name,address\n"
                         "a,DB1.DBW0\n"
                         "b,DB1.DBW\n"
                         "A,DB1.DBW2\n");
    // Row 3's address and row 4's name, a duplicate of a in other letters, are both reported. Each
    // command refuses the file before connecting.
    for (const char* command : {"read", "monitor", "info"}) {
        SCOPED_TRACE(command);
        const TToolRun run = Run({command, "--tags", tags.Path});
        EXPECT_EQ(2, run.Status);
        EXPECT_EQ("corvane: " + tags.Path + ":3: bad address \"DB1.DBW\": missing byte address\n" +
                      "corvane: " + tags.Path + ":4: duplicate name \"A\" (first on line 2)\n",
                  run.Err);
    }
    const TToolRun write = Run({"write", "--tags", tags.Path, "a=1"});
    EXPECT_EQ(2, write.Status);
    // The log was never cleared in this test, so the zero covers the read, monitor and info runs
    // as well as the write.
    EXPECT_EQ(0u, Sim->Requests().Count());
    const TToolRun missing = Run({"read", "--tags", "/nonexistent/tags.csv"});
    EXPECT_EQ(2, missing.Status);
    EXPECT_EQ("corvane: /nonexistent/tags.csv: cannot be read\n", missing.Err);
}

TEST_F(ToolTagCommands, TagsCheckAndTemplate) {
    const TTempFile made("template.csv");
    // The template path does not exist yet, since TTempFile wrote nothing. A second run refuses to
    // overwrite it without --force.
    const TToolRun wrote = RunTool({"tags", "template", made.Path});
    ASSERT_EQ(0, wrote.Status) << wrote.Err;
    EXPECT_EQ("wrote " + made.Path + "\n", wrote.Out);
    const TToolRun again = RunTool({"tags", "template", made.Path});
    EXPECT_EQ(2, again.Status);
    EXPECT_EQ("corvane: " + made.Path + " exists; --force overwrites it\n", again.Err);
    const TToolRun checked = RunTool({"tags", "check", made.Path});
    EXPECT_EQ(0, checked.Status) << checked.Err;
    // The template holds 6 tags whose data add up to 39 bytes.
    EXPECT_EQ(made.Path + ": 6 tags, all good (39 bytes of PLC data)\n", checked.Out);

    // With --json and no path, the template goes to standard output. It is saved to a file so that
    // tags check can read it.
    const TToolRun json = RunTool({"tags", "template", "--json"});
    ASSERT_EQ(0, json.Status);
    const TTempFile jsonFile("template.json", json.Out);
    const TToolRun listed = RunTool({"tags", "check", "--json", jsonFile.Path});
    ASSERT_EQ(0, listed.Status) << listed.Err;
    const nlohmann::json document = nlohmann::json::parse(listed.Out);
    EXPECT_TRUE(document.at("good").get<bool>());
    EXPECT_EQ(6u, document.at("tags").size());
    EXPECT_EQ("DB1.DBW28:INT[4]", document.at("tags").at(4).at("address"));

    // Row 2 uses S7-200 notation and row 3 has an extra field. Both are reported, and check exits
    // 1 while naming the count on standard output.
    const TTempFile bad("bad.csv", "name,address\nx,VW10\ny,DB1.DBW0,extra\n");
    const TToolRun failed = RunTool({"tags", "check", bad.Path});
    EXPECT_EQ(1, failed.Status);
    EXPECT_EQ(bad.Path + ": 2 problems\n", failed.Out);
    EXPECT_EQ("corvane: " + bad.Path +
                  ":2: bad address \"VW10\": VW is S7-200 notation: add --cpu 200\n"
                  "corvane: " +
                  bad.Path + ":3: 3 fields, but the header has 2\n",
              failed.Err);
    // With --cpu 200, VW10 is accepted, so only the field count problem remains.
    const TToolRun s7200 = RunTool({"tags", "check", "--cpu", "200", bad.Path});
    EXPECT_EQ("corvane: " + bad.Path + ":3: 3 fields, but the header has 2\n", s7200.Err);
}

TEST_F(ToolTagCommands, InfoChecksTheTagsAgainstTheDataBlocks) {
    // DB1 has 4096 bytes. DBD4092 covers bytes 4092..4095 and fits, but DBW4095 would need byte
    // 4096. DB7 does not exist. M0.0 is not in a data block, so it is not measured against one.
    // That leaves 2 of the 5 tags reported.
    const TTempFile tags("info.csv",
                         "name,address\nfirst,DB1.DBW0\nlast,DB1.DBD4092\nover,DB1.DBW4095\n"
                         "elsewhere,DB7.DBW0\nflag,M0.0\n");
    const TToolRun run = Run({"info", "--tags", tags.Path});
    EXPECT_EQ(1, run.Status);
    EXPECT_NE(std::string::npos, run.Out.find("tags       5 in " + tags.Path + ": 2 not\n"))
        << run.Out;
    EXPECT_EQ(
        "corvane: tag over (DB1.DBW4095): beyond the end of DB1 (4096 bytes)\n"
        "corvane: tag elsewhere (DB7.DBW0): DB7: block does not exist (0xD209)\n",
        run.Err);
}

// Issue 26, item 5: a thousand tags go out packed, not one request each.
TEST_F(ToolTagCommands, AThousandTagsAreReadInAFewPackedRequests) {
    // Tag i reads DB1.DBW(4*i), which holds i as a big-endian word. For example, i = 300 sits at
    // byte 1200 as 0x01 0x2C. Line i is then "level_i = i".
    std::string text = "name,address\n";
    for (int i = 0; i < 1000; ++i) {
        text += "level_" + std::to_string(i) + ",DB1.DBW" + std::to_string(i * 4) + "\n";
        SetDb(static_cast<size_t>(i * 4), {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    }
    const TTempFile tags("thousand.csv", text);
    Sim->Requests().Clear();
    const auto start = std::chrono::steady_clock::now();
    const TToolRun run = Run({"read", "--tags", tags.Path});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_EQ(0, run.Status) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(1000u, lines.size());
    // Samples every 111th line, 0 through 999, rather than all thousand.
    for (int i = 0; i < 1000; i += 111) {
        EXPECT_EQ("level_" + std::to_string(i) + " = " + std::to_string(i),
                  lines[static_cast<size_t>(i)]);
    }
    // Counts only read-variable requests. Fewer than 50 for 1000 tags shows many items packed into
    // each request. The time is printed but not asserted.
    size_t reads = 0;
    for (const auto& request : Sim->Requests().Requests())
        if (request.Function == plcsim::kFuncReadVar) ++reads;
    EXPECT_LT(reads, 50u) << "read requests for 1000 tags";
    std::printf("1000 tags: %zu read requests, %zu requests in all, %lld ms\n", reads,
                Sim->Requests().Count(), static_cast<long long>(ms));
}

}  // namespace

}  // namespace corvane::testing
