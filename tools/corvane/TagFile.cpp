// Tag files: CSV or JSON lists of named addresses, every row checked before
// anything is sent, each fault named with its line.
#include "TagFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CsvText.h"

namespace corvane::cli {

namespace {

// Longest name CheckTagName accepts; its message spells the same limit as 64.
constexpr size_t kMaxNameLength = 64;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips only spaces and tabs at both ends; a field of only blanks becomes empty, which BuildTag
// treats as absent.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The columns (and JSON keys) of a tag, by their normalised names.
enum class TColumn { Name, Address, Type, Mode, ScanClass, Page, Refresh, Comment };

// Header text and JSON keys match without case after spaces and hyphens become underscores, so
// "Scan Class", "scan-class" and "SCAN_CLASS" all give ScanClass, and "ScanClass" works through
// "scanclass". On false, column is left unchanged.
bool ColumnOf(const std::string& header, TColumn& column) {
    std::string key = Lower(Trim(header));
    std::replace(key.begin(), key.end(), ' ', '_');
    std::replace(key.begin(), key.end(), '-', '_');
    static const std::map<std::string, TColumn> kColumns = {
        {"name", TColumn::Name},           {"tag", TColumn::Name},
        {"address", TColumn::Address},     {"type", TColumn::Type},
        {"mode", TColumn::Mode},           {"scan_class", TColumn::ScanClass},
        {"scanclass", TColumn::ScanClass}, {"page", TColumn::Page},
        {"refresh", TColumn::Refresh},     {"refresh_ms", TColumn::Refresh},
        {"comment", TColumn::Comment},
    };
    const auto found = kColumns.find(key);
    if (found == kColumns.end()) return false;
    column = found->second;
    return true;
}

// Shown in unknown-column and unknown-key messages, in the same order as the template's header
// row.
const char kColumnList[] = "name, address, type, mode, scan_class, page, refresh, comment";

// Accepts an optional leading '-' and then digits only, at most 9 characters, so stoll cannot
// overflow; the range is checked last. "300" against 0..255 returns false, though value is set to
// 300.
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    const std::string digits = Trim(text);
    if (digits.empty() || digits.size() > 9) return false;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(digits[i])) && !(i == 0 && digits[i] == '-'))
            return false;
    }
    value = std::stoll(digits);
    return value >= min && value <= max;
}

// A refresh time: whole milliseconds ("500", "500 ms") or seconds with up to
// three decimals ("0.5 s").
bool ParseRefreshMs(const std::string& text, int64_t& ms) {
    // "ms" is tested before "s", so "500ms" keeps scale 1 instead of leaving "500m"; a bare "s" or
    // "ms" leaves a non-number that fails below.
    std::string number = Lower(Trim(text));
    int64_t scale = 1;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number = Trim(number.substr(0, number.size() - 2));
    } else if (number.size() > 1 && number.back() == 's') {
        number = Trim(number.substr(0, number.size() - 1));
        scale = 1000;
    }
    // The number is split at '.' and turned into thousandths: "0.5 s" gives whole "0", fraction
    // "500", so 500 thousandths of a second, 500 ms; "500" gives 500000 thousandths of a
    // millisecond, divided back to 500.
    const size_t point = number.find('.');
    std::string whole = number.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    if (whole.empty() || whole.size() > 9 || fraction.size() > 3) return false;
    const auto digitsOnly = [](const std::string& digits) {
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    // A point with no digits after it ("5.") is refused, as are a sign and any other character.
    if (!digitsOnly(whole) || !digitsOnly(fraction) ||
        (point != std::string::npos && fraction.empty()))
        return false;
    fraction.resize(3, '0');  // thousandths
    const int64_t thousandths = std::stoll(whole) * 1000 + std::stoll(fraction);
    // A millisecond value with a fraction, such as "1.5 ms" (1500 thousandths), is refused rather
    // than rounded.
    if (scale == 1 && thousandths % 1000 != 0) return false;  // no parts of a millisecond
    ms = scale == 1 ? thousandths / 1000 : thousandths;
    return true;
}

// The fields of one tag as text, by column; absent ones empty.
using TFields = std::map<TColumn, std::string>;

