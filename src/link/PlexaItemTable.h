#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "codec/S7Utils.h"
#include "link/ItemDefinition.h"
#include "link/PlexaItem.h"
#include "util/ScalableSharedMutex.h"

namespace corvane {

using TPlexaItemRef = std::shared_ptr<TPlexaItem>;

// The items of one link in registration order, with the typed operations
// behind the item exports and a walk for the exchange cycle.
//
// Records are shared so that an exchange step that still holds the records of
// its batch keeps them alive when ClearItems runs meanwhile. Value and State
// of a record change together under the record's ValueLock.
//
// Two locks guard the table: the exchange cycle reads under ItemLock,
// the application's item calls under ItemCallLock, whose readers do not
// contend with each other. AddItem, ClearItems and RebuildIndex hold both
// exclusively (ItemLock first); no reader holds both.
class TPlexaItemTable {
  public:
    // Wakes whoever serves the table (the exchange thread) when work arrives.
    using TWorkSignal = std::function<void()>;

    explicit TPlexaItemTable(TWorkSignal onWork = nullptr);

    bool AddItem(const TItemDefinition& definition);
    void ClearItems();
    int ItemsCount() const;
    // Sorts ItemIndex by identifier and clears every error count (OpenLink).
    void RebuildIndex();

    void SetCurrentPage(int16_t page);
    int16_t CurrentPage() const { return Page.load(); }

    // Typed writes; timeoutMs bounds the wait of mode 2.
    bool WriteByte(uint32_t id, uint8_t value, uint32_t timeoutMs);
    bool WriteWord(uint32_t id, int16_t value, uint32_t timeoutMs);
    bool WriteDWord(uint32_t id, int32_t value, uint32_t timeoutMs);
    bool WriteBool(uint32_t id, uint8_t value, uint32_t timeoutMs);
    bool WriteReal(uint32_t id, float value, uint32_t timeoutMs);
    bool WriteTimer(uint32_t id, float seconds, uint32_t timeoutMs);
    bool WriteCounter(uint32_t id, int16_t value, uint32_t timeoutMs);
    bool WriteString(uint32_t id, const std::string& text, uint32_t timeoutMs);
    bool WriteAny(uint32_t id, const uint8_t* bytes, uint16_t count, uint32_t timeoutMs);

    // Typed reads; timeoutMs bounds the wait of modes 2 and 4. Each clears its
    // output first.
    bool ReadByte(uint32_t id, uint8_t& value, uint32_t timeoutMs);
    bool ReadWord(uint32_t id, int16_t& value, uint32_t timeoutMs);
    bool ReadDWord(uint32_t id, int32_t& value, uint32_t timeoutMs);
    bool ReadBool(uint32_t id, uint8_t& value, uint32_t timeoutMs);
    bool ReadReal(uint32_t id, float& value, uint32_t timeoutMs);
    bool ReadTimer(uint32_t id, float& seconds, uint32_t timeoutMs);
    bool ReadCounter(uint32_t id, int16_t& value, uint32_t timeoutMs);
    bool ReadString(uint32_t id, std::string& text, uint32_t timeoutMs);
    bool ReadAny(uint32_t id, uint8_t* bytes, uint16_t count, uint32_t timeoutMs);

    bool GetStatus(uint32_t id, int32_t& state);
    bool SetStatus(uint32_t id, int32_t state);
    bool GetErrorCount(uint32_t id, uint16_t& count);
    bool GetErrorCode(uint32_t id, int32_t& code);
    bool GetUpdated(uint32_t id, uint8_t& updated);

    // Called by the exchange cycle after it stored a transfer's outcome, so
    // that callers waiting for a transfer look again.
    void NotifyTransferDone();

    // The exchange cycle's view of the items, in registration order. The walk
    // holds the table for one item at a time, so that AddItem and ClearItems
    // get in between; visit returns false to stop. False when AddItem or
    // ClearItems changed the table during the walk: what it saw is stale.
    using TVisit = std::function<bool(int32_t position, const TPlexaItemRef& item)>;
    bool Walk(const TVisit& visit) const;

    // Holds AddItem and ClearItems off while the exchange cycle stores a
    // transfer's outcome in records it holds.
    std::shared_lock<std::shared_mutex> HoldTable() const {
        return std::shared_lock<std::shared_mutex>(ItemLock);
    }

  private:
    // Host bytes of one typed value, for the shared write and read paths.
    using TEncode = std::function<void(TPlexaItem&)>;
    using TDecode = std::function<void(const TPlexaItem&)>;

    // Changes of Items or ItemIndex hold both locks exclusively.
    struct TTableChange {
        explicit TTableChange(const TPlexaItemTable& table);
        std::unique_lock<std::shared_mutex> Walkers;
        std::unique_lock<TScalableSharedMutex> Callers;
    };

    // Position of id in ItemIndex or -1; caller holds ItemLock or ItemCallLock.
    int IndexOf(uint32_t id) const;
    TPlexaItem* Find(uint32_t id) const;      // caller holds ItemLock or ItemCallLock
    TPlexaItemRef Lookup(uint32_t id) const;  // takes ItemCallLock shared for the search only
    // The part of AddItem that changes the table.
    bool Insert(const TItemDefinition& definition);
    bool WriteValue(uint32_t id, int32_t width, const TEncode& store, uint32_t timeoutMs);
    template <typename TDeliver>
    bool ReadValue(uint32_t id, int32_t width, const TDeliver& deliver, uint32_t timeoutMs);
    bool WaitForWrite(TPlexaItem& item, uint64_t written, uint32_t timeoutMs);
    bool WaitForRead(TPlexaItem& item, const TDecode& deliver, uint32_t timeoutMs);
    // Hands the item's status fields to deliver under the shared lock; false when missing.
    bool Inspect(uint32_t id, const std::function<void(const TPlexaItem&)>& deliver);
    // Waits, holding no lock of the table, until done() holds (true) or
    // timeoutMs has passed (false).
    bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs);

    // Registration order and the index by identifier (sorted by RebuildIndex).
    std::vector<TPlexaItemRef> Items;
    std::vector<TPlexaItemRef> ItemIndex;
    // The exchange cycle's side: shared per item walked or per outcome stored.
    mutable std::shared_mutex ItemLock;
    // The item calls' side of ItemLock.
    mutable TScalableSharedMutex ItemCallLock;
    // The identifiers of ItemIndex, in its order: the search reads only these.
    std::vector<uint32_t> IndexIds;
    std::atomic<uint64_t> TableGeneration{0};
    // Numbers the stored writes of all items, so that writes to the same
    // bytes reach the PLC in the order they were stored.
    std::atomic<uint64_t> WriteOrders{0};
    std::atomic<int16_t> Page{0};
    TS7Utils Utils;
    TWorkSignal OnWork;
    std::mutex SignalLock;
    std::condition_variable TransferDone;
};

}  // namespace corvane
