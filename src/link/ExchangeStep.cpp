// The exchange cycle of a link: connection policy, batch search, transfers,
// result handling, refresh scan and scan-class rotation.
#include <algorithm>
#include <cstring>
#include <shared_mutex>

#include "link/ExchangePacing.h"
#include "link/PlexaExchange.h"
#include "platform/Clock.h"
#include "s7/AreaAddress.h"
#include "s7/PlexaFrame.h"
#include "util/BigEndian.h"
#include "util/Generic.h"

namespace corvane {

namespace {

// Room for one batch; an odd byte count of a word area comes back one byte longer.
constexpr int32_t kTransferRoom = 2 * kTransferBufferSize;

void YieldEvery(int32_t position) {
    if (position % kYieldEveryItems == 0) platform::SleepMs(1);
}

}  // namespace

bool TPlexaExchange::ExchangeStep() {
    const uint32_t stepStart = PreciseTickCount();
    {
        std::lock_guard<std::mutex> guard(SettingsLock);
        StepParams = Params;
    }
    KeepConnected();
    TBatch batch = SearchBatch();
    TPlexaBase& driver = CurrentDriver();
    const bool transfer = driver.Connected() && batch.Kind != TBatchKind::None && !driver.Aborted();
    if (transfer) Transfer(batch);
    if (FailCount > 0) {
        driver.Disconnect(true);
        Online = false;
    }
    bool classHasItems = false;
    // The rotation counts refresh scans, not steps: an idle thread steps about
    // once per scan interval, and counting steps would then lock the rotation
    // onto whichever class the due scans happen to meet.
    if (RefreshScan(classHasItems)) RotateScanClass(classHasItems);
    LinkTimeMs = TicksElapsed(stepStart, PreciseTickCount());
    return transfer;
}

// ---- Connection policy -----------------------------------------------------------

void TPlexaExchange::KeepConnected() {
    TPlexaBase& driver = CurrentDriver();
    if (driver.Connected() || driver.Aborted()) {
        LastAttemptTick = TickCount();
        return;
    }
    Online = false;
    if (TicksElapsed(LastAttemptTick, TickCount()) >= StepParams.TimeoutMs + RetryDelayMs) {
        TryToConnect();
    }
}

void TPlexaExchange::TryToConnect() {
    LastAttemptTick = TickCount();
    PrepareDriver();
    Log.Add("Try to connect", 1);
    const int32_t kind = StepParams.LinkKind;
    const bool hasTransport = kind == CV_LINK_MPI || kind == CV_LINK_PPI ||
                              kind == CV_LINK_ISO_TCP || kind == CV_LINK_IBH_MPI ||
                              kind == CV_LINK_IBH_PPI;
    // A link kind without a transport fails its attempts rather than talking
    // to whatever driver was used before.
    if (hasTransport && CurrentDriver().Connect() == 0) {
        Log.Add("Connected", 1);
        ConnectFailures = 0;
        RetryDelayMs = kFirstRetryDelayMs;
        FailCount = 0;  // a fresh connection gets its transfer before it is judged
        return;
    }
    Log.Add("Failed to connect", 1);
    const int32_t failures = std::min(ConnectFailures + 1, kThirdDelayFailures);
    ConnectFailures = failures;
    if (failures >= kThirdDelayFailures) {
        RetryDelayMs = kThirdRetryDelayMs;
    } else if (failures >= kSecondDelayFailures) {
        RetryDelayMs = kSecondRetryDelayMs;
    }
}

// ---- Batch search -----------------------------------------------------------------

bool TPlexaExchange::Wanted(const TPlexaItem& item) const {
    const int32_t state = item.State;
    const bool onPage = item.Page == 0 || item.Page == ItemTable.CurrentPage();
    return ((state == CV_STATE_READ && onPage) || state == CV_STATE_WRITE) &&
           item.ErrorCount < kItemErrorLimit;
}

bool TPlexaExchange::Joins(const TBatch& batch, const TPlexaItem& item) const {
    const bool isRead = batch.Kind == TBatchKind::Read;
    const int32_t wantedState = isRead ? CV_STATE_READ : CV_STATE_WRITE;
    const int32_t limit = isRead ? kReadBatchLimit : kWriteBatchLimit;
    const int32_t count = static_cast<int32_t>(batch.Members.size());
    // Compared with the batch's own last member, not with the item's neighbour
    // in the table: the table may have changed since that member joined.
    const TPlexaItem& previous = *batch.Members.back();
    if (item.State != wantedState || !item.Mergeable) return false;
    if (item.Area != previous.Area || item.DbNumber != previous.DbNumber ||
        item.Type != previous.Type || item.Size != previous.Size) {
        return false;
    }
    // Timers and counters are addressed by element, not by byte: they travel alone.
    if (IsTimerOrCounter(item.Area)) return false;
    if ((count + 1) * item.Size > limit) return false;
    if (item.Type != CV_TYPE_BIT) return item.Start - item.Size == previous.Start;
    return item.Start == previous.Start || (isRead && item.Start - 1 == previous.Start);
}

// Collects the batch from Cursor on, examining one item per hold of ItemLock.
// Sets replaced (and gives up the batch) when the table changed in between.
TPlexaExchange::TBatch TPlexaExchange::CollectBatch(bool& replaced) {
    TBatch batch;
    replaced = false;
    uint64_t generation = 0;
    for (int32_t i = Cursor;; ++i) {
        bool stop = false;
        {
            std::shared_lock<std::shared_mutex> shared(ItemTable.ItemLock);
            if (i == Cursor) generation = ItemTable.Generation();
            if (ItemTable.Generation() != generation) {
                replaced = true;
                return TBatch();
            }
            if (i >= static_cast<int32_t>(ItemTable.Items.size())) break;
            const TPlexaItemRef& item = ItemTable.Items[i];
            const bool empty = batch.Members.empty();
            if (!Wanted(*item)) {
                stop = !empty;
            } else if (empty) {
                batch.First = i;
                batch.Total = item->Size;
                batch.Kind = item->State == CV_STATE_READ ? TBatchKind::Read : TBatchKind::Write;
                batch.Members.push_back(item);
                Cursor = i + 1;
            } else if (Joins(batch, *item)) {
                const bool sameBitByte =
                    item->Type == CV_TYPE_BIT && item->Start == batch.Members.back()->Start;
                if (!sameBitByte) batch.Total += item->Size;
                batch.Members.push_back(item);
                Cursor = i + 1;
            } else {
                stop = true;
            }
        }
        if (stop) break;
        YieldEvery(i);
    }
    return batch;
}

TPlexaExchange::TBatch TPlexaExchange::SearchBatch() {
    TBatch batch;
    const int32_t itemCount = ItemTable.ItemsCount();
    if (Cursor >= itemCount) Cursor = 0;
    if (Cursor == 0) Percent = 0;
    TPlexaBase& driver = CurrentDriver();
    if (driver.Connected() && !driver.Aborted()) {
        // A table replaced during the search is searched once more from its start;
        // if it changes again, the next step tries.
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool replaced = false;
            batch = CollectBatch(replaced);
            if (!replaced) break;
            Cursor = 0;
        }
    }
    if (!driver.Connected()) Online = false;
    if (batch.Members.empty()) {
        Cursor = 0;
        if (driver.Connected()) Online = true;
    }
    NoteReadRequests(batch);
    return batch;
}