// Makes a tag of its fields; empty text when it is one, else why not.
std::string BuildTag(const TFields& fields, TNotation notation, TTag& tag) {
    // Absent columns and blank fields read alike as empty, so an empty cell never overrides a TTag
    // default.
    const auto get = [&](TColumn column) {
        const auto found = fields.find(column);
        return found == fields.end() ? std::string() : Trim(found->second);
    };
    // The name is checked first, so a row without one is reported as such even when its address is
    // also bad.
    tag.Name = get(TColumn::Name);
    if (tag.Name.empty()) return "missing name";
    std::string problem = CheckTagName(tag.Name, notation);
    if (!problem.empty()) return problem;
    const std::string address = get(TColumn::Address);
    if (address.empty()) return "missing address for " + tag.Name;
    const std::string type = get(TColumn::Type);
    problem = ParseS7Address(address, tag.Address, notation);
    if (!problem.empty()) return problem;
    // Reparses the address's location with the type column appended. An address without its own
    // ':' type takes the column's type; one with a type must give the same Text in both parses,
    // else the row is refused.
    if (!type.empty()) {
        // The type column types an address without one, or agrees with its type.
        const std::string location = address.substr(0, address.find(':'));
        TS7Address typed;
        problem = ParseS7Address(location + ":" + type, typed, notation);
        if (!problem.empty()) return "type " + type + ": " + problem;
        if (address.find(':') != std::string::npos && typed.Text != tag.Address.Text) {
            return "type " + type + " disagrees with the address " + address;
        }
        tag.Address = typed;
    }
    // An empty mode keeps the TTag default, CV_MODE_CYCLIC.
    const std::string mode = get(TColumn::Mode);
    if (!mode.empty() && !ParseModeName(mode, tag.Mode)) {
        return "unknown mode \"" + mode + "\" (cyclic, on-demand, cyclic-read, on-demand-read)";
    }
    // number is shared by the scan class, page and refresh parses; each sets it before it is read.
    int64_t number = 0;
    const std::string scanClass = get(TColumn::ScanClass);
    if (!scanClass.empty()) {
        if (!ParseNumber(scanClass, 0, 255, number)) {
            return "scan class \"" + scanClass + "\" is not in 0..255";
        }
        tag.ScanClass = static_cast<uint8_t>(number);
    }
    const std::string page = get(TColumn::Page);
    if (!page.empty()) {
        // The range check makes the int16_t cast exact.
        if (!ParseNumber(page, -32768, 32767, number))
            return "page \"" + page + "\" is not in -32768..32767";
        tag.Page = static_cast<int16_t>(number);
    }
    const std::string refresh = get(TColumn::Refresh);
    if (!refresh.empty()) {
        if (!ParseRefreshMs(refresh, number)) {
            return "refresh \"" + refresh + "\" is not a time (500, 500 ms, 0.5 s)";
        }
        // RefreshMs holds 16 bits, so "70 s" (70000 ms) is refused rather than wrapped.
        if (number > 65535)
            return "refresh " + std::to_string(number) + " ms is not in 0..65535 ms";
        tag.RefreshMs = static_cast<uint16_t>(number);
    }
    tag.Comment = get(TColumn::Comment);
    return "";
}

// Adds the tag unless its name is taken; the problem otherwise.
std::string AddTag(TTagTable& table, const TTag& tag) {
    // Compared without case against every tag already added; the message points to the earlier
    // tag's line. A refused tag is never added, so a third copy is also reported against the
    // first.
    for (const TTag& other : table.Tags) {
        if (Lower(other.Name) == Lower(tag.Name)) {
            return "duplicate name \"" + tag.Name + "\" (first on line " +
                   std::to_string(other.Line) + ")";
        }
    }
    table.Tags.push_back(tag);
    return "";
}

