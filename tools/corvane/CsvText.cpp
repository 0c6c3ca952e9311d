// CSV both ways, small and strict: what spreadsheets write and read.
#include "CsvText.h"

namespace corvane::cli {

namespace {

// Strips only spaces and tabs; a text of nothing else becomes empty.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Reads one record per outer pass. It first looks at the physical line to skip blank and # lines,
// then walks characters, so a quoted field may span lines. `line` counts every newline while
// record.Line keeps the line the record began on. On a problem it returns the records finished so
// far, with `problem` set.
std::vector<TCsvRecord> ReadCsv(const std::string& text, char separator, std::string& problem) {
    std::vector<TCsvRecord> records;
    problem.clear();
    size_t pos = 0;
    int line = 1;
    // A UTF-8 byte order mark, as spreadsheets write it.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        // A comment or blank line.
        const size_t end = text.find('\n', pos);
        std::string whole =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Drops the \r of a CRLF line before deciding whether the line is blank or a comment.
        if (!whole.empty() && whole.back() == '\r') whole.pop_back();
        const std::string trimmed = Trim(whole);
        // Only the start of a record is tested, so a # inside a field, or on a later line of a
        // quoted field, is data.
        if (trimmed.empty() || trimmed[0] == '#') {
            pos = end == std::string::npos ? text.size() : end + 1;
            ++line;
            continue;
        }
        TCsvRecord record;
        record.Line = line;
        std::string field;
        bool quoted = false;      // the field began with a quote
        bool inQuotes = false;    // inside its quotes now
        bool afterQuote = false;  // its closing quote has been seen
        while (true) {
            // Past the end the loop behaves as if it saw a newline, so a last line without one
            // still closes its field and record.
            const char c = pos < text.size() ? text[pos] : '\n';
            const bool atEnd = pos >= text.size();
            if (inQuotes) {
                if (atEnd) {
                    problem = std::to_string(record.Line) + ": a quoted field is not closed";
                    return records;
                }
                ++pos;
                if (c == '"') {
                    // A doubled quote inside quotes is one literal quote: "a""b" reads as a"b.
                    if (pos < text.size() && text[pos] == '"') {
                        field += '"';
                        ++pos;
                    } else {
                        inQuotes = false;
                        afterQuote = true;
                    }
                } else {
                    if (c == '\n') ++line;
                    field += c;
                }
                continue;
            }
            // A separator closes the field and goes on with the next; a newline or the end closes
            // the record.
            if (c == separator || c == '\n' || atEnd) {
                record.Fields.push_back(quoted ? field : Trim(field));
                field.clear();
                quoted = afterQuote = false;
                if (!atEnd) ++pos;
                if (c != separator) break;
                continue;
            }
            ++pos;
            if (c == '\r') continue;
            // A quote opens a quoted field only as the first non-blank character; blanks before it
            // are dropped by field.clear(). A later quote, as in ab"c, stays text.
            if (c == '"' && !quoted && Trim(field).empty()) {
                quoted = inQuotes = true;
                field.clear();
                continue;
            }
            // After the closing quote only blanks may come before the separator, so "a" x is
            // reported as a problem.
            if (afterQuote) {
                if (c == ' ' || c == '\t') continue;
                problem =
                    std::to_string(record.Line) + ": text after a quoted field's closing quote";
                return records;
            }
            field += c;
        }
        ++line;
        records.push_back(record);
    }
    return records;
}

std::string CsvField(const std::string& text, char separator) {
    // Example: say "hi" is written as "say ""hi""". A leading or trailing space also forces
    // quotes, so that ReadCsv keeps it instead of trimming it.
    const bool plain = text.find_first_of(std::string("\"\r\n") + separator) == std::string::npos &&
                       (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace corvane::cli
