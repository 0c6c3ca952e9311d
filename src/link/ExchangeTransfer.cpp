// The transfers of the exchange cycle: one planned request of several items
// (or one range in chunks), the bytes written back unchanged for whole-word
// writes, the fall-back to one item per request, and the results stored in
// the items.
#include <algorithm>
#include <shared_mutex>
#include <string>
#include <utility>

#include "link/ExchangeCycle.h"
#include "link/FailureRecord.h"
#include "log/LogReport.h"
#include "s7/PlexaBase.h"
#include "link/ValueCodec.h"
#include "s7/AreaAddress.h"
#include "util/Generic.h"

namespace corvane {

namespace {

// Bytes a range takes in the transfer buffer: whole elements on the two-byte areas.
int32_t BufferBytes(const TPlannedRange& range) {
    if (range.BitTransport) return 1;
    const int32_t unit = AreaElementBytes(range.Area);
    return (range.Length + unit - 1) / unit * unit;
}

// Places the ranges one after another; returns the bytes they need.
int32_t LayOut(const std::vector<TPlannedRange>& ranges, std::vector<int32_t>& offsets) {
    offsets.clear();
    int32_t total = 0;
    for (const TPlannedRange& range : ranges) {
        offsets.push_back(total);
        total += BufferBytes(range);
    }
    return total;
}

// Where an item's bytes lie inside its range.
int32_t OffsetInRange(const TPlannedRange& range, const TPlexaItem& item) {
    const int32_t distance = item.Start - range.Start;
    return IsTimerOrCounter(range.Area) ? distance * AreaElementBytes(range.Area) : distance;
}

// The element count a read of `bytes` bytes asks for (see ReadArea).
int32_t ReadCount(int32_t area, int32_t bytes) {
    const int32_t unit = AreaElementBytes(area);
    return (bytes + unit - 1) / unit;
}

// The outcome of a whole transfer for the link: good when any range was
// answered; else the first code that is not an item error, or an item error.
int32_t TransferOutcome(const std::vector<int32_t>& results) {
    int32_t itemError = 0;
    for (const int32_t result : results) {
        if (result == 0) return 0;
    }
    for (const int32_t result : results) {
        if (!IsItemError(result)) return result;
        itemError = result;
    }
    return itemError;
}

void CountFailure(TPlexaItem& item, int32_t result, uint32_t now) {
    item.ErrorCount = static_cast<uint16_t>(item.ErrorCount + 1);
    item.ErrorCode = result;
    if (item.ErrorCount >= kItemErrorLimit || IsItemError(result)) {
        item.State = CV_STATE_IDLE;
        item.WriteAgain = false;
    }
    item.Mergeable = false;
    item.LastTick = now;
}

// A failed write transfer. When it was the last attempt for the value it
// carried, that value is given up; a newer value stored meanwhile stays queued
// with attempts of its own, so the item never waits with nothing to send.
void CountWriteFailure(TPlexaItem& item, int32_t result, uint32_t now) {
    item.ErrorCount = static_cast<uint16_t>(item.ErrorCount + 1);
    item.ErrorCode = result;
    if (item.ErrorCount >= kItemErrorLimit || IsItemError(result)) {
        item.FailedWriteSeq = std::max(item.FailedWriteSeq, item.SentWriteSeq);
        if (item.WriteAgain) {
            item.ErrorCount = 0;
        } else {
            item.State = CV_STATE_IDLE;
        }
        item.WriteAgain = false;
    }
    item.Mergeable = false;
    item.LastTick = now;
}

// A range of several items that the PLC refused: a bad member must not take
// the good ones with it, so each member goes again alone and counts nothing yet.
bool RefusedTogether(const TPlannedRange& range, int32_t result) {
    return IsItemError(result) && range.Members.size() > 1;
}

void RetryAlone(TPlexaItem& item) {
    item.Mergeable = false;
}

void MarkDone(TPlexaItem& item, int32_t state, uint32_t now) {
    item.State = state;
    item.WriteAgain = false;
    item.ErrorCount = 0;
    item.ErrorCode = 0;
    item.Mergeable = true;
    item.Updated = true;
    item.LastTick = now;
}

// Takes the items that a request settled (flags for the first pending ones)
// off the pending list; the rest keep their order.
void DropSettled(std::vector<size_t>& pending, const std::vector<bool>& settled) {
    std::vector<size_t> rest;
    for (size_t k = 0; k < pending.size(); ++k) {
        if (k >= settled.size() || !settled[k]) rest.push_back(pending[k]);
    }
    pending.swap(rest);
}

// What an item wants after a good transfer: a newer value queued meanwhile, or
// a read that a waiting call asked for after this transfer had begun.
int32_t StateAfterSuccess(const TPlexaItem& item) {
    if (item.WriteAgain) return CV_STATE_WRITE;
    return item.ReadSeq > item.ReadDoneSeq ? CV_STATE_READ : CV_STATE_DONE;
}

}  // namespace

// ---- One transfer -----------------------------------------------------------------

void TExchangeCycle::SetPercent(int32_t position) {
    const int32_t itemCount = ItemTable.ItemsCount();
    if (itemCount <= 0) return;
    Status.Percent = static_cast<int32_t>(position * (100.0 / itemCount));
}

void TExchangeCycle::SendTransfer(TStepTransfer& transfer) {
    SetPercent(transfer.First);
    if (transfer.Plan.Kind == TTransferKind::Read) {
        ReadTransfer(transfer);
    } else {
        WriteTransfer(transfer);
    }
    SetPercent(transfer.Last + 1);
    ItemTable.NotifyTransferDone();
}

void TExchangeCycle::NoteTransferOutcome(int32_t result) {
    if (result != 0 && Driver->Aborted()) return;  // stopped by CloseLink
    // Taken either way: a cause noted by a retry that then succeeded is stale.
    TFailureCause cause = Driver->Causes.Take();
    if (result == 0) {
        Status.Online = true;
        FailCount = 0;
    } else if (!IsItemError(result)) {
        Status.Online = false;
        FailCount = static_cast<int16_t>(FailCount + 1);
        Failures.Record(result, std::move(cause), StepParams->Timeout.count());
    }
}

// Sends the items in requests of at most the PLC's current item count.
//
// A reply that answers a request of several items but not item by item (a
// header error, another function, another item count, a data block that does
// not hold an answer for every item), or one that refuses its last items with
// item codes, may mean that the PLC takes fewer items per request. Items that
// the reply answered are settled by that answer and never sent again: a
// write the PLC carried out must not land twice. The rest go again in
// requests of half as many items (or as many as the PLC answered), down to
// one. When a smaller request is answered, the refusal is confirmed and the
// link keeps the smaller count for a while; when not even one item alone is
// answered, the trouble is not the number of items and the rest give up with
// that code.
void TExchangeCycle::SendItems(TTransferKind kind, std::vector<TAreaItem>& items) {
    TPlexaBase& driver = *Driver;
    // One request of the first `count` pending items; their outcomes go back
    // into items.
    const auto send = [&](const std::vector<size_t>& pending, size_t count, bool& replied) {
        std::vector<TAreaItem> chunk(count);
        for (size_t k = 0; k < count; ++k) chunk[k] = items[pending[k]];
        const auto n = static_cast<int32_t>(count);
        const int32_t result = kind == TTransferKind::Read
                                   ? driver.ReadAreaItems(chunk.data(), n, &replied)
                                   : driver.WriteAreaItems(chunk.data(), n, &replied);
        for (size_t k = 0; k < count; ++k) items[pending[k]] = chunk[k];
        return std::make_pair(result, chunk);
    };
    std::vector<size_t> pending(items.size());
    for (size_t i = 0; i < pending.size(); ++i) pending[i] = i;
    auto limit = static_cast<size_t>(std::max<int32_t>(1, Sizing.Limit()));
    size_t refused = 0;      // items of the first refused request; 0 while none was
    bool confirmed = false;  // a smaller request than the refused one was answered
    while (!pending.empty()) {
        const size_t count = std::min(limit, pending.size());
        bool replied = false;
        const auto [result, chunk] = send(pending, count, replied);
        TChunkOutcome outcome = JudgeChunk(chunk, result, replied);
        if (outcome.Confirms) {
            if (refused > 0) confirmed = true;  // the PLC took a smaller request: it holds
            NoteSizing(refused > 0 ? Sizing.NoteRefusal(static_cast<int32_t>(limit))
                                   : Sizing.NoteAnswered(static_cast<int32_t>(count)),
                       refused);
        }
        // No reply means the link failed; one item alone not answered either
        // means the trouble is not the number of items, unless the PLC was
        // already seen to answer smaller requests: then it is that item's.
        bool giveUp = result != 0 && !replied;
        if (outcome.Refusal && count == 1) {
            if (confirmed) {
                outcome.Settled[0] = true;
            } else {
                giveUp = true;
            }
        }
        DropSettled(pending, outcome.Settled);
        if (giveUp) {
            for (const size_t i : pending) items[i].Result = result;
            break;
        }
        if (outcome.Refusal && count > 1) {
            if (refused == 0) refused = count;
            limit = outcome.Answered > 0 ? outcome.Answered : std::max<size_t>(1, count / 2);
        }
    }
}

// What one request of the items did: which items its reply settled, whether
// it looks like a refusal of its size, and whether it shows that the PLC
// takes a request of its size.
TExchangeCycle::TChunkOutcome TExchangeCycle::JudgeChunk(const std::vector<TAreaItem>& chunk,
                                                         int32_t result, bool replied) {
    TChunkOutcome outcome;
    const size_t count = chunk.size();
    outcome.Settled.assign(count, false);
    bool anyGood = false;
    for (size_t k = 0; k < count; ++k) {
        if (!chunk[k].Answered) continue;
        outcome.Settled[k] = true;
        ++outcome.Answered;
        if (chunk[k].Result == 0) anyGood = true;
    }
    if (result != 0) {
        outcome.Refusal = replied;  // a reply, but not item by item
        return outcome;
    }
    // Item codes on the last items of several may be a refusal of surplus
    // items: those go again in a smaller request before they are believed.
    size_t tail = 0;
    if (count > 1) {
        while (tail < count && IsItemError(chunk[count - 1 - tail].Result)) ++tail;
    }
    if (tail == 0) {
        outcome.Confirms = anyGood;
        return outcome;
    }
    for (size_t k = count - tail; k < count; ++k) outcome.Settled[k] = false;
    outcome.Answered = count - tail;
    outcome.Refusal = true;
    return outcome;
}

void TExchangeCycle::NoteSizing(TItemsPerRequest::TChange change, size_t refused) {
    const int32_t limit = Sizing.Limit();
    const std::string perRequest = limit == 1
                                       ? std::string("one item per request")
                                       : "at most " + std::to_string(limit) + " items per request";
    switch (change) {
        case TItemsPerRequest::TChange::None:
            return;
        case TItemsPerRequest::TChange::Lowered:
            Log.Add("The PLC refused a request of " + std::to_string(refused) +
                        " items: " + perRequest + " for now",
                    1);
            return;
        case TItemsPerRequest::TChange::Kept:
            Log.Add(std::string("The PLC refuses requests of ") +
                        (limit == 1 ? std::string("several items")
                                    : "more than " + std::to_string(limit) + " items") +
                        ": " + perRequest + " from now on",
                    1);
            return;
        case TItemsPerRequest::TChange::Restored:
            Log.Add("Requests of up to " + std::to_string(limit) + " items again", 1);
            return;
    }
}

// ---- Reads ------------------------------------------------------------------------

// Reads a range that one request cannot hold, chunk by chunk, stopping at the
// first failure. Timers and counters are addressed by element.
int32_t TExchangeCycle::ReadChunked(const TPlannedRange& range, int32_t chunk, uint8_t* buffer) {
    const int32_t unit = AreaElementBytes(range.Area);
    const bool byElement = IsTimerOrCounter(range.Area);
    for (int32_t offset = 0; offset < range.Length; offset += chunk) {
        const int32_t bytes = std::min(chunk, range.Length - offset);
        const int32_t start = byElement ? range.Start + offset / unit : range.Start + offset;
        const int32_t result = Driver->ReadArea(
            range.Area, range.DbNumber, start, ReadCount(range.Area, bytes), buffer + offset);
        if (result != 0) return result;
    }
    return 0;
}

void TExchangeCycle::ReadTransfer(TStepTransfer& transfer) {
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    std::vector<int32_t> offsets;
    std::vector<uint8_t> buffer(static_cast<size_t>(LayOut(ranges, offsets)) + 2, 0);
    std::vector<int32_t> results(ranges.size(), 0);
    if (transfer.Plan.ChunkBytes > 0) {
        results[0] = ReadChunked(ranges[0], transfer.Plan.ChunkBytes, buffer.data());
    } else {
        std::vector<TAreaItem> items(ranges.size());
        for (size_t r = 0; r < ranges.size(); ++r) {
            const TPlannedRange& range = ranges[r];
            items[r].Area = range.Area;
            items[r].DbNumber = range.DbNumber;
            items[r].Start = range.Start;
            items[r].Count = ReadCount(range.Area, range.Length);
            items[r].Buffer = buffer.data() + offsets[r];
        }
        SendItems(TTransferKind::Read, items);
        for (size_t r = 0; r < ranges.size(); ++r) results[r] = items[r].Result;
    }
    NoteTransferOutcome(TransferOutcome(results));
    StoreReadResults(transfer, results, buffer.data(), offsets);
}

void TExchangeCycle::StoreReadResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                                      const uint8_t* buffer, const std::vector<int32_t>& offsets) {
    // A transfer that CloseLink stopped failed by the application's doing:
    // the items it carried count no failure.
    const bool closing = Driver->Aborted();
    const uint32_t now = TickCount();
    const auto held = ItemTable.HoldTable();
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    for (size_t r = 0; r < ranges.size(); ++r) {
        for (const int32_t member : ranges[r].Members) {
            TPlexaItem& item = *transfer.Wanted[member].Item;
            std::lock_guard<std::mutex> value(item.ValueLock);
            if (item.State == CV_STATE_WRITE) continue;  // a newer write waits its turn
            if (results[r] != 0 && closing) continue;    // stays wanted, as it was
            if (RefusedTogether(ranges[r], results[r])) {
                RetryAlone(item);
                continue;
            }
            if (results[r] != 0) {
                CountFailure(item, results[r], now);
                continue;
            }
            const int32_t offset = OffsetInRange(ranges[r], item);
            DecodeValue(item, buffer + offsets[r] + offset, BufferBytes(ranges[r]) - offset, Utils);
            item.ReadDoneSeq = std::max(item.ReadDoneSeq, item.SentReadSeq);
            item.ValueFromPlc = true;
            MarkDone(item, StateAfterSuccess(item), now);
        }
    }
}