// The read requests of waiting calls that this batch will answer.
void TPlexaExchange::NoteReadRequests(TBatch& batch) {
    if (batch.Kind != TBatchKind::Read) return;
    for (auto& member : batch.Members) {
        std::lock_guard<std::mutex> value(member->ValueLock);
        member->SentReadSeq = member->ReadSeq;
    }
}

// ---- Transfers ------------------------------------------------------------------------

void TPlexaExchange::SetPercent(int32_t position) {
    const int32_t itemCount = ItemTable.ItemsCount();
    if (itemCount <= 0) return;
    Percent = static_cast<int32_t>(position * (100.0 / itemCount));
}

void TPlexaExchange::Transfer(TBatch& batch) {
    SetPercent(batch.First);
    if (batch.Kind == TBatchKind::Read) {
        ReadTransfer(batch);
    } else {
        WriteTransfer(batch);
    }
    SetPercent(batch.First + static_cast<int32_t>(batch.Members.size()));
    ItemTable.NotifyTransferDone();
}

void TPlexaExchange::NoteTransferOutcome(int32_t result) {
    if (result == 0) {
        Online = true;
        FailCount = 0;
    } else if (!IsItemError(result)) {
        Online = false;
        FailCount = static_cast<int16_t>(FailCount + 1);
    }
}

