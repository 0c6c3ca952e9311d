/*
 * Keeps one SZL transfer per connection. Read builds the whole list into Pending and returns its
 * first part. Continue returns later parts while the client names the current sequence number.
 * NextPart cuts each part from where Sent stopped.
 */
#include "s7/SzlService.h"

#include <algorithm>

#include "s7/S7Constants.h"
#include "s7/SzlLists.h"

namespace corvane::plcsim {
namespace {

constexpr size_t kSzlRequestSize = 4;  // SZL-ID, index

}  // namespace

TSzlService::TSzlService(const TCpuState& cpu) : Cpu(cpu) {}

TSzlService::TPart TSzlService::Read(TByteView values, size_t room) {
    Pending.clear();
    Sent = 0;
    Parts = 0;
    // The sequence number wraps from 255 to 1, skipping 0.
    Sequence = static_cast<uint8_t>(Sequence == 0xFF ? 1 : Sequence + 1);
    uint16_t id = 0;
    uint16_t index = 0;
    TPart part;
    part.Sequence = Sequence;
    if (values.Length() != kSzlRequestSize || !values.U16(0, id) || !values.U16(2, index)) {
        part.Error = kUdErrParamSyntax;
        return part;
    }
    part.Error = BuildSzlList(Cpu, id, index, Pending);
    return part.Error != 0 ? part : NextPart(room);
}

TSzlService::TPart TSzlService::Continue(uint8_t sequence, size_t room) {
    if (sequence != Sequence || Sent >= Pending.size()) {
        TPart part;
        part.Sequence = sequence;
        part.Error = kUdErrNotSupported;  // no such transfer, or it is complete
        return part;
    }
    return NextPart(room);
}

TSzlService::TPart TSzlService::NextPart(size_t room) {
    TPart part;
    part.Sequence = Sequence;
    part.DataUnit = Parts++;
    // Each part takes at least one byte, even with no room. A 100-byte list with room 40 goes out
    // as 40, 40 and 20, with DataUnit 0, 1 and 2 and More false on the last.
    const size_t count = std::min(std::max<size_t>(room, 1), Pending.size() - Sent);
    part.Bytes.assign(Pending.begin() + static_cast<long>(Sent),
                      Pending.begin() + static_cast<long>(Sent + count));
    Sent += count;
    part.More = Sent < Pending.size();
    // Clearing Pending makes Continue refuse the finished transfer.
    if (!part.More) Pending.clear();
    return part;
}

}  // namespace corvane::plcsim
