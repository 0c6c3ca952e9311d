#pragma once

#include <string>
#include <vector>

#include "LiveItems.h"
#include "S7Address.h"
#include "TagFile.h"

namespace corvane::cli {

// Loads --tags FILE when a path is given; every bad row is reported as a
// usage error (nothing is sent then). False when the file is not good.
bool LoadTagsOption(const std::string& path, TNotation notation, TTagTable& table);

// The items of read and monitor from their arguments: ADDRESS, NAME=ADDRESS,
// or NAME of a tag in the table; no arguments and a table: all its tags.
// Ids count from 1; a tag brings its mode, scan class, page and refresh
// (cyclic read, scan class 0, page 0, refresh 0 for the others). Empty text
// on success, else why not.
std::string ResolveItems(const std::vector<std::string>& args, const TTagTable& table,
                         TNotation notation, std::vector<TLiveItem>& items);

// What one write argument, ADDRESS=VALUE or NAME=VALUE (NAME a tag of the
// table), writes: the name (empty for an address), the address and the value
// text. A tag of a read-only mode is refused. Empty text on success.
std::string ResolveAssignment(const std::string& text, const TTagTable& table, TNotation notation,
                              std::string& name, TS7Address& address, std::string& value);

// How an item is named in output: its name, else its address.
std::string LabelOf(const TLiveItem& item);

}  // namespace corvane::cli
