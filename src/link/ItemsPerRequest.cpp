/*
 * NoteRefusal lowers the limit to the count seen answered and, after kRefusalsToKeep lowerings in
 * a row, freezes it. NoteAnswered restores the full count after kGoodRunToRestore good requests,
 * and Reset undoes both.
 */
#include "link/ItemsPerRequest.h"

#include <algorithm>

namespace corvane {

TItemsPerRequest::TItemsPerRequest(int32_t full)
    : FullCount(std::max<int32_t>(1, full)), Current(FullCount) {}

void TItemsPerRequest::Reset() {
    Current = FullCount;
    LastLowered = 0;
    Refusals = 0;
    GoodRun = 0;
    Kept = false;
}

TItemsPerRequest::TChange TItemsPerRequest::NoteRefusal(int32_t answered) {
    // Clamped to 1..FullCount: with a full count of 20, answered 0 gives 1. A limit not below
    // Current changes nothing, not even Refusals.
    const int32_t limit = std::clamp(answered, 1, FullCount);
    if (Kept || limit >= Current) return TChange::None;
    Current = limit;
    LastLowered = limit;
    GoodRun = 0;
    Refusals = std::min(Refusals + 1, kRefusalsToKeep);
    if (Refusals >= kRefusalsToKeep) {
        Kept = true;
        return TChange::Kept;
    }
    return TChange::Lowered;
}

TItemsPerRequest::TChange TItemsPerRequest::NoteAnswered(int32_t items) {
    // More items than the PLC last refused were answered: it was no habit.
    if (LastLowered > 0 && items > LastLowered) Refusals = 0;
    if (Kept || Current >= FullCount) return TChange::None;
    if (++GoodRun < kGoodRunToRestore) return TChange::None;
    Current = FullCount;
    GoodRun = 0;
    return TChange::Restored;
}

}  // namespace corvane