// ---- Writes -----------------------------------------------------------------------

int32_t TExchangeCycle::WriteChunked(const TPlannedRange& range, int32_t chunk,
                                     const uint8_t* buffer) {
    const int32_t unit = IsTimerOrCounter(range.Area) ? AreaElementBytes(range.Area) : 1;
    for (int32_t offset = 0; offset < range.Length; offset += chunk) {
        const int32_t bytes = std::min(chunk, range.Length - offset);
        const int32_t result = Driver->WriteArea(
            range.Area, range.DbNumber, range.Start + offset / unit, bytes, buffer + offset);
        if (result != 0) return result;
    }
    return 0;
}

void TExchangeCycle::ReadBeforeWrite(const TStepTransfer& transfer, uint8_t* buffer,
                                     const std::vector<int32_t>& offsets,
                                     std::vector<int32_t>& results) {
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    std::vector<TAreaItem> items;
    std::vector<size_t> owners;
    for (size_t r = 0; r < ranges.size(); ++r) {
        const TPlannedRange& range = ranges[r];
        if (range.PreRead == TPreRead::None) continue;
        TAreaItem item;
        item.Area = range.Area;
        item.DbNumber = range.DbNumber;
        item.Start = range.Start;
        item.Count = 1;
        item.Buffer = buffer + offsets[r];
        if (range.PreRead == TPreRead::LastByte) {
            item.Start = range.Start + range.Length - 1;
            item.Buffer = buffer + offsets[r] + range.Length - 1;
        } else if (range.PreRead == TPreRead::Whole) {
            item.Count = range.Length;
        }
        items.push_back(item);
        owners.push_back(r);
    }
    SendItems(TTransferKind::Read, items);
    for (size_t k = 0; k < items.size(); ++k) results[owners[k]] = items[k].Result;
}