// Reads `bytes` value bytes that lie `offset` bytes into the batch. A read of
// timers, counters or analog words counts two-byte elements, not bytes, and
// timers and counters are addressed by element too: counting bytes would ask
// for twice the elements, past the end of the area at its last ones.
int32_t TPlexaExchange::ReadPart(const TPlexaItem& first, int32_t offset, int32_t bytes,
                                 uint8_t* buffer) {
    const int32_t unit = AreaElementBytes(first.Area);
    const int32_t start =
        IsTimerOrCounter(first.Area) ? first.Start + offset / unit : first.Start + offset;
    return CurrentDriver().ReadArea(first.Area, first.DbNumber, start, (bytes + unit - 1) / unit,
                                    buffer + offset);
}

int32_t TPlexaExchange::ReadChunked(const TPlexaItem& first, int32_t total, uint8_t* buffer) {
    if (total < kReadBatchLimit) return ReadPart(first, 0, total, buffer);
    const int32_t chunks = total / kReadBatchLimit;
    for (int32_t j = 0; j < chunks; ++j) {
        const int32_t result = ReadPart(first, kReadBatchLimit * j, kReadBatchLimit, buffer);
        if (result != 0) return result;
    }
    const int32_t rest = total % kReadBatchLimit;
    if (rest == 0) return 0;
    return ReadPart(first, kReadBatchLimit * chunks, rest, buffer);
}

// Writes `bytes` bytes that lie `offset` bytes into the batch; timers and
// counters are addressed by element, like their reads.
int32_t TPlexaExchange::WritePart(const TPlexaItem& first, int32_t address, int32_t offset,
                                  int32_t bytes, const uint8_t* buffer) {
    const int32_t unit = IsTimerOrCounter(first.Area) ? AreaElementBytes(first.Area) : 1;
    return CurrentDriver().WriteArea(first.Area, first.DbNumber, address + offset / unit, bytes,
                                     buffer + offset);
}

int32_t TPlexaExchange::WriteChunked(const TPlexaItem& first, int32_t address, int32_t length,
                                     const uint8_t* buffer) {
    if (length < kWriteBatchLimit) return WritePart(first, address, 0, length, buffer);
    const int32_t chunks = length / kWriteBatchLimit;
    for (int32_t j = 0; j < chunks; ++j) {
        const int32_t result =
            WritePart(first, address, kWriteBatchLimit * j, kWriteBatchLimit, buffer);
        if (result != 0) return result;
    }
    const int32_t rest = length % kWriteBatchLimit;
    if (rest == 0) return 0;
    return WritePart(first, address, kWriteBatchLimit * chunks, rest, buffer);
}

void TPlexaExchange::ReadTransfer(TBatch& batch) {
    uint8_t buffer[kTransferRoom] = {};
    const int32_t result = ReadChunked(*batch.Members.front(), batch.Total, buffer);
    NoteTransferOutcome(result);
    StoreReadResults(batch, result, buffer);
}

