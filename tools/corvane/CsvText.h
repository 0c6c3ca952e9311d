#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

// One record of a CSV text and the line it starts on.
struct TCsvRecord {
    int Line = 0;
    std::vector<std::string> Fields;
};

// Splits CSV text (RFC 4180: fields in double quotes may hold the separator,
// line ends and "" for a quote) into records. Blank lines and lines whose
// first character is # are skipped. Whitespace around an unquoted field is
// trimmed. An unterminated quote is reported as "LINE: why" in `problem`.
std::vector<TCsvRecord> ReadCsv(const std::string& text, char separator, std::string& problem);

// The field as CSV writes it: quoted when it holds the separator, a quote,
// a line end, or leading or trailing spaces.
std::string CsvField(const std::string& text, char separator = ',');

}  // namespace corvane::cli
