#include "link/BatchPlanner.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <numeric>

#include "corvane.h"
#include "s7/AreaAddress.h"
#include "s7/PduBudget.h"

namespace corvane {

namespace {

constexpr int32_t kMinPduSize = 64;
constexpr int32_t kMaxPduSize = 960;  // what setup communication asks for

int32_t EvenFloor(int32_t value) {
    return value - value % 2;
}

int32_t RangeEnd(const TPlannedRange& range) {
    return range.Start + range.Length;
}

// Value bytes of a range on the wire: whole elements on the two-byte areas.
int32_t WireBytes(const TPlannedRange& range, TTransferKind kind) {
    if (kind == TTransferKind::Write && range.BitTransport) return 1;
    const int32_t unit = AreaElementBytes(range.Area);
    return (range.Length + unit - 1) / unit * unit;
}

// The span a range covers, in the unit its Start counts (elements on timers
// and counters, bytes elsewhere), as [first, last).
void SpanOf(const TPlannedRange& range, int32_t& first, int32_t& last) {
    first = range.Start;
    last = IsTimerOrCounter(range.Area) ? range.Start + (range.Length + 1) / 2 : RangeEnd(range);
}

std::atomic<bool> LineBytesWeighed{true};

}  // namespace

int32_t ReadItemLineBytesFor(int32_t linkKind) {
    if (!LineBytesWeighed) return 0;
    switch (linkKind) {
        case CV_LINK_MPI:
        case CV_LINK_PPI:
        case CV_LINK_IBH_MPI:
        case CV_LINK_IBH_PPI:
            return kReadItemLineBytes;
        default:
            return 0;
    }
}

void WeighLineBytes(bool on) {
    LineBytesWeighed = on;
}

// What the request being filled costs so far.
struct TBatchPlanner::TRequestBudget {
    TTransferKind Kind;
    int32_t PduSize;
    int32_t MaxItems;
    int32_t Items = 0;
    int32_t Request = 0;
    int32_t Reply = 0;
    bool LastOdd = false;  // a read reply's last item would need a fill byte before the next

    TRequestBudget(TTransferKind kind, int32_t pduSize, int32_t maxItems)
        : Kind(kind), PduSize(pduSize), MaxItems(maxItems) {
        Request = kind == TTransferKind::Read ? kReadRequestBase : kWriteRequestBase;
        Reply = kind == TTransferKind::Read ? kReadReplyBase : kWriteReplyBase;
    }

    // No further range fits on the request's side: no item left, or (reads)
    // no room for another item's address.
    bool Full() const {
        if (Items >= MaxItems) return true;
        return Kind == TTransferKind::Read && Request + kVarItemLength > PduSize;
    }

