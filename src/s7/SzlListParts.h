#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

// A system status list (SZL) as the CPU sends it: a header of four words
// (list id, index, record length, record count), then the records, which may
// come in several parts. The codes below are those of a list whose lengths
// do not add up: CV_ERR_NO_DATA.
constexpr int32_t kSzlHeaderLength = 8;
// Larger than any list a CPU keeps; a header stating more is not believed.
constexpr int64_t kMaxSzlListBytes = 0xFFFF;

struct TSzlList {
    uint16_t Id = 0;
    uint16_t Index = 0;
    uint16_t RecordLength = 0;
    uint16_t RecordCount = 0;
    std::vector<uint8_t> Records;  // the records' bytes, as far as they came

    // RecordLength x RecordCount: the bytes the records must add up to.
    int64_t StatedBytes() const { return int64_t{RecordLength} * RecordCount; }
    // Record i (0-based) of a complete list; null outside it.
    const uint8_t* Record(int32_t i) const;
};

// The first part: the header and the records' first bytes. 0, or
// CV_ERR_NO_DATA for a header cut short, a list larger than
// kMaxSzlListBytes or more record bytes than the header states.
int StartSzlList(const uint8_t* values, int32_t length, TSzlList& list);
// A further part: record bytes only. 0, or CV_ERR_NO_DATA when they go
// beyond what the header states.
int AppendSzlPart(const uint8_t* values, int32_t length, TSzlList& list);
// After the last part: 0 when the records hold exactly the stated bytes,
// else CV_ERR_NO_DATA.
int CompleteSzlList(const TSzlList& list);

}  // namespace corvane
