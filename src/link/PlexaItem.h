#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "corvane.h"

namespace corvane {

// Item types (Type), access modes (Mode) and states (State) are those of
// corvane.h: CV_TYPE_*, CV_MODE_*, CV_STATE_*.

// Capacity limits of the string and block types, and the kept item texts.
constexpr uint16_t kMaxStringLength = 1022;
constexpr uint16_t kMaxBlockLength = 1024;
constexpr int32_t kItemTextLength = 255;

// One registered item. The fields the exchange thread and the application's
// threads share are atomics; Value is guarded by ValueLock, which is also held
// while a transfer's outcome (value and state together) is stored, so that a
// reader never sees a half-written value.
//
// Calls that wait for the PLC judge their own transfer by numbers: every
// stored write value and every on-demand read request gets the next number of
// its kind, a transfer notes the numbers it carries, and its outcome tells
// which numbers it answered. The numbers are guarded by ValueLock.
//
// An item call reads Mode, Size, ErrorCode and Value under ValueLock: they
// come first, so that the call touches one cache line of the record (and the
// value's own bytes); the kept texts, which nobody reads, come last.
struct alignas(64) TPlexaItem {
    int32_t Mode = 0;
    int32_t Size = 0;
    std::atomic<int32_t> ErrorCode{0};
    std::atomic<int32_t> State{CV_STATE_READ};
    std::vector<uint8_t> Value;
    std::mutex ValueLock;
    uint32_t Id = 0;
    int32_t ListPos = 0;
    int32_t Area = 0;
    int32_t DbNumber = 0;
    int32_t Start = 0;
    uint8_t Bit = 0;
    int32_t Type = 0;
    uint16_t MaxLen = 0;
    uint8_t ScanClass = 0;
    int16_t Page = 0;
    uint16_t RefreshMs = 0;
    std::atomic<uint32_t> LastTick{0};
    std::atomic<bool> WriteAgain{false};
    std::atomic<bool> Mergeable{true};
    std::atomic<uint16_t> ErrorCount{0};
    std::atomic<bool> Updated{false};

    uint64_t WriteSeq = 0;             // the newest value stored by a write call
    uint64_t WriteOrder = 0;           // when it was stored, counted over the link's items
    uint64_t SentWriteSeq = 0;         // the value the last write transfer carried
    uint64_t ConfirmedWriteSeq = 0;    // the newest value the PLC took
    uint64_t FailedWriteSeq = 0;       // the newest value whose write was given up
    uint64_t ReadSeq = 0;              // the newest read request of a waiting call
    uint64_t SentReadSeq = 0;          // the request the last read transfer answers
    uint64_t ReadDoneSeq = 0;          // the newest request a read answered
    bool ValueFromPlc = false;         // Value is what the PLC held at the last transfer
    std::atomic<bool> Removed{false};  // ClearItems took the item out of its table

    // At most kItemTextLength characters each; kept on the heap (when long),
    // so that a table of many items stays compact.
    std::string FirstText;
    std::string SecondText;
};

// Value size of a type (and MaxLen for strings and blocks); false for an unknown type.
bool ItemSizeOfType(int32_t type, uint16_t length, int32_t& size, uint16_t& maxLen);

}  // namespace corvane
