#include "link/PlexaItemTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "link/ItemPlacement.h"
#include "util/Generic.h"

namespace corvane {

namespace {

// Longest pause of a waiting caller between two looks at its item; it is woken
// earlier by every stored transfer.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

void CopyText(std::string& target, const char* text) {
    if (text == nullptr) return;
    size_t length = 0;
    while (length < kItemTextLength && text[length] != '\0') ++length;
    target.assign(text, length);
}

bool MayBeWritten(int32_t mode) {
    return mode == CV_MODE_CYCLIC || mode == CV_MODE_ON_DEMAND;
}

bool ReadsOnDemand(int32_t mode) {
    return mode == CV_MODE_ON_DEMAND || mode == CV_MODE_ON_DEMAND_READ;
}

}  // namespace

TPlexaItemTable::TPlexaItemTable(TWorkSignal onWork) : OnWork(std::move(onWork)) {}

TPlexaItemTable::TTableChange::TTableChange(const TPlexaItemTable& table)
    : Walkers(table.ItemLock), Callers(table.ItemCallLock) {}

// The binary search of Generic's BinarySearch (the same probes, so the same
// record among equal identifiers), over the identifiers alone: they lie in one
// block of memory, and the records are not touched until the one is found.
int TPlexaItemTable::IndexOf(uint32_t id) const {
    const uint32_t* ids = IndexIds.data();
    int low = 0;
    int high = static_cast<int>(IndexIds.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const uint32_t found = ids[middle];
        if (found == id) return middle;
        if (id < found)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

TPlexaItem* TPlexaItemTable::Find(uint32_t id) const {
    const int found = IndexOf(id);
    return found < 0 ? nullptr : ItemIndex[static_cast<size_t>(found)].get();
}

TPlexaItemRef TPlexaItemTable::Lookup(uint32_t id) const {
    std::shared_lock<TScalableSharedMutex> shared(ItemCallLock);
    const int found = IndexOf(id);
    return found < 0 ? nullptr : ItemIndex[static_cast<size_t>(found)];
}

bool TPlexaItemTable::AddItem(const TItemDefinition& definition) {
    if (!ItemFitsItsArea(definition)) return false;
    if (!Insert(definition)) return false;
    if (OnWork) OnWork();  // a new item wants its first read
    return true;
}

bool TPlexaItemTable::Insert(const TItemDefinition& definition) {
    const TTableChange change(*this);
    if (Find(definition.Id)) return false;
    auto item = std::make_shared<TPlexaItem>();
    if (!ItemSizeOfType(definition.Type, definition.Length, item->Size, item->MaxLen)) return false;
    item->Id = definition.Id;
    item->Area = definition.Area;
    item->DbNumber = definition.DbNumber;
    item->Start = definition.Start;
    item->Bit = std::min<uint8_t>(definition.Bit, 7);
    CopyText(item->FirstText, definition.FirstText);
    CopyText(item->SecondText, definition.SecondText);
    item->Type = definition.Type;
    item->Mode = definition.Mode;
    item->ScanClass = definition.ScanClass;
    item->Page = definition.Page;
    item->RefreshMs = definition.RefreshMs;
    item->LastTick = TickCount();
    item->Value.assign(static_cast<size_t>(item->Size), 0);
    item->ListPos = static_cast<int32_t>(Items.size());
    Items.push_back(std::move(item));
    ++TableGeneration;
    return true;
}

bool TPlexaItemTable::Walk(const TVisit& visit) const {
    uint64_t generation = 0;
    for (int32_t i = 0;; ++i) {
        std::shared_lock<std::shared_mutex> shared(ItemLock);
        if (i == 0) generation = TableGeneration.load();
        if (TableGeneration.load() != generation) return false;
        if (i >= static_cast<int32_t>(Items.size())) return true;
        if (!visit(i, Items[static_cast<size_t>(i)])) return true;
    }
}

void TPlexaItemTable::ClearItems() {
    {
        const TTableChange change(*this);
        // Calls still waiting for one of these items give up at once.
        for (auto& item : Items) item->Removed = true;
        Items.clear();
        ItemIndex.clear();
        IndexIds.clear();
        ++TableGeneration;
    }
    NotifyTransferDone();
    if (OnWork) OnWork();  // what the exchange thread waited for may be gone
}

int TPlexaItemTable::ItemsCount() const {
    std::shared_lock<std::shared_mutex> shared(ItemLock);
    return static_cast<int>(Items.size());
}

void TPlexaItemTable::RebuildIndex() {
    const TTableChange change(*this);
    ItemIndex = Items;
    std::stable_sort(ItemIndex.begin(), ItemIndex.end(),
                     [](const TPlexaItemRef& a, const TPlexaItemRef& b) { return a->Id < b->Id; });
    IndexIds.clear();
    IndexIds.reserve(ItemIndex.size());
    for (const auto& item : ItemIndex) IndexIds.push_back(item->Id);
    for (auto& item : Items) item->ErrorCount = 0;
}

void TPlexaItemTable::SetCurrentPage(int16_t page) {
    {
        std::shared_lock<TScalableSharedMutex> shared(ItemCallLock);
        Page = page;
        for (auto& item : Items) {
            if (item->Page == page) item->Updated = false;
        }
    }
    if (OnWork) OnWork();
}

void TPlexaItemTable::NotifyTransferDone() {
    std::lock_guard<std::mutex> guard(SignalLock);
    TransferDone.notify_all();
}

bool TPlexaItemTable::WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const uint32_t start = TickCount();
    std::unique_lock<std::mutex> lock(SignalLock);
    while (!done()) {
        if (TicksElapsed(start, TickCount()) >= timeoutMs) return false;
        TransferDone.wait_for(lock, kWaitSlice);
    }
    return true;
}

bool TPlexaItemTable::WriteValue(uint32_t id, int32_t width, const TEncode& store,
                                 uint32_t timeoutMs) {
    const TPlexaItemRef item = Lookup(id);
    // A value wider than the item's buffer is refused rather than cut.
    if (!item || !MayBeWritten(item->Mode) || width > item->Size) return false;
    uint64_t written = 0;
    {
        std::lock_guard<std::mutex> value(item->ValueLock);
        store(*item);
        written = ++item->WriteSeq;
        item->WriteOrder = ++WriteOrders;
        item->ValueFromPlc = false;
        if (item->State == CV_STATE_WRITE) {
            item->WriteAgain = true;
        } else {
            item->State = CV_STATE_WRITE;
        }
        item->ErrorCount = 0;
        item->ErrorCode = 0;
    }
    if (OnWork) OnWork();
    // A mode-1 write is done once its value is queued; a transfer that the
    // wake-up above may already have failed belongs to the item, not the call.
    if (item->Mode != CV_MODE_ON_DEMAND) return true;
    return WaitForWrite(*item, written, timeoutMs);
}

// True once a transfer that carried this value, or a newer value of the item,
// was taken by the PLC; false when that transfer was given up, the item was
// removed or the time-out passed. The write stays queued after a time-out.
bool TPlexaItemTable::WaitForWrite(TPlexaItem& item, uint64_t written, uint32_t timeoutMs) {
    bool delivered = false;
    WaitUntil(
        [&] {
            std::lock_guard<std::mutex> value(item.ValueLock);
            delivered = item.ConfirmedWriteSeq >= written;
            return delivered || item.FailedWriteSeq >= written || item.Removed;
        },
        timeoutMs);
    return delivered;
}

// A cyclic read copies the stored value under the shared lock; an on-demand
// read keeps its record alive and waits without any lock of the table.
template <typename TDeliver>
bool TPlexaItemTable::ReadValue(uint32_t id, int32_t width, const TDeliver& deliver,
                                uint32_t timeoutMs) {
    TPlexaItemRef waited;
    {
        const TScalableSharedMutex::TSharedHold shared(ItemCallLock);
        const int found = IndexOf(id);
        if (found < 0) return false;
        const TPlexaItemRef& item = ItemIndex[static_cast<size_t>(found)];
        if (width > item->Size) return false;
        if (!ReadsOnDemand(item->Mode)) {
            std::lock_guard<std::mutex> value(item->ValueLock);
            if (item->ErrorCode != 0) return false;
            deliver(*item);
            return true;
        }
        waited = item;
    }
    return WaitForRead(*waited, deliver, timeoutMs);
}

// Asks for a read that starts after this call and delivers what it brought.
// A write still queued goes first; its value is not delivered as the PLC's
// until the PLC took it. False when the item gave up, was removed or the
// time-out passed; the read then stays wanted.
bool TPlexaItemTable::WaitForRead(TPlexaItem& item, const TDecode& deliver, uint32_t timeoutMs) {
    uint64_t requested = 0;
    {
        std::lock_guard<std::mutex> value(item.ValueLock);
        requested = ++item.ReadSeq;
        if (item.State != CV_STATE_WRITE) item.State = CV_STATE_READ;
    }
    if (OnWork) OnWork();
    bool delivered = false;
    WaitUntil(
        [&] {
            std::lock_guard<std::mutex> value(item.ValueLock);
            if (item.ReadDoneSeq >= requested && item.ValueFromPlc) {
                deliver(item);
                delivered = true;
                return true;
            }
            const int32_t state = item.State;
            return item.Removed || (state != CV_STATE_READ && state != CV_STATE_WRITE);
        },
        timeoutMs);
    return delivered;
}

// ---- Typed writes: store host bytes, then queue the write -----------------

namespace {

template <typename T>
void StoreHost(TPlexaItem& item, T value) {
    std::memcpy(item.Value.data(), &value, sizeof value);
}

template <typename T>
T LoadHost(const TPlexaItem& item) {
    T value;
    std::memcpy(&value, item.Value.data(), sizeof value);
    return value;
}

}  // namespace

bool TPlexaItemTable::WriteByte(uint32_t id, uint8_t value, uint32_t timeoutMs) {
    return WriteValue(
        id, 1, [&](TPlexaItem& item) { StoreHost(item, value); }, timeoutMs);
}

bool TPlexaItemTable::WriteWord(uint32_t id, int16_t value, uint32_t timeoutMs) {
    return WriteValue(
        id, 2, [&](TPlexaItem& item) { StoreHost(item, value); }, timeoutMs);
}

bool TPlexaItemTable::WriteDWord(uint32_t id, int32_t value, uint32_t timeoutMs) {
    return WriteValue(
        id, 4, [&](TPlexaItem& item) { StoreHost(item, value); }, timeoutMs);
}

bool TPlexaItemTable::WriteBool(uint32_t id, uint8_t value, uint32_t timeoutMs) {
    return WriteByte(id, value, timeoutMs);
}

bool TPlexaItemTable::WriteReal(uint32_t id, float value, uint32_t timeoutMs) {
    return WriteValue(
        id, 4, [&](TPlexaItem& item) { StoreHost(item, value); }, timeoutMs);
}

bool TPlexaItemTable::WriteTimer(uint32_t id, float seconds, uint32_t timeoutMs) {
    const uint16_t word = Utils.SecondsToS5Time(seconds);
    return WriteValue(
        id, 2, [&](TPlexaItem& item) { StoreHost(item, word); }, timeoutMs);
}

bool TPlexaItemTable::WriteCounter(uint32_t id, int16_t value, uint32_t timeoutMs) {
    const uint16_t word = Utils.IntToCounter(static_cast<uint16_t>(value));
    return WriteValue(
        id, 2, [&](TPlexaItem& item) { StoreHost(item, word); }, timeoutMs);
}

bool TPlexaItemTable::WriteString(uint32_t id, const std::string& text, uint32_t timeoutMs) {
    return WriteValue(
        id, 0,
        [&](TPlexaItem& item) {
            // Keeps a terminating zero inside Value whatever the item's type.
            const size_t room = std::min<size_t>(item.MaxLen, item.Value.size() - 1);
            std::fill(item.Value.begin(), item.Value.end(), 0);
            std::memcpy(item.Value.data(), text.data(), std::min(text.size(), room));
        },
        timeoutMs);
}

bool TPlexaItemTable::WriteAny(uint32_t id, const uint8_t* bytes, uint16_t count,
                               uint32_t timeoutMs) {
    if (bytes == nullptr && count > 0) return false;
    return WriteValue(
        id, 0,
        [&](TPlexaItem& item) {
            std::memcpy(item.Value.data(), bytes, std::min<size_t>(count, item.Value.size()));
        },
        timeoutMs);
}

// ---- Typed reads: clear the output, then deliver the stored value ---------

bool TPlexaItemTable::ReadByte(uint32_t id, uint8_t& value, uint32_t timeoutMs) {
    value = 0;
    return ReadValue(
        id, 1, [&](const TPlexaItem& item) { value = item.Value[0]; }, timeoutMs);
}

bool TPlexaItemTable::ReadWord(uint32_t id, int16_t& value, uint32_t timeoutMs) {
    value = 0;
    return ReadValue(
        id, 2, [&](const TPlexaItem& item) { value = LoadHost<int16_t>(item); }, timeoutMs);
}

bool TPlexaItemTable::ReadDWord(uint32_t id, int32_t& value, uint32_t timeoutMs) {
    value = 0;
    return ReadValue(
        id, 4, [&](const TPlexaItem& item) { value = LoadHost<int32_t>(item); }, timeoutMs);
}

bool TPlexaItemTable::ReadBool(uint32_t id, uint8_t& value, uint32_t timeoutMs) {
    value = 0;
    return ReadValue(
        id, 1, [&](const TPlexaItem& item) { value = item.Value[0] != 0 ? 1 : 0; }, timeoutMs);
}

bool TPlexaItemTable::ReadReal(uint32_t id, float& value, uint32_t timeoutMs) {
    value = 0;
    return ReadValue(
        id, 4, [&](const TPlexaItem& item) { value = LoadHost<float>(item); }, timeoutMs);
}

bool TPlexaItemTable::ReadTimer(uint32_t id, float& seconds, uint32_t timeoutMs) {
    seconds = 0;
    return ReadValue(
        id, 2,
        [&](const TPlexaItem& item) { seconds = Utils.S5TimeToSeconds(LoadHost<uint16_t>(item)); },
        timeoutMs);
}

bool TPlexaItemTable::ReadCounter(uint32_t id, int16_t& value, uint32_t timeoutMs) {
    value = 0;
    return ReadValue(
        id, 2,
        [&](const TPlexaItem& item) {
            value = static_cast<int16_t>(Utils.CounterToInt(LoadHost<uint16_t>(item)));
        },
        timeoutMs);
}

bool TPlexaItemTable::ReadString(uint32_t id, std::string& text, uint32_t timeoutMs) {
    text.clear();
    return ReadValue(
        id, 0,
        [&](const TPlexaItem& item) {
            const auto end = std::find(item.Value.begin(), item.Value.end(), 0);
            text.assign(item.Value.begin(), end);
        },
        timeoutMs);
}

bool TPlexaItemTable::ReadAny(uint32_t id, uint8_t* bytes, uint16_t count, uint32_t timeoutMs) {
    if (bytes == nullptr)
        return count == 0 && ReadValue(
                                 id, 0, [](const TPlexaItem&) {}, timeoutMs);
    std::memset(bytes, 0, count);
    return ReadValue(
        id, 0,
        [&](const TPlexaItem& item) {
            std::memcpy(bytes, item.Value.data(), std::min<size_t>(count, item.Value.size()));
        },
        timeoutMs);
}

// ---- Status ----------------------------------------------------------------

bool TPlexaItemTable::Inspect(uint32_t id, const std::function<void(const TPlexaItem&)>& deliver) {
    std::shared_lock<TScalableSharedMutex> shared(ItemCallLock);
    const TPlexaItem* item = Find(id);
    if (item) deliver(*item);
    return item != nullptr;
}

bool TPlexaItemTable::GetStatus(uint32_t id, int32_t& state) {
    state = 0;
    return Inspect(id, [&](const TPlexaItem& item) { state = item.State; });
}

bool TPlexaItemTable::GetErrorCount(uint32_t id, uint16_t& count) {
    count = 0;
    return Inspect(id, [&](const TPlexaItem& item) { count = item.ErrorCount; });
}

bool TPlexaItemTable::GetErrorCode(uint32_t id, int32_t& code) {
    code = 0;
    return Inspect(id, [&](const TPlexaItem& item) { code = item.ErrorCode; });
}

bool TPlexaItemTable::GetUpdated(uint32_t id, uint8_t& updated) {
    updated = 0;
    return Inspect(id, [&](const TPlexaItem& item) { updated = item.Updated ? 1 : 0; });
}

bool TPlexaItemTable::SetStatus(uint32_t id, int32_t state) {
    const TPlexaItemRef item = Lookup(id);
    if (!item) return false;
    {
        std::lock_guard<std::mutex> value(item->ValueLock);
        if (item->State == CV_STATE_WRITE) return false;
        item->State = state;
        if (state == CV_STATE_WRITE) item->WriteOrder = ++WriteOrders;  // sent as if stored now
        if (state == CV_STATE_READ) {
            item->ErrorCount = 0;
            item->ErrorCode = 0;
        }
    }
    NotifyTransferDone();  // a call waiting for a read of the item looks again
    if (OnWork) OnWork();
    return true;
}

}  // namespace corvane