// ---- Item values between host form and PLC form -----------------------------------

namespace {

// Bytes of the transfer buffer from offset on.
int32_t RoomFrom(int32_t offset) {
    return kTransferRoom - offset;
}

uint16_t TextRoom(int32_t offset) {
    return static_cast<uint16_t>(std::min(kTransferBufferSize, RoomFrom(offset)));
}

// Decodes the PLC bytes at `at` into item.Value; bitByte is the byte of a bit item.
void DecodeValue(TPlexaItem& item, const uint8_t* at, uint8_t bitByte, int32_t offset,
                 const TS7Utils& utils) {
    switch (item.Type) {
        case CV_TYPE_STRING: {
            const std::string text = utils.GetString(0, at, TextRoom(offset));
            std::fill(item.Value.begin(), item.Value.end(), 0);
            std::memcpy(item.Value.data(), text.data(), std::min<size_t>(text.size(), item.MaxLen));
            break;
        }
        case CV_TYPE_BIT:
            item.Value[0] = static_cast<uint8_t>(BitOf(bitByte, item.Bit));
            break;
        case CV_TYPE_BLOCK:
            std::memcpy(item.Value.data(), at, static_cast<size_t>(item.Size));
            break;
        default:
            if (item.Size == 1) {
                item.Value[0] = at[0];
            } else if (item.Size == 2) {
                uint16_t word = 0;
                ReadBigEndian16(at, RoomFrom(offset), 0, word);
                std::memcpy(item.Value.data(), &word, 2);
            } else {
                uint32_t value = 0;
                ReadBigEndian32(at, RoomFrom(offset), 0, value);
                std::memcpy(item.Value.data(), &value, 4);
            }
            break;
    }
}

// Encodes item.Value into PLC bytes at `at` (bit items: into the byte at `at`).
void EncodeValue(const TPlexaItem& item, uint8_t* at, int32_t offset, const TS7Utils& utils) {
    switch (item.Type) {
        case CV_TYPE_STRING: {
            const auto end = std::find(item.Value.begin(), item.Value.end(), 0);
            utils.SetString(std::string(item.Value.begin(), end), item.MaxLen, 0, at,
                            TextRoom(offset));
            break;
        }
        case CV_TYPE_BIT:
            at[0] = static_cast<uint8_t>(item.Value[0] != 0 ? WithBit(at[0], item.Bit)
                                                            : WithoutBit(at[0], item.Bit));
            break;
        case CV_TYPE_BLOCK:
            std::memcpy(at, item.Value.data(), static_cast<size_t>(item.Size));
            break;
        default:
            if (item.Size == 1) {
                at[0] = item.Value[0];
            } else if (item.Size == 2) {
                uint16_t word;
                std::memcpy(&word, item.Value.data(), 2);
                WriteBigEndian16(at, RoomFrom(offset), 0, word);
            } else {
                uint32_t value;
                std::memcpy(&value, item.Value.data(), 4);
                WriteBigEndian32(at, RoomFrom(offset), 0, value);
            }
            break;
    }
}

}  // namespace

// ---- Results -----------------------------------------------------------------------------