void TExchangeCycle::EncodeWrites(TStepTransfer& transfer, uint8_t* buffer,
                                  const std::vector<int32_t>& offsets,
                                  const std::vector<int32_t>& results, std::vector<bool>& encoded) {
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    encoded.assign(transfer.Wanted.size(), false);
    const auto held = ItemTable.HoldTable();
    for (size_t r = 0; r < ranges.size(); ++r) {
        if (results[r] != 0) continue;  // its bytes could not be read first
        const TPlannedRange& range = ranges[r];
        for (const int32_t member : range.Members) {
            TPlexaItem& item = *transfer.Wanted[member].Item;
            std::lock_guard<std::mutex> value(item.ValueLock);
            if (range.BitTransport) {
                buffer[offsets[r]] = BitValueOf(item);
            } else {
                const int32_t offset = OffsetInRange(range, item);
                EncodeValue(item, buffer + offsets[r] + offset, BufferBytes(range) - offset, Utils);
            }
            item.SentWriteSeq = item.WriteSeq;
            item.WriteAgain = false;  // from now on it means: stored after this encoding
            encoded[member] = true;
        }
    }
}

void TExchangeCycle::WriteTransfer(TStepTransfer& transfer) {
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    std::vector<int32_t> offsets;
    std::vector<uint8_t> buffer(static_cast<size_t>(LayOut(ranges, offsets)) + 2, 0);
    std::vector<int32_t> results(ranges.size(), 0);
    ReadBeforeWrite(transfer, buffer.data(), offsets, results);
    std::vector<bool> encoded;
    EncodeWrites(transfer, buffer.data(), offsets, results, encoded);
    if (transfer.Plan.ChunkBytes > 0) {
        if (results[0] == 0) {
            results[0] = WriteChunked(ranges[0], transfer.Plan.ChunkBytes, buffer.data());
        }
    } else {
        std::vector<TAreaItem> items;
        std::vector<size_t> owners;
        for (size_t r = 0; r < ranges.size(); ++r) {
            if (results[r] != 0) continue;
            const TPlannedRange& range = ranges[r];
            TAreaItem item;
            item.Area = range.Area;
            item.DbNumber = range.DbNumber;
            item.Start = range.Start;
            item.Count = range.Length;
            item.Values = buffer.data() + offsets[r];
            if (range.BitTransport) {
                const TPlexaItem& bit = *transfer.Wanted[range.Members.front()].Item;
                item.Bits = true;
                item.Start = range.Start * 8 + bit.Bit;
                item.Count = 1;
            }
            items.push_back(item);
            owners.push_back(r);
        }
        SendItems(TTransferKind::Write, items);
        for (size_t k = 0; k < items.size(); ++k) results[owners[k]] = items[k].Result;
    }
    NoteTransferOutcome(TransferOutcome(results));
    StoreWriteResults(transfer, results, encoded);
}