// Where a JSON string starting at pos (its opening quote) ends: the index
// after its closing quote.
size_t SkipString(const std::string& text, size_t pos) {
    // A backslash skips the character after it, so \" does not end the string; an unterminated
    // string runs to the end of the text.
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

size_t SkipSpace(const std::string& text, size_t pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

// 1-based: one plus the newlines before the byte; an index past the end is clamped to the text
// size.
int LineAt(const std::string& text, size_t byte) {
    return 1 + static_cast<int>(std::count(
                   text.begin(),
                   text.begin() + static_cast<std::ptrdiff_t>(std::min(byte, text.size())), '\n'));
}

// Where the tag list opens: the document itself when it is an array, else
// the array of its top-level key "tags"; npos when there is none.
size_t TagListStart(const std::string& text) {
    // Scans the raw text with a depth count, stepping over whole strings so brackets inside them
    // do not count. A string is the "tags" key only at depth 1, directly in the top-level object,
    // and with a ':' after it; a "tags" value that is no array gives npos.
    size_t pos = SkipSpace(text, 0);
    if (pos < text.size() && text[pos] == '[') return pos;
    int depth = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            const size_t end = SkipString(text, pos);
            const size_t after = SkipSpace(text, end);
            if (depth == 1 && after < text.size() && text[after] == ':' &&
                text.compare(pos, end - pos, "\"tags\"") == 0) {
                const size_t value = SkipSpace(text, after + 1);
                return value < text.size() && text[value] == '[' ? value : std::string::npos;
            }
            // end - 1 because the loop's ++pos then lands just after the closing quote.
            pos = end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return std::string::npos;
}

// The line on which each element of the tag list starts, in order.
std::vector<int> ElementLines(const std::string& text) {
    // The parsed values carry no positions, so this second pass over the text finds where each
    // list element starts; ParseTagJson pairs these lines with the elements by index.
    std::vector<int> lines;
    const size_t start = TagListStart(text);
    if (start == std::string::npos) return lines;
    int depth = 0;
    bool expecting = false;
    for (size_t pos = start; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        // The first non-space character after the list's '[' or after a ',' at depth 1 starts an
        // element; a ']' there is the end of the list, not an element.
        if (depth == 1 && expecting && c != ']') {
            lines.push_back(LineAt(text, pos));
            expecting = false;
        }
        if (c == '"') {
            pos = SkipString(text, pos) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
            if (depth == 1) expecting = true;
        } else if (c == '}' || c == ']') {
            // Returning to depth 0 is the list's closing ']'; nothing after it is scanned.
            if (--depth == 0) break;
        } else if (c == ',' && depth == 1) {
            expecting = true;
        }
    }
    return lines;
}

// Strings give their text unquoted, null gives empty (read as absent), other scalars their JSON
// spelling: 500 gives "500", true gives "true".
std::string JsonFieldText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

}  // namespace

// Linear and without case; the pointer refers into Tags and stays valid only while that vector is
// not changed.
const TTag* TTagTable::Find(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const TTag& tag : Tags) {
        if (Lower(tag.Name) == wanted) return &tag;
    }
    return nullptr;
}

std::string CheckTagName(const std::string& name, TNotation notation) {
    if (name.empty()) return "missing name";
    // The message shows only the first 20 characters, then "...".
    if (name.size() > kMaxNameLength) {
        return "name \"" + name.substr(0, 20) + "...\" is longer than 64 characters";
    }
    // good starts from the rule for the first character and is then anded with the rule for each
    // character, the first included.
    const auto first = static_cast<unsigned char>(name[0]);
    bool good = std::isalpha(first) || name[0] == '_';
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        good = good && (std::isalnum(u) || c == '_' || c == '.' || c == '-');
    }
    if (!good) {
        return "bad name \"" + name +
               "\": a name starts with a letter or _ and holds letters, digits, _ . and -";
    }
    // A name that parses as an address is refused: OneItem and ResolveAssignment look up tags
    // before addresses, so such a tag would hide that address.
    TS7Address address;
    if (ParseS7Address(name, address, notation).empty()) {
        return "name \"" + name + "\" reads as the address " + address.Text +
               "; give the tag another name";
    }
    return "";
}

bool ParseModeName(const std::string& text, int32_t& mode) {
    std::string word = Lower(Trim(text));
    // Case is ignored and underscores and spaces become hyphens, so "On Demand_Read" matches
    // "on-demand-read"; the digits 1 to 4 are accepted as well.
    std::replace(word.begin(), word.end(), '_', '-');
    std::replace(word.begin(), word.end(), ' ', '-');
    static const std::map<std::string, int32_t> kModes = {
        {"1", CV_MODE_CYCLIC},         {"cyclic", CV_MODE_CYCLIC},
        {"2", CV_MODE_ON_DEMAND},      {"on-demand", CV_MODE_ON_DEMAND},
        {"3", CV_MODE_CYCLIC_READ},    {"cyclic-read", CV_MODE_CYCLIC_READ},
        {"4", CV_MODE_ON_DEMAND_READ}, {"on-demand-read", CV_MODE_ON_DEMAND_READ},
    };
    const auto found = kModes.find(word);
    if (found == kModes.end()) return false;
    mode = found->second;
    return true;
}

