/*
 * Assembles a system status list from the parts a CPU sends. StartSzlList resets the list, reads
 * its four-word header and takes the first record bytes; AppendSzlPart adds each later part;
 * CompleteSzlList checks the total. Every step measures the records against RecordLength x
 * RecordCount, so the list never holds more bytes than its header states.
 */
#include "s7/SzlListParts.h"

#include <cstddef>

#include "corvane.h"
#include "util/BigEndian.h"

namespace corvane {

namespace {

constexpr int32_t kIdPos = 0;
constexpr int32_t kIndexPos = 2;
constexpr int32_t kRecordLengthPos = 4;
constexpr int32_t kRecordCountPos = 6;

}  // namespace

const uint8_t* TSzlList::Record(int32_t i) const {
    // A list still short of its stated bytes yields null for every index. For example, with
    // RecordLength 12 and RecordCount 3, 36 bytes are needed, and record 2 starts at byte 24.
    if (i < 0 || i >= RecordCount || static_cast<int64_t>(Records.size()) < StatedBytes()) {
        return nullptr;
    }
    return Records.data() + static_cast<std::size_t>(i) * RecordLength;
}

int StartSzlList(const uint8_t* values, int32_t length, TSzlList& list) {
    // The reset comes first, so a refused header leaves an empty list rather than an earlier
    // list's data.
    list = TSzlList{};
    if (values == nullptr || length < kSzlHeaderLength) return CV_ERR_NO_DATA;
    ReadBigEndian16(values, length, kIdPos, list.Id);
    ReadBigEndian16(values, length, kIndexPos, list.Index);
    ReadBigEndian16(values, length, kRecordLengthPos, list.RecordLength);
    ReadBigEndian16(values, length, kRecordCountPos, list.RecordCount);
    if (list.StatedBytes() > kMaxSzlListBytes) return CV_ERR_NO_DATA;
    return AppendSzlPart(values + kSzlHeaderLength, length - kSzlHeaderLength, list);
}

int AppendSzlPart(const uint8_t* values, int32_t length, TSzlList& list) {
    if (length < 0 || (length > 0 && values == nullptr)) return CV_ERR_NO_DATA;
    // The sum is taken in 64 bits, so a large part length cannot wrap past the check.
    if (static_cast<int64_t>(list.Records.size()) + length > list.StatedBytes()) {
        return CV_ERR_NO_DATA;
    }
    list.Records.insert(list.Records.end(), values, values + length);
    return CV_OK;
}

int CompleteSzlList(const TSzlList& list) {
    return static_cast<int64_t>(list.Records.size()) == list.StatedBytes() ? CV_OK : CV_ERR_NO_DATA;
}

}  // namespace corvane
