// The transfers of the exchange cycle: one planned request of several items
// (or one range in chunks), the bytes written back unchanged for whole-word
// writes, the fall-back to one item per request, and the results stored in
// the items.
#include <algorithm>
#include <shared_mutex>

#include "link/PlexaExchange.h"
#include "link/ValueCodec.h"
#include "s7/AreaAddress.h"
#include "util/Generic.h"

namespace corvane {

namespace {

constexpr const char* kSingleItemsText =
    "The PLC refuses requests of several items: one item per request from now on";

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

void MarkDone(TPlexaItem& item, int32_t state, uint32_t now) {
    item.State = state;
    item.WriteAgain = false;
    item.ErrorCount = 0;
    item.ErrorCode = 0;
    item.Mergeable = true;
    item.Updated = true;
    item.LastTick = now;
}

// What an item wants after a good transfer: a newer value queued meanwhile, or
// a read that a waiting call asked for after this transfer had begun.
int32_t StateAfterSuccess(const TPlexaItem& item) {
    if (item.WriteAgain) return CV_STATE_WRITE;
    return item.ReadSeq > item.ReadDoneSeq ? CV_STATE_READ : CV_STATE_DONE;
}

}  // namespace

// ---- One transfer -----------------------------------------------------------------

void TPlexaExchange::SetPercent(int32_t position) {
    const int32_t itemCount = ItemTable.ItemsCount();
    if (itemCount <= 0) return;
    Percent = static_cast<int32_t>(position * (100.0 / itemCount));
}

void TPlexaExchange::Transfer(TStepTransfer& transfer) {
    SetPercent(transfer.First);
    if (transfer.Plan.Kind == TTransferKind::Read) {
        ReadTransfer(transfer);
    } else {
        WriteTransfer(transfer);
    }
    SetPercent(transfer.Last + 1);
    ItemTable.NotifyTransferDone();
}

void TPlexaExchange::NoteTransferOutcome(int32_t result) {
    if (result != 0 && CurrentDriver().Aborted()) return;  // stopped by CloseLink
    if (result == 0) {
        Online = true;
        FailCount = 0;
    } else if (!IsItemError(result)) {
        Online = false;
        FailCount = static_cast<int16_t>(FailCount + 1);
    }
}

// A reply that answers a request of several items but not item by item (a
// header error, another function, another item count, a data block that does
// not hold an answer for every item) may mean that the PLC takes one item per
// request only. The items go once more, each alone; when the PLC answers
// those item by item, the link keeps to one item per request and journals
// it. When the first single request fails the same way, it was no refusal.
void TPlexaExchange::SendItems(TTransferKind kind, std::vector<TAreaItem>& items) {
    TPlexaBase& driver = CurrentDriver();
    const auto send = [&](TAreaItem* first, int32_t count, bool* replied) {
        return kind == TTransferKind::Read ? driver.ReadAreaItems(first, count, replied)
                                           : driver.WriteAreaItems(first, count, replied);
    };
    const auto count = static_cast<int32_t>(items.size());
    if (count == 0) return;
    bool replied = false;
    if (SingleItems && count > 1) {
        replied = true;  // as if refused: straight to one item per request
    } else if (send(items.data(), count, &replied) == 0 || !replied || count < 2) {
        return;
    }
    // Already one item per request: every item gets its own try.
    bool answered = SingleItems;
    // The rest give up with the code of a single request that got no reply
    // (the link failed), or of a first one that was not answered item by
    // item either (the trouble is not the number of items).
    int32_t rest = 0;
    for (TAreaItem& item : items) {
        if (rest != 0) {
            item.Result = rest;
            continue;
        }
        bool singleReplied = false;
        if (send(&item, 1, &singleReplied) == 0) {
            answered = true;
        } else if (!singleReplied || !answered) {
            rest = item.Result;
        }
    }
    if (answered && !SingleItems.exchange(true)) Log.Add(kSingleItemsText, 1);
}

// ---- Reads ------------------------------------------------------------------------

// Reads a range that one request cannot hold, chunk by chunk, stopping at the
// first failure. Timers and counters are addressed by element.
int32_t TPlexaExchange::ReadChunked(const TPlannedRange& range, int32_t chunk, uint8_t* buffer) {
    const int32_t unit = AreaElementBytes(range.Area);
    const bool byElement = IsTimerOrCounter(range.Area);
    for (int32_t offset = 0; offset < range.Length; offset += chunk) {
        const int32_t bytes = std::min(chunk, range.Length - offset);
        const int32_t start = byElement ? range.Start + offset / unit : range.Start + offset;
        const int32_t result = CurrentDriver().ReadArea(
            range.Area, range.DbNumber, start, ReadCount(range.Area, bytes), buffer + offset);
        if (result != 0) return result;
    }
    return 0;
}

void TPlexaExchange::ReadTransfer(TStepTransfer& transfer) {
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

void TPlexaExchange::StoreReadResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                                      const uint8_t* buffer, const std::vector<int32_t>& offsets) {
    // A transfer that CloseLink stopped failed by the application's doing:
    // the items it carried count no failure.
    const bool closing = CurrentDriver().Aborted();
    const uint32_t now = TickCount();
    const auto held = ItemTable.HoldTable();
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    for (size_t r = 0; r < ranges.size(); ++r) {
        for (const int32_t member : ranges[r].Members) {
            TPlexaItem& item = *transfer.Wanted[member].Item;
            std::lock_guard<std::mutex> value(item.ValueLock);
            if (item.State == CV_STATE_WRITE) continue;  // a newer write waits its turn
            if (results[r] != 0 && closing) continue;    // stays wanted, as it was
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

int32_t TPlexaExchange::WriteChunked(const TPlannedRange& range, int32_t chunk,
                                     const uint8_t* buffer) {
    const int32_t unit = IsTimerOrCounter(range.Area) ? AreaElementBytes(range.Area) : 1;
    for (int32_t offset = 0; offset < range.Length; offset += chunk) {
        const int32_t bytes = std::min(chunk, range.Length - offset);
        const int32_t result = CurrentDriver().WriteArea(
            range.Area, range.DbNumber, range.Start + offset / unit, bytes, buffer + offset);
        if (result != 0) return result;
    }
    return 0;
}

void TPlexaExchange::ReadBeforeWrite(const TStepTransfer& transfer, uint8_t* buffer,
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

void TPlexaExchange::EncodeWrites(TStepTransfer& transfer, uint8_t* buffer,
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

void TPlexaExchange::WriteTransfer(TStepTransfer& transfer) {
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

void TPlexaExchange::StoreWriteResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                                       const std::vector<bool>& encoded) {
    // A transfer that CloseLink stopped failed by the application's doing:
    // the items it carried count no failure.
    const bool closing = CurrentDriver().Aborted();
    const uint32_t now = TickCount();
    const auto held = ItemTable.HoldTable();
    const std::vector<TPlannedRange>& ranges = transfer.Plan.Ranges;
    for (size_t r = 0; r < ranges.size(); ++r) {
        for (const int32_t member : ranges[r].Members) {
            TPlexaItem& item = *transfer.Wanted[member].Item;
            std::lock_guard<std::mutex> value(item.ValueLock);
            if (results[r] != 0 && closing) continue;  // stays queued for the next OpenLink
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