std::string ModeWord(int32_t mode) {
    switch (mode) {
        case CV_MODE_CYCLIC:
            return "cyclic";
        case CV_MODE_ON_DEMAND:
            return "on-demand";
        case CV_MODE_CYCLIC_READ:
            return "cyclic-read";
        case CV_MODE_ON_DEMAND_READ:
            return "on-demand-read";
    }
    // A mode outside the four known ones comes back as its number.
    return std::to_string(mode);
}

std::vector<std::string> ParseTagCsv(const std::string& text, TNotation notation,
                                     TTagTable& table) {
    std::vector<std::string> problems;
    // The separator: ';' when the header row has it and no ',' (as spreadsheets
    // of many locales write), else ','.
    std::string first;  // the header row's text
    {
        // Only the first line that is neither blank nor starts with '#' decides: "name;address"
        // gives ';', but "name;address,type" gives ','.
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const std::string trimmed = Trim(line);
            if (!trimmed.empty() && trimmed[0] != '#') {
                first = trimmed;
                break;
            }
        }
    }
    const char separator =
        first.find(';') != std::string::npos && first.find(',') == std::string::npos ? ';' : ',';
    std::string problem;
    const std::vector<TCsvRecord> records = ReadCsv(text, separator, problem);
    if (records.empty()) {
        problems.push_back(problem.empty() ? "1: no header row (name,address,...)" : problem);
        return problems;
    }
    // The header row.
    std::vector<TColumn> columns;
    bool named = false;
    bool addressed = false;
    // An unknown or repeated header stops the whole file, since no row could then be mapped to its
    // columns.
    for (const std::string& header : records[0].Fields) {
        TColumn column{};
        if (!ColumnOf(header, column)) {
            problems.push_back(std::to_string(records[0].Line) + ": unknown column \"" + header +
                               "\" (" + kColumnList + ")");
            return problems;
        }
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            problems.push_back(std::to_string(records[0].Line) + ": column \"" + header +
                               "\" given twice");
            return problems;
        }
        named = named || column == TColumn::Name;
        addressed = addressed || column == TColumn::Address;
        columns.push_back(column);
    }
    if (!named || !addressed) {
        problems.push_back(std::to_string(records[0].Line) +
                           ": the header row names the columns, name and address among them "
                           "(name,address,type,mode,scan_class,page,refresh,comment)");
        return problems;
    }
    // Each data row is checked on its own and a bad row does not stop the rest, so one run lists
    // every fault. Fewer fields than columns is allowed: the missing trailing fields are absent.
    for (size_t r = 1; r < records.size(); ++r) {
        const TCsvRecord& record = records[r];
        const std::string at = std::to_string(record.Line) + ": ";
        if (record.Fields.size() > columns.size()) {
            problems.push_back(at + std::to_string(record.Fields.size()) +
                               " fields, but the header has " + std::to_string(columns.size()));
            continue;
        }
        TFields fields;
        for (size_t i = 0; i < record.Fields.size(); ++i) fields[columns[i]] = record.Fields[i];
        TTag tag;
        tag.Line = record.Line;
        std::string why = BuildTag(fields, notation, tag);
        // AddTag runs only for a row that built, so a bad row never takes a name.
        if (why.empty()) why = AddTag(table, tag);
        if (!why.empty()) problems.push_back(at + why);
    }
    // A problem ReadCsv reported alongside its records comes after the row problems.
    if (!problem.empty()) problems.push_back(problem);
    return problems;
}

std::vector<std::string> ParseTagJson(const std::string& text, TNotation notation,
                                      TTagTable& table) {
    std::vector<std::string> problems;
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        std::string why = error.what();
        // Keeps the message from "syntax error" onward, dropping what comes before; without that
        // phrase the whole message stays.
        const size_t colon = why.find("syntax error");
        if (colon != std::string::npos) why = why.substr(colon);
        // The line is taken one byte before error.byte, and at byte 0 when byte is 0.
        problems.push_back(std::to_string(LineAt(text, error.byte > 0 ? error.byte - 1 : 0)) +
                           ": " + why);
        return problems;
    }
    const std::vector<int> lines = ElementLines(text);
    const nlohmann::ordered_json* list = &document;
    if (document.is_object()) {
        const auto found = document.find("tags");
        if (found == document.end()) {
            problems.push_back("1: a JSON tag file is an array of tags or {\"tags\": [...]}");
            return problems;
        }
        list = &found.value();
    }
    if (!list->is_array()) {
        problems.push_back("1: a JSON tag file is an array of tags or {\"tags\": [...]}");
        return problems;
    }
    size_t index = 0;
    for (const auto& entry : *list) {
        const int line = index < lines.size() ? lines[index] : 1;
        ++index;
        const std::string at = std::to_string(line) + ": ";
        if (!entry.is_object()) {
            problems.push_back(at + "a tag is an object {\"name\": ..., \"address\": ...}");
            continue;
        }
        TFields fields;
        std::string why;
        // Keys are taken in file order, as ordered_json keeps them, stopping at the first unknown
        // key or nested value; numbers and bools become text so BuildTag parses them like CSV
        // fields.
        for (auto it = entry.begin(); it != entry.end() && why.empty(); ++it) {
            TColumn column{};
            if (!ColumnOf(it.key(), column)) {
                why = "unknown key \"" + it.key() + "\" (" + kColumnList + ")";
            } else if (it.value().is_structured()) {
                why = "\"" + it.key() + "\" takes a text or a number";
            } else {
                fields[column] = JsonFieldText(it.value());
            }
        }
        TTag tag;
        tag.Line = line;
        if (why.empty()) why = BuildTag(fields, notation, tag);
        if (why.empty()) why = AddTag(table, tag);
        if (!why.empty()) problems.push_back(at + why);
    }
    return problems;
}

