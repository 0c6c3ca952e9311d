// Tag files as a table of rows: what a good row becomes, and each bad row's
// exact complaint with its line; CSV (header, quotes, comments, ';') and JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TagFile.h"
#include "corvane.h"

namespace corvane::testing {

namespace {

using cli::TNotation;
using cli::TTagTable;

// All eight columns are in the header, so a good row can fill any of them or leave trailing ones
// out.
const char kHeader[] = "name,address,type,mode,scan_class,page,refresh,comment\n";

// One CSV row and every field of the tag it must become. Address is the canonical text.
struct TGoodRow {
    const char* Row;
    const char* Name;
    const char* Address;  // canonical, with its type
    int32_t Mode;
    int ScanClass;
    int Page;
    int RefreshMs;
    const char* Comment;
};

// Blank fields take the defaults: cyclic mode and zeros. Other rules shown: the type column
// ignores case, % is dropped, spaces are trimmed, and a mode may be given by number (3 gives
// cyclic-read). Refresh accepts 250ms, "0.5 s" (500) and "2s" (2000). Doubled quotes become one
// quote, a quoted newline stays in the comment, and 255, 32767 and 65535 are the largest accepted
// values.
const TGoodRow kGood[] = {
    {"level,DB1.DBD0,REAL,cyclic-read,0,0,500,level in m", "level", "DB1.DBD0:REAL",
     CV_MODE_CYCLIC_READ, 0, 0, 500, "level in m"},
    {"setpoint,DB1.DBD4:REAL,,,,,,", "setpoint", "DB1.DBD4:REAL", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"setpoint,DB1.DBD4:REAL,real,,,,,", "setpoint", "DB1.DBD4:REAL", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"pump_1.on,%DB1.DBX8.0", "pump_1.on", "DB1.DBX8.0", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"  spaced  ,  MW10  ,  INT  ", "spaced", "MW10:INT", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"batch,DB1.DBB10,STRING[16],on-demand,1,2,250ms,\"name, as given\"", "batch",
     "DB1.DBB10:STRING[16]", CV_MODE_ON_DEMAND, 1, 2, 250, "name, as given"},
    {"q,DB1.DBW0,,on_demand_read,255,32767,65535,\"say \"\"hi\"\"\"", "q", "DB1.DBW0",
     CV_MODE_ON_DEMAND_READ, 255, 32767, 65535, "say \"hi\""},
    {"m3,DB1.DBW0,,3,,,,", "m3", "DB1.DBW0", CV_MODE_CYCLIC_READ, 0, 0, 0, ""},
    {"temps,DB1.DBW28,INT[4]", "temps", "DB1.DBW28:INT[4]", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"Run-Time,DB1.DBD36,TIME", "Run-Time", "DB1.DBD36:TIME", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"_x,T5", "_x", "T5", CV_MODE_CYCLIC, 0, 0, 0, ""},
    {"slow,DB1.DBW0,,,,,0.5 s", "slow", "DB1.DBW0", CV_MODE_CYCLIC, 0, 0, 500, ""},
    {"slower,DB1.DBW0,,,,,2s", "slower", "DB1.DBW0", CV_MODE_CYCLIC, 0, 0, 2000, ""},
    {"multi,DB1.DBW0,,,,,,\"two\nlines\"", "multi", "DB1.DBW0", CV_MODE_CYCLIC, 0, 0, 0,
     "two\nlines"},
};

TEST(ToolTagFileTest, GoodRowsBecomeTags) {
    for (const TGoodRow& c : kGood) {
        SCOPED_TRACE(c.Row);
        TTagTable table;
        const std::vector<std::string> problems =
            cli::ParseTagCsv(std::string(kHeader) + c.Row + "\n", TNotation::S7300, table);
        ASSERT_EQ(std::vector<std::string>(), problems);
        ASSERT_EQ(1u, table.Tags.size());
        const cli::TTag& tag = table.Tags[0];
        EXPECT_EQ(c.Name, tag.Name);
        EXPECT_EQ(c.Address, tag.Address.Text);
        EXPECT_EQ(c.Mode, tag.Mode);
        EXPECT_EQ(c.ScanClass, tag.ScanClass);
        EXPECT_EQ(c.Page, tag.Page);
        EXPECT_EQ(c.RefreshMs, tag.RefreshMs);
        EXPECT_EQ(c.Comment, tag.Comment);
        EXPECT_EQ(2, tag.Line);
    }
}

// A bad row and the single problem it must produce.
struct TBadRow {
    const char* Row;
    const char* Problem;  // after "2: "
};

// A type column is joined to the address and parsed again, so its message wraps the address error.
// A name that reads as an address is refused. Refresh is converted to ms before the range check,
// so "66 s" reports 66000 ms. Fractional ms, minutes and negative values are not times.
const TBadRow kBad[] = {
    {",DB1.DBW0", "missing name"},
    {"x,", "missing address for x"},
    {"x", "missing address for x"},
    {"1x,DB1.DBW0",
     "bad name \"1x\": a name starts with a letter or _ and holds letters, digits, _ . and -"},
    {"a b,DB1.DBW0",
     "bad name \"a b\": a name starts with a letter or _ and holds letters, digits, _ . and -"},
    {"MW10,DB1.DBW0", "name \"MW10\" reads as the address MW10; give the tag another name"},
    {"x,DB1.DBW", "bad address \"DB1.DBW\": missing byte address"},
    {"x,DB1.DBW0,FLOAT",
     "type FLOAT: bad address \"DB1.DBW0:FLOAT\": unknown type FLOAT (BOOL, BYTE, CHAR, SINT, "
     "USINT, WORD, INT, UINT, DATE, S5TIME, DWORD, DINT, UDINT, REAL, LREAL, TIME, TIME_OF_DAY, "
     "DATE_AND_TIME, STRING[n], BYTES[n]; TYPE[n] for an array)"},
    {"x,DB1.DBW0,REAL",
     "type REAL: bad address \"DB1.DBW0:REAL\": REAL needs a double word address (DBD, MD, ID, "
     "QD)"},
    {"x,DB1.DBD0:REAL,DINT", "type DINT disagrees with the address DB1.DBD0:REAL"},
    {"x,DB1.DBW0,,fast", "unknown mode \"fast\" (cyclic, on-demand, cyclic-read, on-demand-read)"},
    {"x,DB1.DBW0,,,256", "scan class \"256\" is not in 0..255"},
    {"x,DB1.DBW0,,,-1", "scan class \"-1\" is not in 0..255"},
    {"x,DB1.DBW0,,,,32768", "page \"32768\" is not in -32768..32767"},
    {"x,DB1.DBW0,,,,,65536", "refresh 65536 ms is not in 0..65535 ms"},
    {"x,DB1.DBW0,,,,,66 s", "refresh 66000 ms is not in 0..65535 ms"},
    {"x,DB1.DBW0,,,,,1.5 ms", "refresh \"1.5 ms\" is not a time (500, 500 ms, 0.5 s)"},
    {"x,DB1.DBW0,,,,,2 min", "refresh \"2 min\" is not a time (500, 500 ms, 0.5 s)"},
    {"x,DB1.DBW0,,,,,-5", "refresh \"-5\" is not a time (500, 500 ms, 0.5 s)"},
    {"x,DB1.DBW0,,,,,,,extra", "9 fields, but the header has 8"},
    {"x,VW10", "bad address \"VW10\": VW is S7-200 notation: add --cpu 200"},
    {"\"x,DB1.DBW0", "a quoted field is not closed"},
    {"\"x\"y,DB1.DBW0", "text after a quoted field's closing quote"},
};

TEST(ToolTagFileTest, BadRowsAreNamedWithTheirLine) {
    for (const TBadRow& c : kBad) {
        SCOPED_TRACE(c.Row);
        TTagTable table;
        const std::vector<std::string> problems =
            cli::ParseTagCsv(std::string(kHeader) + c.Row + "\n", TNotation::S7300, table);
        EXPECT_EQ(std::vector<std::string>{std::string("2: ") + c.Problem}, problems);
    }
}

TEST(ToolTagFileTest, EveryBadRowIsReportedAndCommentsKeepTheirLines) {
    // The separator ";" is taken from the header, and header names ignore case ("Name"). Blank
    // lines and # lines, even indented ones, still count for line numbers. A quoted ";" stays
    // inside its field.
    const std::string text =
        "# plant tags\n"
        "\n"
        "Name;Address;Comment\n"
        "a;DB1.DBW0;first\n"
        "   # a comment further in\n"
        "A;DB1.DBW2;the same name in other letters\n"
        "b;DB1.DBW\n"
        "c;DB1.DBW4;\"semi; colon\"\n";
    TTagTable table;
    const std::vector<std::string> problems = cli::ParseTagCsv(text, TNotation::S7300, table);
    // Parsing goes on after a bad row, so both problems are listed. Names are compared without
    // regard to case, and the first spelling keeps its line in the message.
    EXPECT_EQ((std::vector<std::string>{"6: duplicate name \"A\" (first on line 4)",
                                        "7: bad address \"DB1.DBW\": missing byte address"}),
              problems);
    // Only a and c enter the table. Find("A") succeeds through a regardless of case, while the bad
    // row b is absent.
    ASSERT_EQ(2u, table.Tags.size());
    EXPECT_EQ("semi; colon", table.Tags[1].Comment);
    EXPECT_EQ(8, table.Tags[1].Line);
    EXPECT_NE(nullptr, table.Find("A"));
    EXPECT_EQ(nullptr, table.Find("b"));
}

TEST(ToolTagFileTest, TheHeaderMustNameTheColumns) {
    const struct {
        const char* Text;
        const char* Problem;
    } cases[] = {
        {"", "1: no header row (name,address,...)"},
        {"# only comments\n", "1: no header row (name,address,...)"},
        {"x,DB1.DBW0\n",
         "1: unknown column \"x\" (name, address, type, mode, scan_class, page, refresh, comment)"},
        {"name,type\n",
         "1: the header row names the columns, name and address among them "
         "(name,address,type,mode,scan_class,page,refresh,comment)"},
        {"name,address,name\n", "1: column \"name\" given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TTagTable table;
        EXPECT_EQ(std::vector<std::string>{c.Problem},
                  cli::ParseTagCsv(c.Text, TNotation::S7300, table));
    }
}

// With S7-200 notation, VW10 keeps its text as given but addresses DB1.
TEST(ToolTagFileTest, S7200NotationInATagFileWithCpu200) {
    TTagTable table;
    EXPECT_EQ(std::vector<std::string>(),
              cli::ParseTagCsv("name,address\nlevel,VW10\nvalve,V2.1\nai,AIW0\n", TNotation::S7200,
                               table));
    ASSERT_EQ(3u, table.Tags.size());
    EXPECT_EQ("VW10", table.Tags[0].Address.Text);
    EXPECT_EQ(CV_AREA_DB, table.Tags[0].Address.Area);
    EXPECT_EQ(1, table.Tags[0].Address.DbNumber);
}

TEST(ToolTagFileTest, JsonTagsWithTheSameKeysAndLines) {
    // Keys beside "tags" such as "plant" are ignored. Each tag's line is where its object starts.
    // Braces inside strings ("{brace}", "a } in text") do not disturb the line count.
    const std::string text =
        "{\n"
        "  \"plant\": {\"site\": \"north\"},\n"
        "  \"tags\": [\n"
        "    {\"name\": \"level\", \"address\": \"DB1.DBD0\", \"type\": \"REAL\",\n"
        "     \"mode\": \"cyclic-read\", \"scan_class\": 1, \"page\": 2, \"refresh\": 500},\n"
        "    {\"name\": \"{brace}\", \"address\": \"DB1.DBW0\"},\n"
        "    {\"name\": \"LEVEL\", \"address\": \"DB1.DBW2\"},\n"
        "    {\"name\": \"x\", \"address\": \"DB1.DBW4\", \"colour\": \"red\"},\n"
        "    {\"name\": \"y\", \"address\": [1]},\n"
        "    \"z\",\n"
        "    {\"name\": \"ok\", \"address\": \"MW0\", \"comment\": \"a } in text\"}\n"
        "  ]\n"
        "}\n";
    TTagTable table;
    const std::vector<std::string> problems = cli::ParseTagJson(text, TNotation::S7300, table);
    EXPECT_EQ(
        (std::vector<std::string>{
            "6: bad name \"{brace}\": a name starts with a letter or _ and holds letters, digits, "
            "_ . and -",
            "7: duplicate name \"LEVEL\" (first on line 4)",
            "8: unknown key \"colour\" (name, address, type, mode, scan_class, page, refresh, "
            "comment)",
            "9: \"address\" takes a text or a number",
            "10: a tag is an object {\"name\": ..., \"address\": ...}"}),
        problems);
    ASSERT_EQ(2u, table.Tags.size());
    EXPECT_EQ("DB1.DBD0:REAL", table.Tags[0].Address.Text);
    EXPECT_EQ(CV_MODE_CYCLIC_READ, table.Tags[0].Mode);
    EXPECT_EQ(1, table.Tags[0].ScanClass);
    EXPECT_EQ(2, table.Tags[0].Page);
    EXPECT_EQ(500, table.Tags[0].RefreshMs);
    EXPECT_EQ(11, table.Tags[1].Line);
}

TEST(ToolTagFileTest, BrokenJsonIsNamedWithItsLine) {
    TTagTable table;
    // A bare array of tags is accepted. Broken JSON yields one problem whose text starts with its
    // line, here 3.
    const std::vector<std::string> problems =
        cli::ParseTagJson("[\n {\"name\": \"a\", \"address\": \"MW0\"},\n {\"name\": }\n]\n",
                          TNotation::S7300, table);
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ(0u, problems[0].rfind("3: syntax error", 0)) << problems[0];
    TTagTable other;
    EXPECT_EQ(
        std::vector<std::string>{"1: a JSON tag file is an array of tags or {\"tags\": [...]}"},
        cli::ParseTagJson("{\"items\": []}", TNotation::S7300, other));
}

TEST(ToolTagFileTest, TheTemplatesAreGoodTagFiles) {
    // Both templates, CSV and JSON, must parse without problems into 6 tags.
    for (const bool json : {false, true}) {
        TTagTable table;
        const std::string text = cli::TagTemplate(json);
        EXPECT_EQ(std::vector<std::string>(),
                  json ? cli::ParseTagJson(text, TNotation::S7300, table)
                       : cli::ParseTagCsv(text, TNotation::S7300, table));
        EXPECT_EQ(6u, table.Tags.size());
    }
}

// The tag files in tests/tags are read by the Python package's tests too:
// both must make the tags of plant.expected of them.
TEST(ToolTagFileTest, SharedTagFilesGiveTheSameTagsAsPython) {
    // CORVANE_TAGS_DIR comes from the build. Each non-blank, non-# line of plant.expected is one
    // tag as name|address|mode|scan class|page|refresh|comment.
    const std::string folder = CORVANE_TAGS_DIR;
    std::vector<std::string> expected;
    std::ifstream lines(folder + "/plant.expected");
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') expected.push_back(line);
    }
    // An empty or unreadable plant.expected stops the test here, before any comparison.
    ASSERT_FALSE(expected.empty());
    for (const char* file : {"plant.csv", "plant.json"}) {
        SCOPED_TRACE(file);
        TTagTable table;
        ASSERT_EQ(std::vector<std::string>(),
                  cli::LoadTagFile(folder + "/" + file, TNotation::S7300, table));
        std::vector<std::string> tags;
        for (const cli::TTag& tag : table.Tags) {
            // The mode is written as its number, the same form the expected lines use.
            tags.push_back(tag.Name + "|" + tag.Address.Text + "|" + std::to_string(tag.Mode) +
                           "|" + std::to_string(tag.ScanClass) + "|" + std::to_string(tag.Page) +
                           "|" + std::to_string(tag.RefreshMs) + "|" + tag.Comment);
        }
        EXPECT_EQ(expected, tags);
    }
}

}  // namespace

}  // namespace corvane::testing
