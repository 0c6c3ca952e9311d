#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "S7Address.h"
#include "corvane.h"

namespace corvane::cli {

// One named tag: an address with the item settings a live view registers it with.
struct TTag {
    std::string Name;  // as written; names compare without regard to case
    TS7Address Address;
    int32_t Mode = CV_MODE_CYCLIC;
    uint8_t ScanClass = 0;
    int16_t Page = 0;
    uint16_t RefreshMs = 0;  // 0: the command's --interval
    std::string Comment;
    int Line = 0;  // where the tag stands in its file
};

struct TTagTable {
    std::string Path;  // the file the tags came from
    std::vector<TTag> Tags;

    // The tag of that name (any case), or null.
    const TTag* Find(const std::string& name) const;
};

// Tag files. CSV: a header row naming the columns (name and address
// required; type, mode, scan_class, page, refresh, comment optional, any
// order), then one tag per row; fields may be quoted ("a, b", "say ""hi""");
// lines starting with # are comments; ';' separates fields when the header
// has ';' and no ','. JSON: an array of objects with the same keys, or
// {"tags": [...]}. Every bad row is reported as "LINE: why"; the table is
// only good when there are none.
std::vector<std::string> ParseTagCsv(const std::string& text, TNotation notation, TTagTable& table);
std::vector<std::string> ParseTagJson(const std::string& text, TNotation notation,
                                      TTagTable& table);

// Reads the file (JSON when it ends in .json or starts with [ or {, else CSV);
// problems as "FILE:LINE: why" (or "FILE: why" for the file as a whole).
std::vector<std::string> LoadTagFile(const std::string& path, TNotation notation, TTagTable& table);

// Whether a text is a tag name: a letter or _ first, then letters, digits,
// _ . and -, at most 64 characters; empty text when it is, else why not.
// A name that reads as an address is refused, so that neither hides the other.
std::string CheckTagName(const std::string& name, TNotation notation);

// "cyclic", "on-demand", "cyclic-read", "on-demand-read" (or 1..4); false
// when the text is none of them.
bool ParseModeName(const std::string& text, int32_t& mode);
// The same names back, as a tag file writes them.
std::string ModeWord(int32_t mode);

// A template tag file to start from, in CSV or JSON.
std::string TagTemplate(bool json);

}  // namespace corvane::cli
