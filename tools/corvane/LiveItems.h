#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "S7Address.h"
#include "corvane.h"

namespace corvane::cli {

// An item that a live view registers on link 0 and shows.
struct TLiveItem {
    uint32_t Id = 0;
    std::string Name;  // may be empty
    TS7Address Address;
    int32_t Mode = CV_MODE_CYCLIC_READ;
    uint8_t ScanClass = 0;
    int16_t Page = 0;
    uint16_t RefreshMs = 0;
};

// What an item holds at one moment, through the item calls.
struct TItemSample {
    bool HasValue = false;
    std::vector<uint8_t> PlcBytes;  // the value as the PLC holds it (a bit: one byte, 0 or 1)
    std::string Value;              // formatted for people; empty without a value
    int32_t State = 0;              // CV_STATE_*
    uint16_t ErrorCount = 0;
    int32_t ErrorCode = 0;
    std::string ErrorText;  // the library's text of ErrorCode; empty for 0
    bool Updated = false;
};

// Registers the item on link 0 with AddItem; empty text on success, else why not.
std::string RegisterLiveItem(const TLiveItem& item);

// Reads the item with the item call of its type (an on-demand item waits for
// its transfer) and its state, error and updated flag.
TItemSample SampleLiveItem(const TLiveItem& item);

// Short names for the table: "done"; "cyclic read".
std::string StateName(int32_t state);
std::string ModeName(int32_t mode);

// The table's columns and one item's row in them; a NAME column only for
// items that have names.
std::vector<std::string> LiveItemColumns(bool named);
std::vector<std::string> LiveItemRow(const TLiveItem& item, const TItemSample& sample, bool named);

}  // namespace corvane::cli
