// Names on the command line: NAME=ADDRESS, tags of a tag file by their names.
#include "TagArgs.h"

#include <algorithm>
#include <cctype>

#include "Commands.h"

namespace corvane::cli {

namespace {

// Lowers byte by byte; the cast to unsigned char keeps bytes above 127 valid for tolower, so
// "Level" and "LEVEL" compare as one name.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TLiveItem ItemOfTag(const TTag& tag) {
    TLiveItem item;
    item.Name = tag.Name;
    item.Address = tag.Address;
    item.Mode = tag.Mode;
    item.ScanClass = tag.ScanClass;
    item.Page = tag.Page;
    item.RefreshMs = tag.RefreshMs;
    return item;
}

// Reads one argument in a fixed order: text with '=' is NAME=ADDRESS and never looks in the table;
// otherwise a tag name of the table wins; otherwise the text must be an address. The split is at
// the first '=', so everything before it is the name.
std::string OneItem(const std::string& text, const TTagTable& table, TNotation notation,
                    TLiveItem& item) {
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
        item = TLiveItem();
        item.Name = text.substr(0, equals);
        const std::string why = CheckTagName(item.Name, notation);
        if (!why.empty()) return why;
        return ParseS7Address(text.substr(equals + 1), item.Address, notation);
    }
    if (const TTag* tag = table.Find(text)) {
        item = ItemOfTag(*tag);
        return "";
    }
    item = TLiveItem();
    const std::string why = ParseS7Address(text, item.Address, notation);
    // With a tag file loaded, the message says both that no tag has this name and why it is no
    // address, since either could have been meant.
    if (why.empty() || table.Path.empty()) return why;
    return "no tag \"" + text + "\" in " + table.Path + "; " + why;
}

}  // namespace

// An empty path means no --tags was given: the table stays empty and loading counts as good.
bool LoadTagsOption(const std::string& path, TNotation notation, TTagTable& table) {
    if (path.empty()) return true;
    const std::vector<std::string> problems = LoadTagFile(path, notation, table);
    for (const std::string& problem : problems) ReportUsageError(problem);
    return problems.empty();
}

std::string ResolveItems(const std::vector<std::string>& args, const TTagTable& table,
                         TNotation notation, std::vector<TLiveItem>& items) {
    items.clear();
    // With no arguments, every tag of the table becomes an item, in file order; the loop over args
    // below then adds nothing.
    if (args.empty()) {
        if (table.Tags.empty()) return "give addresses, NAME=ADDRESS pairs or --tags FILE";
        for (const TTag& tag : table.Tags) items.push_back(ItemOfTag(tag));
    }
    for (const std::string& text : args) {
        TLiveItem item;
        const std::string why = OneItem(text, table, notation, item);
        if (!why.empty()) return why;
        items.push_back(item);
    }
    uint32_t id = 1;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].Id = id++;
        // Unnamed items (bare addresses) are never compared; each named item is checked against
        // every earlier one without case, so "Speed" after "speed" is refused.
        if (items[i].Name.empty()) continue;
        for (size_t j = 0; j < i; ++j) {
            if (Lower(items[j].Name) == Lower(items[i].Name)) {
                return "the name \"" + items[i].Name + "\" is given twice";
            }
        }
    }
    return "";
}

// Splits at the first '=', so the value keeps any later '=': "note=a=b" writes "a=b" to note.
// Table tags are tried before addresses, as for reading.
std::string ResolveAssignment(const std::string& text, const TTagTable& table, TNotation notation,
                              std::string& name, TS7Address& address, std::string& value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return "bad assignment \"" + text + "\": expected ADDRESS=VALUE or NAME=VALUE";
    }
    const std::string left = text.substr(0, equals);
    value = text.substr(equals + 1);
    name.clear();
    if (const TTag* tag = table.Find(left)) {
        // Only cyclic and on-demand tags may be written; the read modes are refused, naming the
        // file that set them.
        if (tag->Mode != CV_MODE_CYCLIC && tag->Mode != CV_MODE_ON_DEMAND) {
            return "tag \"" + tag->Name + "\" is read-only (mode " + ModeWord(tag->Mode) + " in " +
                   table.Path + ")";
        }
        name = tag->Name;
        address = tag->Address;
        return "";
    }
    const std::string why = ParseS7Address(left, address, notation);
    if (why.empty() || table.Path.empty()) return why;
    return "no tag \"" + left + "\" in " + table.Path + "; " + why;
}

std::string LabelOf(const TLiveItem& item) {
    return item.Name.empty() ? item.Address.Text : item.Name;
}

}  // namespace corvane::cli
