/*
 * Builds and reads PPI frames. Fixed and variable frames both carry a checksum, the low byte of
 * the sum over the address field and any data. TPpiFrameReader gathers received bytes in Pending;
 * each Next call skips bytes until a start byte and returns at most one whole frame, leaving an
 * unfinished one for the next Push.
 */
#include "ppi/PpiFrame.h"

#include <algorithm>

namespace corvane::plcsim {

namespace {
constexpr size_t kVariableHeadSize = 4;  // 68 LE LE 68
constexpr size_t kAddressFieldSize = 3;  // DA SA FC, counted by LE
// Far more than one frame: what a peer that never sends a frame start may fill.
constexpr size_t kMaxPending = 4096;
}  // namespace

uint8_t PpiChecksum(const uint8_t* bytes, size_t count) {
    unsigned sum = 0;
    // Sum modulo 256: F0 + 20 = 110 gives 10.
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

std::vector<uint8_t> BuildPpiVariableFrame(uint8_t dest, uint8_t source, uint8_t function,
                                           const std::vector<uint8_t>& data) {
    // Data beyond kPpiMaxData is cut off; LE also counts DA, SA and FC, so 5 data bytes give LE 8.
    const size_t dataSize = std::min(data.size(), kPpiMaxData);
    const auto le = static_cast<uint8_t>(dataSize + kAddressFieldSize);
    std::vector<uint8_t> frame(kVariableHeadSize + kAddressFieldSize + dataSize);
    const uint8_t head[] = {kPpiVariableStart, le, le, kPpiVariableStart, dest, source, function};
    std::copy(std::begin(head), std::end(head), frame.begin());
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(dataSize),
              frame.begin() + sizeof head);
    // Covers the LE bytes from DA on; checksum and end byte are appended after the sized part.
    frame.push_back(PpiChecksum(frame.data() + kVariableHeadSize, le));
    frame.push_back(kPpiEnd);
    return frame;
}

std::vector<uint8_t> BuildPpiFixedFrame(uint8_t dest, uint8_t source, uint8_t function) {
    const uint8_t fields[] = {dest, source, function};
    return {kPpiFixedStart, dest, source, function, PpiChecksum(fields, sizeof fields), kPpiEnd};
}

void TPpiFrameReader::Push(const uint8_t* data, size_t length) {
    Pending.insert(Pending.end(), data, data + length);
    // Bounded: the oldest bytes are dropped and counted in DroppedBytes.
    if (Pending.size() > kMaxPending) Drop(Pending.size() - kMaxPending);
}

void TPpiFrameReader::Drop(size_t count) {
    count = std::min(count, Pending.size());
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(count));
    DroppedBytes += count;
}

bool TPpiFrameReader::Next(TPpiFrame& frame) {
    while (!Pending.empty()) {
        const uint8_t start = Pending[0];
        if (start != kPpiFixedStart && start != kPpiVariableStart) {
            Drop(1);
            continue;
        }
        size_t size = 0;
        const TScan scan =
            start == kPpiFixedStart ? ScanFixed(frame, size) : ScanVariable(frame, size);
        if (scan == TScan::Incomplete) return false;
        if (scan == TScan::Broken) {
            // Only the start byte is dropped, so a frame beginning inside the broken one is still
            // found.
            Drop(1);
            continue;
        }
        Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(size));
        return true;
    }
    return false;
}

TPpiFrameReader::TScan TPpiFrameReader::ScanFixed(TPpiFrame& frame, size_t& size) const {
    if (Pending.size() < kPpiFixedSize) return TScan::Incomplete;
    const uint8_t* p = Pending.data();
    if (p[5] != kPpiEnd || PpiChecksum(p + 1, kAddressFieldSize) != p[4]) return TScan::Broken;
    frame = TPpiFrame();
    frame.Fixed = true;
    frame.Dest = p[1];
    frame.Source = p[2];
    frame.Function = p[3];
    size = kPpiFixedSize;
    return TScan::Frame;
}

TPpiFrameReader::TScan TPpiFrameReader::ScanVariable(TPpiFrame& frame, size_t& size) const {
    if (Pending.size() < kVariableHeadSize) return TScan::Incomplete;
    const uint8_t* p = Pending.data();
    const size_t le = p[1];
    // The repeated LE and second start byte must agree, and LE must at least hold the address
    // field.
    if (p[2] != le || p[3] != kPpiVariableStart || le < kAddressFieldSize) return TScan::Broken;
    // The frame spans LE plus kPpiVariableOverhead bytes, with the checksum second to last and the
    // end byte last.
    const size_t total = le + kPpiVariableOverhead;
    if (Pending.size() < total) return TScan::Incomplete;
    if (p[total - 1] != kPpiEnd || PpiChecksum(p + kVariableHeadSize, le) != p[total - 2])
        return TScan::Broken;
    frame = TPpiFrame();
    frame.Dest = p[4];
    frame.Source = p[5];
    frame.Function = p[6];
    // Data is what LE covers after DA, SA and FC.
    frame.Data.assign(p + kVariableHeadSize + kAddressFieldSize, p + kVariableHeadSize + le);
    size = total;
    return TScan::Frame;
}

}  // namespace corvane::plcsim