namespace {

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

void TPlexaExchange::StoreReadResults(TBatch& batch, int32_t result, const uint8_t* buffer) {
    const uint32_t now = TickCount();
    std::shared_lock<std::shared_mutex> shared(ItemTable.ItemLock);
    int32_t bitByte = 0;
    for (size_t k = 0; k < batch.Members.size(); ++k) {
        TPlexaItem& item = *batch.Members[k];
        if (k > 0 && item.Type == CV_TYPE_BIT && item.Start != batch.Members[k - 1]->Start) {
            ++bitByte;
        }
        std::lock_guard<std::mutex> value(item.ValueLock);
        if (item.State == CV_STATE_WRITE) continue;  // a newer write waits its turn
        if (result != 0) {
            CountFailure(item, result, now);
            continue;
        }
        const int32_t offset = static_cast<int32_t>(k) * item.Size;
        DecodeValue(item, buffer + offset, buffer[bitByte], offset, Utils);
        item.ReadDoneSeq = std::max(item.ReadDoneSeq, item.SentReadSeq);
        item.ValueFromPlc = true;
        MarkDone(item, StateAfterSuccess(item), now);
    }
}

void TPlexaExchange::StoreWriteResults(TBatch& batch, int32_t result, int32_t skippedResult,
                                       const std::vector<bool>& encoded) {
    const uint32_t now = TickCount();
    std::shared_lock<std::shared_mutex> shared(ItemTable.ItemLock);
    for (size_t k = 0; k < batch.Members.size(); ++k) {
        TPlexaItem& item = *batch.Members[k];
        std::lock_guard<std::mutex> value(item.ValueLock);
        if (!encoded[k]) {
            // Its byte could not be read, so its value was not in the write:
            // that counts as a failed attempt for the value it holds.
            item.SentWriteSeq = item.WriteSeq;
            item.WriteAgain = false;
            CountWriteFailure(item, skippedResult, now);
        } else if (result != 0) {
            CountWriteFailure(item, result, now);
        } else {
            item.ConfirmedWriteSeq = std::max(item.ConfirmedWriteSeq, item.SentWriteSeq);
            if (!item.WriteAgain) item.ValueFromPlc = true;
            MarkDone(item, StateAfterSuccess(item), now);
        }
    }
}

// ---- Write transfer ---------------------------------------------------------------------

int32_t TPlexaExchange::EncodeWriteBatch(TBatch& batch, uint8_t* buffer,
                                         std::vector<bool>& encoded) {
    int32_t remembered = 0;
    const TPlexaItem* lastBit = nullptr;
    encoded.assign(batch.Members.size(), false);
    for (size_t k = 0; k < batch.Members.size(); ++k) {
        TPlexaItem& item = *batch.Members[k];
        const int32_t offset = static_cast<int32_t>(k) * item.Size;
        uint8_t* at = buffer + offset;
        if (item.Type == CV_TYPE_BIT) {
            at = buffer;
            const bool sameByte = lastBit != nullptr && lastBit->Area == item.Area &&
                                  lastBit->DbNumber == item.DbNumber &&
                                  lastBit->Start == item.Start;
            if (!sameByte) {
                // The other bits of the byte must go back as the PLC holds them.
                uint8_t current = 0;
                const int32_t result =
                    CurrentDriver().ReadArea(item.Area, item.DbNumber, item.Start, 1, &current);
                if (result != 0) {
                    remembered = result;
                    continue;
                }
                buffer[0] = current;
                lastBit = &item;
            }
        }
        std::shared_lock<std::shared_mutex> shared(ItemTable.ItemLock);
        std::lock_guard<std::mutex> value(item.ValueLock);
        EncodeValue(item, at, offset, Utils);
        item.SentWriteSeq = item.WriteSeq;
        item.WriteAgain = false;  // from now on it means: stored after this encoding
        encoded[k] = true;
    }
    return remembered;
}

int32_t TPlexaExchange::WidenToWords(const TPlexaItem& first, int32_t& address, int32_t& length,
                                     uint8_t* buffer) {
    length += 1;
    uint8_t neighbour = 0;
    if (address % 2 != 0) {
        address -= 1;
        const int32_t result =
            CurrentDriver().ReadArea(first.Area, first.DbNumber, address, 1, &neighbour);
        if (result != 0) return result;
        std::memmove(buffer + 1, buffer, static_cast<size_t>(length - 1));
        buffer[0] = neighbour;
        return 0;
    }
    const int32_t result =
        CurrentDriver().ReadArea(first.Area, first.DbNumber, address + length - 1, 1, &neighbour);
    if (result != 0) return result;
    buffer[length - 1] = neighbour;
    return 0;
}

void TPlexaExchange::WriteTransfer(TBatch& batch) {
    uint8_t buffer[kTransferRoom] = {};
    std::vector<bool> encoded;
    const TPlexaItem& first = *batch.Members.front();
    const int32_t skippedResult = EncodeWriteBatch(batch, buffer, encoded);
    int32_t result = skippedResult;
    if (std::find(encoded.begin(), encoded.end(), true) != encoded.end()) {
        int32_t length = batch.Total;
        int32_t address = first.Start;
        result = 0;
        if (StepParams.CpuType == CV_CPU_WORD_WRITES && length % 2 != 0) {
            result = WidenToWords(first, address, length, buffer);
        }
        if (result == 0) result = WriteChunked(first, address, length, buffer);
    }
    NoteTransferOutcome(result);
    StoreWriteResults(batch, result, skippedResult, encoded);
}

// ---- Refresh scan and scan classes ----------------------------------------------------

namespace {

// A done item that a refresh scan of its class re-arms once its refresh time
// has passed: a cyclic one, or one of the current page not yet read since the
// page was selected.
bool RefreshedByScans(const TPlexaItem& item, int16_t page) {
    const bool cyclic = item.Mode == CV_MODE_CYCLIC || item.Mode == CV_MODE_CYCLIC_READ;
    return cyclic || (!item.Updated && item.Page == page);
}

}  // namespace

// Re-arms the ripe items of the current class when the scan is due, and notes
// in Refresh when a later scan will have something to re-arm.
bool TPlexaExchange::RefreshScan(bool& classHasItems) {
    const uint32_t now = TickCount();
    const bool due = TicksElapsed(LastScanTick, now) >= StepParams.ScanIntervalMs;
    if (due) LastScanTick = now;
    const int16_t page = ItemTable.CurrentPage();
    TRefreshOutlookBuilder outlook;
    bool rearmed = false;
    for (int32_t i = 0;; ++i) {
        {
            std::shared_lock<std::shared_mutex> shared(ItemTable.ItemLock);
            if (i >= static_cast<int32_t>(ItemTable.Items.size())) break;
            TPlexaItem& item = *ItemTable.Items[i];
            if (item.State == CV_STATE_DONE) {
                if (item.ScanClass == CurrentClass) classHasItems = true;
                outlook.NoteDone(item.ScanClass);
                if (RefreshedByScans(item, page)) {
                    const uint32_t age = TicksElapsed(item.LastTick, now);
                    const bool ripe = age >= item.RefreshMs;
                    if (item.ScanClass == CurrentClass && due && ripe) {
                        int32_t expected = CV_STATE_DONE;  // a write that came meanwhile wins
                        if (item.State.compare_exchange_strong(expected, CV_STATE_READ)) {
                            rearmed = true;
                        }
                    } else {
                        outlook.NoteWaiting(item.ScanClass, ripe ? 0 : item.RefreshMs - age);
                    }
                }
            }
        }
        YieldEvery(i);
    }
    Refresh = outlook.Result(now, rearmed);
    return due;
}

void TPlexaExchange::RotateScanClass(bool classHasItems) {
    if (!classHasItems) {
        CurrentClass = 0;
        ClassLimit = 1;
        return;
    }
    const uint8_t c = CurrentClass;
    const uint8_t m = ClassLimit;
    ClassCounters[c] = static_cast<uint8_t>(ClassCounters[c] + 1);
    if (c < m) {
        if (ClassCounters[c] >= 2) {
            ClassCounters[c] = 0;
            CurrentClass = static_cast<uint8_t>(c + 1);
        }
    } else if (ClassCounters[m] >= 2) {
        ClassCounters[m] = 0;
        ClassLimit = static_cast<uint8_t>(m + 1);
        CurrentClass = static_cast<uint8_t>(c + 1);
    } else if (ClassCounters[c] != 0) {
        CurrentClass = 0;
        ClassLimit = 1;
    }
}

}  // namespace corvane