    // Takes the range when the request and its reply still fit.
    bool Take(const TPlannedRange& range) {
        if (Items >= MaxItems) return false;
        const int32_t bytes = WireBytes(range, Kind);
        int32_t request = Request;
        int32_t reply = Reply;
        if (Kind == TTransferKind::Read) {
            request += kVarItemLength;
            reply += (LastOdd ? 1 : 0) + ReadReplyItemBytes(bytes);
        } else {
            request += WriteRequestItemBytes(bytes);
            reply += kWriteReplyPerItem;
        }
        if (request > PduSize || reply > PduSize) return false;
        Request = request;
        Reply = reply;
        LastOdd = bytes % 2 != 0;
        ++Items;
        return true;
    }
};

TBatchPlanner::TBatchPlanner(const TPlanLimits& limits) : Limits(limits) {
    Limits.PduSize = std::clamp(limits.PduSize, kMinPduSize, kMaxPduSize);
    Limits.MaxItems = limits.SingleItems ? 1 : std::clamp(limits.MaxItems, 1, kMaxItemsPerRequest);
    // One range alone: its request and its reply within the PDU, whole words.
    ReadLimit = EvenFloor(Limits.PduSize - kReadReplyBase - kDataItemHeaderLength);
    WriteLimit = EvenFloor(Limits.PduSize - kWriteRequestBase - WriteRequestItemBytes(0));
}

int32_t TBatchPlanner::Capacity(TTransferKind kind) const {
    return kind == TTransferKind::Read ? ReadLimit : WriteLimit;
}

// Reads merge what touches or overlaps; writes only what follows on exactly,
// so that no byte is written twice. Timers and counters, and the bits that
// are written with the bit transport size, travel as items of their own.
bool TBatchPlanner::Joins(const TPlannedRange& range, const TWantedItem& item,
                          TTransferKind kind) const {
    if (!item.Mergeable || range.BitTransport || IsTimerOrCounter(item.Area)) return false;
    if (item.Area != range.Area || item.DbNumber != range.DbNumber) return false;
    const int32_t end = RangeEnd(range);
    if (range.Length > Capacity(kind)) return false;  // a chunked range stays alone
    if (kind == TTransferKind::Read) {
        if (item.Start > end) return false;
        return std::max(end, item.Start + item.Size) - range.Start <= Capacity(kind);
    }
    if (item.Start != end) return false;
    // Room for the byte that may widen it to whole words.
    const int32_t widening = Limits.WholeWords ? 1 : 0;
    return end + item.Size - range.Start + widening <= Capacity(kind);
}

// Reading the bytes between two ranges costs fewer line bytes than a request
// item of its own for the higher one: its address, its reply header and the
// fill byte that odd values before it need.
bool TBatchPlanner::GapCostsLessThanItem(const TPlannedRange& low, int32_t gap) const {
    const int32_t fill = WireBytes(low, TTransferKind::Read) % 2;
    return gap < Limits.ReadItemLineBytes + fill;
}

void TBatchPlanner::WidenToWords(TPlannedRange& range) const {
    if (range.Length % 2 == 0 || IsTimerOrCounter(range.Area)) return;
    if (range.Start % 2 != 0) {
        range.Start -= 1;
        range.PreRead = TPreRead::FirstByte;
    } else {
        range.PreRead = TPreRead::LastByte;
    }
    range.Length += 1;
}

std::vector<TPlannedRange> TBatchPlanner::BuildRanges(const std::vector<TWantedItem>& wanted,
                                                      const std::vector<bool>& ready,
                                                      TTransferKind kind) const {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < static_cast<int32_t>(wanted.size()); ++i) {
        if (wanted[i].Kind == kind && ready[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const TWantedItem& x = wanted[a];
        const TWantedItem& y = wanted[b];
        if (x.Area != y.Area) return x.Area < y.Area;
        if (x.DbNumber != y.DbNumber) return x.DbNumber < y.DbNumber;
        if (x.Start != y.Start) return x.Start < y.Start;
        const int32_t xBit = x.Bit ? x.BitNumber : -1;
        const int32_t yBit = y.Bit ? y.BitNumber : -1;
        return xBit < yBit;
    });
    const bool writing = kind == TTransferKind::Write;
    std::vector<TPlannedRange> ranges;
    for (const int32_t i : order) {
        const TWantedItem& item = wanted[i];
        if (writing && item.Bit && Limits.WholeWords) {
            // Read-modify-write of the bit's word; the bits of one word go together.
            const int32_t word = item.Start - item.Start % 2;
            if (!ranges.empty() && ranges.back().PreRead == TPreRead::Whole &&
                ranges.back().Area == item.Area && ranges.back().DbNumber == item.DbNumber &&
                ranges.back().Start == word && item.Mergeable &&
                wanted[ranges.back().Members.front()].Mergeable) {
                ranges.back().Members.push_back(i);
                continue;
            }
            ranges.push_back({item.Area, item.DbNumber, word, 2, false, TPreRead::Whole, {i}});
            continue;
        }
        if (writing && item.Bit) {
            ranges.push_back({item.Area, item.DbNumber, item.Start, 1, true, TPreRead::None, {i}});
            continue;
        }
        if (!ranges.empty() && ranges.back().PreRead == TPreRead::None &&
            wanted[ranges.back().Members.front()].Mergeable && Joins(ranges.back(), item, kind)) {
            TPlannedRange& range = ranges.back();
            range.Length = std::max(RangeEnd(range), item.Start + item.Size) - range.Start;
            range.Members.push_back(i);
            continue;
        }
        ranges.push_back(
            {item.Area, item.DbNumber, item.Start, item.Size, false, TPreRead::None, {i}});
    }
    if (writing && Limits.WholeWords) {
        for (TPlannedRange& range : ranges) {
            if (range.PreRead == TPreRead::None && !range.BitTransport) WidenToWords(range);
        }
    }
    return ranges;
}

namespace {

// Two writes in one request must not touch the same bytes: the PLC would be
// left with whichever came last. Bits written with the bit transport size
// conflict only when they are the same bit.
bool Conflicts(const TPlannedRange& a, const TPlannedRange& b,
               const std::vector<TWantedItem>& wanted) {
    if (a.Area != b.Area || a.DbNumber != b.DbNumber) return false;
    int32_t aFirst = 0, aLast = 0, bFirst = 0, bLast = 0;
    SpanOf(a, aFirst, aLast);
    SpanOf(b, bFirst, bLast);
    if (aFirst >= bLast || bFirst >= aLast) return false;
    if (a.BitTransport && b.BitTransport) {
        return wanted[a.Members[0]].BitNumber == wanted[b.Members[0]].BitNumber;
    }
    return true;
}

int32_t FirstMember(const TPlannedRange& range) {
    return *std::min_element(range.Members.begin(), range.Members.end());
}

// Two writes meet when they share a byte (an element on timers and
// counters), unless both are bits of one byte and not the same bit.
bool WritesMeet(const TWantedItem& a, const TWantedItem& b) {
    if (a.Area != b.Area || a.DbNumber != b.DbNumber) return false;
    const auto last = [](const TWantedItem& item) {
        const int32_t size = std::max(item.Size, 1);
        return IsTimerOrCounter(item.Area) ? item.Start + (size + 1) / 2 : item.Start + size;
    };
    if (a.Start >= last(b) || b.Start >= last(a)) return false;
    return !(a.Bit && b.Bit && a.BitNumber != b.BitNumber);
}

// The items that may go now: every read not yet planned, and every such
// write that no earlier stored, unplanned write to the same bytes precedes.
std::vector<bool> ReadyItems(const std::vector<TWantedItem>& wanted,
                             const std::vector<bool>& planned) {
    std::vector<bool> ready(wanted.size(), false);
    std::vector<int32_t> writes;
    for (int32_t i = 0; i < static_cast<int32_t>(wanted.size()); ++i) {
        if (planned[i]) continue;
        if (wanted[i].Kind == TTransferKind::Read) {
            ready[i] = true;
        } else {
            writes.push_back(i);
        }
    }
    std::stable_sort(writes.begin(), writes.end(), [&](int32_t a, int32_t b) {
        return wanted[a].WriteOrder < wanted[b].WriteOrder;
    });
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> earlier;  // by area and block
    for (const int32_t i : writes) {
        std::vector<int32_t>& before = earlier[{wanted[i].Area, wanted[i].DbNumber}];
        ready[i] = std::none_of(before.begin(), before.end(),
                                [&](int32_t e) { return WritesMeet(wanted[e], wanted[i]); });
        before.push_back(i);
    }
    return ready;
}

}  // namespace

// Every range of both kinds, the most urgent first: the one whose most urgent
// item comes first.
std::vector<TBatchPlanner::TPending> TBatchPlanner::PendingRanges(
    const std::vector<TWantedItem>& wanted, const std::vector<bool>& ready) const {
    std::vector<TPending> pending;
    for (const TTransferKind kind : {TTransferKind::Read, TTransferKind::Write}) {
        for (TPlannedRange& range : BuildRanges(wanted, ready, kind)) {
            const int32_t order = FirstMember(range);
            pending.push_back({kind, std::move(range), order});
        }
    }
    std::sort(pending.begin(), pending.end(),
              [](const TPending& a, const TPending& b) { return a.Order < b.Order; });
    return pending;
}

// Fills the request that pending[head] starts with the later ranges of its
// kind that still fit. A write that is left out keeps its place before the
// later writes to its bytes.
void TBatchPlanner::FillRequest(const std::vector<TPending>& pending, size_t head,
                                const std::vector<TWantedItem>& wanted, std::vector<bool>& taken,
                                TPlannedTransfer& transfer) const {
    const TTransferKind kind = transfer.Kind;
    const bool writing = kind == TTransferKind::Write;
    if (writing && IsTimerOrCounter(pending[head].Range.Area)) return;  // alone
    TRequestBudget budget(kind, Limits.PduSize, Limits.MaxItems);
    budget.Take(pending[head].Range);
    std::vector<size_t> timers;  // timer and counter writes: one may go last
    std::vector<const TPlannedRange*> passed;
    const auto conflicts = [&](const TPlannedRange& range) {
        const auto with = [&](const TPlannedRange& other) {
            return Conflicts(other, range, wanted);
        };
        return std::any_of(transfer.Ranges.begin(), transfer.Ranges.end(), with) ||
               std::any_of(passed.begin(), passed.end(),
                           [&](const TPlannedRange* other) { return with(*other); });
    };
    // A line that weighs bytes reads the cheap gaps of the request's ranges;
    // what that frees in the request may take further ranges.
    for (bool again = true; again;) {
        for (size_t next = head + 1; next < pending.size(); ++next) {
            const TPending& candidate = pending[next];
            if (taken[next] || candidate.Kind != kind) continue;
            if (writing && IsTimerOrCounter(candidate.Range.Area)) {
                timers.push_back(next);
                continue;
            }
            if (!writing && RideAlong(transfer, candidate.Range, wanted)) {
                taken[next] = true;
                continue;
            }
            if (budget.Full() && (writing || !MergeNearestReads(transfer, wanted, budget, false)))
                break;
            const bool fits = candidate.Range.Length <= Capacity(kind) &&
                              !(writing && conflicts(candidate.Range)) &&
                              budget.Take(candidate.Range);
            if (!fits) {
                if (writing) passed.push_back(&candidate.Range);
                continue;
            }
            taken[next] = true;
            transfer.Ranges.push_back(candidate.Range);
        }
        again = false;
        if (writing || Limits.ReadItemLineBytes <= 0) break;
        while (MergeNearestReads(transfer, wanted, budget, true)) again = true;
    }
    if (writing) AddTimerWrite(pending, timers, wanted, taken, transfer, budget);
}

// A timer or counter write states its length in a unit that some peers step
// over as bytes, misreading every item after it: it goes last, one a request.
void TBatchPlanner::AddTimerWrite(const std::vector<TPending>& pending,
                                  const std::vector<size_t>& timers,
                                  const std::vector<TWantedItem>& wanted, std::vector<bool>& taken,
                                  TPlannedTransfer& transfer, TRequestBudget& budget) const {
    for (const size_t next : timers) {
        const TPlannedRange& range = pending[next].Range;
        const bool meets = std::any_of(
            transfer.Ranges.begin(), transfer.Ranges.end(),
            [&](const TPlannedRange& other) { return Conflicts(other, range, wanted); });
        if (meets || range.Length > Capacity(TTransferKind::Write) || !budget.Take(range)) continue;
        taken[next] = true;
        transfer.Ranges.push_back(range);
        return;
    }
}

// A read whose bytes a range of the request already reads rides along in it
// (a range that reads across a gap may cover later items).
bool TBatchPlanner::RideAlong(TPlannedTransfer& transfer, const TPlannedRange& range,
                              const std::vector<TWantedItem>& wanted) const {
    for (TPlannedRange& holder : transfer.Ranges) {
        if (holder.Area != range.Area || holder.DbNumber != range.DbNumber) continue;
        if (IsTimerOrCounter(range.Area) || !wanted[range.Members.front()].Mergeable) continue;
        if (!wanted[holder.Members.front()].Mergeable) continue;
        if (range.Start < holder.Start || RangeEnd(range) > RangeEnd(holder)) continue;
        holder.Members.insert(holder.Members.end(), range.Members.begin(), range.Members.end());
        return true;
    }
    return false;
}

// Frees an item of a read request whose item addresses fill it: the two ranges of one area and data
// block that lie nearest each other become one range over the bytes between
// them, when the reply still holds it. With cheapOnly, only ranges whose gap
// costs the line less than the item it saves. No item that failed joins another.
bool TBatchPlanner::MergeNearestReads(TPlannedTransfer& transfer,
                                      const std::vector<TWantedItem>& wanted,
                                      TRequestBudget& budget, bool cheapOnly) const {
    std::vector<TPlannedRange>& ranges = transfer.Ranges;
    size_t first = 0;
    size_t second = 0;
    int32_t nearest = INT32_MAX;
    for (size_t a = 0; a < ranges.size(); ++a) {
        for (size_t b = 0; b < ranges.size(); ++b) {
            const TPlannedRange& low = ranges[a];
            const TPlannedRange& high = ranges[b];
            if (a == b || low.Area != high.Area || low.DbNumber != high.DbNumber) continue;
            if (!ReadableAcrossGaps(low.Area) || !wanted[high.Members.front()].Mergeable ||
                !wanted[low.Members.front()].Mergeable)
                continue;
            const int32_t gap = high.Start - RangeEnd(low);
            if (gap < 0 || gap >= nearest || RangeEnd(high) - low.Start > ReadLimit) continue;
            if (cheapOnly && !GapCostsLessThanItem(low, gap)) continue;
            nearest = gap;
            first = a;
            second = b;
        }
    }
    if (nearest == INT32_MAX) return false;
    TPlannedRange merged = ranges[first];
    merged.Length = RangeEnd(ranges[second]) - merged.Start;
    merged.Members.insert(merged.Members.end(), ranges[second].Members.begin(),
                          ranges[second].Members.end());
    TRequestBudget rebuilt(TTransferKind::Read, Limits.PduSize, Limits.MaxItems);
    for (size_t r = 0; r < ranges.size(); ++r) {
        if (r == second) continue;
        if (!rebuilt.Take(r == first ? merged : ranges[r])) return false;
    }
    ranges[first] = std::move(merged);
    ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(second));
    budget = rebuilt;
    return true;
}

std::vector<TPlannedTransfer> TBatchPlanner::Plan(const std::vector<TWantedItem>& wanted,
                                                  size_t maxTransfers) const {
    std::vector<TPlannedTransfer> transfers;
    std::vector<bool> planned(wanted.size(), false);
    while (transfers.size() < maxTransfers) {
        // What may go changes with every transfer: a write waits for the
        // earlier ones to its bytes.
        const std::vector<TPending> pending = PendingRanges(wanted, ReadyItems(wanted, planned));
        if (pending.empty()) break;
        std::vector<bool> taken(pending.size(), false);
        taken[0] = true;
        TPlannedTransfer transfer;
        transfer.Kind = pending[0].Kind;
        transfer.Ranges.push_back(pending[0].Range);
        if (pending[0].Range.Length > Capacity(transfer.Kind)) {
            transfer.ChunkBytes = Capacity(transfer.Kind);  // alone, in chunks
        } else {
            FillRequest(pending, 0, wanted, taken, transfer);
        }
        for (const TPlannedRange& range : transfer.Ranges) {
            for (const int32_t member : range.Members) planned[member] = true;
        }
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

}  // namespace corvane