void TExchangeCycle::StoreWriteResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                                       const std::vector<bool>& encoded) {
    // A transfer that CloseLink stopped failed by the application's doing:
    // the items it carried count no failure.
    const bool closing = Driver->Aborted();
    const uint32_t now = TickCount();
    const auto held = ItemTable.HoldTable();
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    for (size_t r = 0; r < ranges.size(); ++r) {
        for (const int32_t member : ranges[r].Members) {
            TPlexaItem& item = *transfer.Wanted[member].Item;
            std::lock_guard<std::mutex> value(item.ValueLock);
            if (results[r] != 0 && closing) continue;  // stays queued for the next OpenLink
            if (encoded[member] && RefusedTogether(ranges[r], results[r])) {
                RetryAlone(item);  // nothing of the range was written
                continue;
            }
            if (!encoded[member]) {
                // Its bytes could not be read first, so its value was not in
                // the write: that counts as a failed attempt for the value it holds.
                item.SentWriteSeq = item.WriteSeq;
                item.WriteAgain = false;
                CountWriteFailure(item, results[r], now);
            } else if (results[r] != 0) {
                CountWriteFailure(item, results[r], now);
            } else {
                item.ConfirmedWriteSeq = std::max(item.ConfirmedWriteSeq, item.SentWriteSeq);
                if (!item.WriteAgain) item.ValueFromPlc = true;
                MarkDone(item, StateAfterSuccess(item), now);
            }
        }
    }
}

}  // namespace corvane