std::vector<std::string> LoadTagFile(const std::string& path, TNotation notation,
                                     TTagTable& table) {
    // Path is set before reading, so it is recorded even when the file cannot be read.
    table.Path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {path + ": cannot be read"};
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const size_t first = text.find_first_not_of(" \t\r\n");
    // JSON when the name ends in .json in any case, or when the first non-blank character is '['
    // or '{', whatever the name; else CSV.
    const bool json = (path.size() >= 5 && Lower(path.substr(path.size() - 5)) == ".json") ||
                      (first != std::string::npos && (text[first] == '[' || text[first] == '{'));
    std::vector<std::string> problems =
        json ? ParseTagJson(text, notation, table) : ParseTagCsv(text, notation, table);
    for (std::string& problem : problems) problem = path + ":" + problem;
    // A file with no problems but no tags, such as a CSV with only its header row, still fails.
    if (problems.empty() && table.Tags.empty()) problems.push_back(path + ": no tags in it");
    return problems;
}

std::string TagTemplate(bool json) {
    if (json) {
        return "{\n"
               "  \"tags\": [\n"
               "    {\"name\": \"tank1_level\", \"address\": \"DB1.DBD0\", \"type\": \"REAL\", "
               "\"mode\": \"cyclic-read\", \"refresh\": 500, \"comment\": \"level in m\"},\n"
               "    {\"name\": \"tank1_setpoint\", \"address\": \"DB1.DBD4:REAL\", \"mode\": "
               "\"cyclic\", \"comment\": \"written by the operator\"},\n"
               "    {\"name\": \"pump1_on\", \"address\": \"DB1.DBX8.0\"},\n"
               "    {\"name\": \"batch\", \"address\": \"DB1.DBB10\", \"type\": \"STRING[16]\", "
               "\"scan_class\": 1},\n"
               "    {\"name\": \"temperatures\", \"address\": \"DB1.DBW28:INT[4]\"},\n"
               "    {\"name\": \"run_time\", \"address\": \"DB1.DBD36\", \"type\": \"TIME\", "
               "\"page\": 1}\n"
               "  ]\n"
               "}\n";
    }
    // The CSV template's comment lines start with '#', its header lists the columns in kColumnList
    // order, and one comment field is quoted because it holds a comma.
    return "# Corvane tag file: one tag per row. name and address are required; type, mode\n"
           "# (cyclic, on-demand, cyclic-read, on-demand-read), scan_class (0..255), page\n"
           "# (0: every page), refresh (500, 500 ms or 0.5 s; empty: --interval) and comment\n"
           "# are optional.\n"
           "# Lines starting with # are comments; quote fields that hold a comma.\n"
           "name,address,type,mode,scan_class,page,refresh,comment\n"
           "tank1_level,DB1.DBD0,REAL,cyclic-read,0,0,500,level in m\n"
           "tank1_setpoint,DB1.DBD4:REAL,,cyclic,,,,written by the operator\n"
           "pump1_on,DB1.DBX8.0,,,,,,\n"
           "batch,DB1.DBB10,STRING[16],,1,,,\"name, as the recipe gives it\"\n"
           "temperatures,DB1.DBW28:INT[4],,,,,,\n"
           "run_time,DB1.DBD36,TIME,,,1,,\n";
}

}  // namespace corvane::cli
