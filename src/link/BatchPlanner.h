#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "s7/PduBudget.h"

namespace corvane {

// Which items go into the next requests of a link: a pure function of the
// items that want a transfer and the PDU size. Contiguous items merge into
// one request item; scattered items of any area and data block share a
// request, as many as the request and its reply hold within the PDU and the
// PLC takes. When a read request has room in its reply but no item left,
// near ranges of one data block become one that reads the bytes between
// them too; where every byte costs line time (ReadItemLineBytes), ranges of
// a request merge across any gap that costs less than an item. A range
// larger than one request holds travels alone, in chunks.

enum class TTransferKind { Read, Write };

// One item that wants a transfer.
struct TWantedItem {
    TTransferKind Kind = TTransferKind::Read;
    int32_t Area = 0;  // CV_AREA_* or a raw S7 area code
    int32_t DbNumber = 0;
    int32_t Start = 0;  // byte address; the element number on timers and counters
    int32_t Size = 0;   // bytes on the PLC
    bool Bit = false;   // a bit item: bit BitNumber of the byte at Start
    uint8_t BitNumber = 0;
    bool Mergeable = true;  // may join a range that another item starts
    // Writes: when the value was stored; a later store has a higher number.
    // Of two writes to the same bytes the earlier goes first.
    uint64_t WriteOrder = 0;
};

struct TPlanLimits {
    int32_t PduSize = 240;                   // negotiated; taken within 64..960
    bool SingleItems = false;                // one request item per request: the PLC refuses more
    int32_t MaxItems = kPlcItemsPerRequest;  // request items per request, 1..255
    bool WholeWords = false;                 // the PLC takes writes of whole words only (CpuType 3)
    // Line bytes one more read item costs beyond its values. Where bytes
    // rather than round trips take the time (serial lines), two read ranges
    // of one data block or process image merge across a gap that costs less,
    // even in a request that has items to spare. 0: only to free an item of a
    // full request. Writes never cover bytes that no item gives.
    int32_t ReadItemLineBytes = 0;
};

// What a separate read item costs on the line beyond its values: its address
// in the request and its header in the reply (plus a fill byte after odd
// values, which the planner counts where it applies).
constexpr int32_t kReadItemLineBytes = kVarItemLength + kDataItemHeaderLength;

// ReadItemLineBytes for a link of this kind (CV_LINK_*): kReadItemLineBytes
// where the request crosses a serial bus, the MPI and PPI lines and the bus
// behind an IBH gateway, whose every byte takes bus time; 0 on ISO-on-TCP,
// where round trips cost and bytes hardly do.
int32_t ReadItemLineBytesFor(int32_t linkKind);
// Benchmarks measure the line time without the weight too; nothing else
// turns it off.
void WeighLineBytes(bool on);

// Bytes of a write range that the PLC must give before the write, so that
// they go back unchanged: the byte that widens an odd write to whole words,
// or the whole word of bits written by read-modify-write.
enum class TPreRead { None, FirstByte, LastByte, Whole };

// One request item: a span on the wire and the items it carries.
struct TPlannedRange {
    int32_t Area = 0;
    int32_t DbNumber = 0;
    int32_t Start = 0;   // first byte (element number on timers and counters)
    int32_t Length = 0;  // bytes
    // A write of one bit with the bit transport size; Start is its byte and
    // the bit is the member's BitNumber.
    bool BitTransport = false;
    TPreRead PreRead = TPreRead::None;
    std::vector<int32_t> Members;  // positions in the wanted list, by address
};

// What one exchange step sends: one request carrying every range, or, with
// ChunkBytes, one range in consecutive requests of at most ChunkBytes bytes.
struct TPlannedTransfer {
    TTransferKind Kind = TTransferKind::Read;
    std::vector<TPlannedRange> Ranges;
    int32_t ChunkBytes = 0;
};

class TBatchPlanner {
  public:
    explicit TBatchPlanner(const TPlanLimits& limits);

    // The transfers for the wanted items, which come most urgent first: the
    // first transfer holds the first item that may go, and each request is
    // filled with the next items of its kind that fit. A write waits while
    // an earlier stored write to any of its bytes is not planned, so that
    // the PLC keeps the value stored last. A timer or counter write goes
    // alone or last in its request: some peers misread the items after one.
    // At most maxTransfers are planned.
    std::vector<TPlannedTransfer> Plan(const std::vector<TWantedItem>& wanted,
                                       size_t maxTransfers = SIZE_MAX) const;

    // The longest range one read or write request carries.
    int32_t ReadCapacity() const { return ReadLimit; }
    int32_t WriteCapacity() const { return WriteLimit; }

  private:
    struct TRequestBudget;
    // A range waiting for its request; Order is its most urgent item's place.
    struct TPending {
        TTransferKind Kind;
        TPlannedRange Range;
        int32_t Order;
    };

    std::vector<TPending> PendingRanges(const std::vector<TWantedItem>& wanted,
                                        const std::vector<bool>& ready) const;
    void FillRequest(const std::vector<TPending>& pending, size_t head,
                     const std::vector<TWantedItem>& wanted, std::vector<bool>& taken,
                     TPlannedTransfer& transfer) const;

    std::vector<TPlannedRange> BuildRanges(const std::vector<TWantedItem>& wanted,
                                           const std::vector<bool>& ready,
                                           TTransferKind kind) const;
    void AddTimerWrite(const std::vector<TPending>& pending, const std::vector<size_t>& timers,
                       const std::vector<TWantedItem>& wanted, std::vector<bool>& taken,
                       TPlannedTransfer& transfer, TRequestBudget& budget) const;
    bool RideAlong(TPlannedTransfer& transfer, const TPlannedRange& range,
                   const std::vector<TWantedItem>& wanted) const;
    bool MergeNearestReads(TPlannedTransfer& transfer, const std::vector<TWantedItem>& wanted,
                           TRequestBudget& budget, bool cheapOnly) const;
    bool Joins(const TPlannedRange& range, const TWantedItem& item, TTransferKind kind) const;
    bool GapCostsLessThanItem(const TPlannedRange& low, int32_t gap) const;
    void WidenToWords(TPlannedRange& range) const;
    int32_t Capacity(TTransferKind kind) const;

    TPlanLimits Limits;
    int32_t ReadLimit = 0;
    int32_t WriteLimit = 0;
};

}  // namespace corvane
