#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/S7Utils.h"
#include "link/BatchPlanner.h"
#include "link/ConnectAttempt.h"
#include "link/ExchangePacing.h"
#include "link/ItemsPerRequest.h"
#include "link/LinkFailure.h"
#include "link/LinkParam.h"
#include "link/PlexaItemTable.h"
#include "link/ScanRotation.h"
#include "log/LogReport.h"
#include "net/KyEvent.h"
#include "net/KyThread.h"
#include "s7/AreaAddress.h"
#include "s7/AreaItem.h"
#include "util/SystemTime.h"

namespace corvane {

class TDriverSet;
class TPlexaBase;

// Exchange cycle limits.
constexpr uint16_t kItemErrorLimit = 4;
constexpr uint32_t kFirstRetryDelayMs = 2000;
constexpr uint32_t kSecondRetryDelayMs = 60000;
constexpr uint32_t kThirdRetryDelayMs = 600000;
constexpr int32_t kSecondDelayFailures = 5;
constexpr int32_t kThirdDelayFailures = 15;

// Result codes that concern an item, not the connection.
bool IsItemError(int32_t code);

// One link to one PLC: its settings, its five drivers, its item table, its
// worker threads and the exchange cycle that keeps the items current.
class TPlexaExchange {
  public:
    TPlexaExchange();
    ~TPlexaExchange();
    TPlexaExchange(const TPlexaExchange&) = delete;
    TPlexaExchange& operator=(const TPlexaExchange&) = delete;

    // ---- Settings (stored; they reach a driver at the next connection attempt)
    void SetConnParamTCP(const char* host, int32_t timeoutMs, bool useWatchDog);
    void SetConnParamCOM(const char* portName, int32_t baudRate, int32_t timeoutMs,
                         const char* phoneNumber, int32_t connectTimeout, bool pulseDial);
    void SetLinkParam(int32_t linkKind, int32_t busSpeed, int32_t plcAddress, int32_t localAddress,
                      int32_t rack, int32_t slot, int32_t cpuType, int32_t retries,
                      int32_t scanIntervalMs, const char* text);
    tagLinkParam Settings() const;  // a consistent copy
    // Selects and configures the driver of the link kind (before each attempt),
    // from one copy of the settings.
    void PrepareDriver(const tagLinkParam& params);
    void PrepareDriver() { PrepareDriver(Settings()); }

    // ---- Items
    TPlexaItemTable& Items() { return ItemTable; }
    // The wait limit of on-demand item access; read without a lock, as every
    // item call asks for it.
    uint32_t TimeoutMs() const { return ItemTimeoutMs.load(std::memory_order_relaxed); }
    void SetCurrentPage(int16_t page) { ItemTable.SetCurrentPage(page); }
    void GetErrorString(int32_t code, char* buffer) const;

    // ---- Opening, closing and status
    void OpenLink();
    void CloseLink();
    bool LinkOpened() const;
    bool IsConnected();
    bool IsOnLine() const;
    int32_t ReadWritePercent() const { return Percent.load(); }
    int32_t LinkTime() const { return static_cast<int32_t>(LinkTimeMs.load()); }

    // ---- Direct requests on the current driver (0 or an error code)
    int32_t ReadBytes(int32_t area, int32_t dbNumber, int32_t start, int32_t amount, void* buffer);
    int32_t ReadBits(int32_t area, int32_t dbNumber, int32_t start, int32_t amount, void* buffer);
    int32_t WriteBytes(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                       const void* buffer);
    int32_t WriteBits(int32_t area, int32_t dbNumber, int32_t start, int32_t amount,
                      const void* buffer);
    int32_t WriteWordMask(int32_t area, int32_t dbNumber, int32_t start, int32_t operation,
                          uint16_t mask);
    int32_t ReadDBLength(int16_t* length, int32_t dbNumber);
    int32_t ReadPLCTime(TSystemTime* dateTime);
    int32_t WritePLCTime(const TSystemTime* dateTime);

    // ---- The worker passes (public so that tests can drive them)
    // One pass of the exchange thread; true when it sent a request.
    bool ExchangeStep();
    void PumpStep();

    TPlexaBase& CurrentDriver() const { return *Driver.load(); }
    TLogReport& Journal() { return Log; }
    // The last failed connection attempt or request since OpenLink (Count 0: none).
    TLinkFailure LastFailure() const;
    // Passes of the worker threads so far (0 without the thread), so that tests
    // can tell an idle link that sleeps from one that polls.
    uint64_t ExchangePassCount() const;
    uint64_t PumpPassCount() const;
    uint32_t RetryDelay() const { return RetryDelayMs.load(); }
    int32_t ConnectFailureCount() const { return ConnectFailures.load(); }

  private:
    // First, so that they outlive everything that may set them: the drivers'
    // journals wake the pump, the item table the exchange thread.
    TKyEvent WorkArrived;
    TKyEvent JournalGrew;

    // An item of the step's wanted list; the planned ranges name them by
    // their place in the list.
    struct TStepItem {
        TPlexaItemRef Item;
        int32_t Position = 0;  // in Items
        bool Backlog = false;  // wanted by the refresh, not by a call or a write
        TWantedItem Want;      // what the planner sees of it
    };
    // What one step transfers: one planned request (or one chunked range).
    struct TStepTransfer {
        std::vector<TStepItem> Wanted;
        TPlannedTransfer Plan;
        int32_t First = 0;  // lowest and highest position carried
        int32_t Last = 0;
        bool Empty() const { return Plan.Ranges.empty(); }
    };

    // Exchange step parts.
    void KeepConnected();
    void TryToConnect();
    TStepTransfer SearchTransfer();
    // One walk over Items: calls and writes first, then at most backlogLimit
    // items of the refresh backlog from Cursor on. False when the table
    // changed during the walk.
    bool CollectWanted(TStepTransfer& transfer, size_t backlogLimit);
    void PlanTransfer(TStepTransfer& transfer, int32_t pduSize);
    void MoveCursor(const TStepTransfer& transfer);
    void NoteReadRequests(TStepTransfer& transfer);
    bool Wanted(const TPlexaItem& item) const;
    static bool Urgent(TPlexaItem& item);

    // Transfers and results (ExchangeTransfer.cpp).
    void Transfer(TStepTransfer& transfer);
    void ReadTransfer(TStepTransfer& transfer);
    void WriteTransfer(TStepTransfer& transfer);
    // Sends the items in requests of as many items as the PLC takes; each
    // item's Result tells its outcome.
    void SendItems(TTransferKind kind, std::vector<TAreaItem>& items);
    struct TChunkOutcome {
        std::vector<bool> Settled;  // the reply answered the item for good
        size_t Answered = 0;        // items the reply settled
        bool Refusal = false;       // perhaps refused for its number of items
        bool Confirms = false;      // the PLC takes a request of this many items
    };
    static TChunkOutcome JudgeChunk(const std::vector<TAreaItem>& chunk, int32_t result,
                                    bool replied);
    void NoteSizing(TItemsPerRequest::TChange change, size_t refused);
    int32_t ReadChunked(const TPlannedRange& range, int32_t chunk, uint8_t* buffer);
    int32_t WriteChunked(const TPlannedRange& range, int32_t chunk, const uint8_t* buffer);
    // Reads the bytes that writes to whole words must send back unchanged.
    void ReadBeforeWrite(const TStepTransfer& transfer, uint8_t* buffer,
                         const std::vector<int32_t>& offsets, std::vector<int32_t>& results);
    void EncodeWrites(TStepTransfer& transfer, uint8_t* buffer, const std::vector<int32_t>& offsets,
                      const std::vector<int32_t>& results, std::vector<bool>& encoded);
    void NoteTransferOutcome(int32_t result);
    // Keeps the failure of an attempt or request: the driver's noted cause,
    // or without one what the result code tells; journals its text.
    void RecordFailure(int32_t code, TFailureCause cause);
    void StoreReadResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                          const uint8_t* buffer, const std::vector<int32_t>& offsets);
    void StoreWriteResults(TStepTransfer& transfer, const std::vector<int32_t>& results,
                           const std::vector<bool>& encoded);
    bool RefreshScan(bool& classHasItems);  // true when the scan was due
    void SetPercent(int32_t position);
    void ExchangeThreadPass(bool& connectedAtRest);
    TStepAftermath Aftermath(bool transferred, bool searchedFromStart) const;
    void SignalWork();
    void PumpThreadPass();
    void ListenToDriverJournals();
    void StopExchangeThread();
    void MoveDriverEntries();  // caller holds PumpLock
    // Runs a direct request and wakes the exchange thread when it connected
    // or dropped the connection.
    template <typename TCall>
    int32_t NoticingConnection(const TCall& call);
    // What a direct area request addresses, for the checks before it is sent.
    struct TAreaRequest {
        int32_t Area;
        int32_t DbNumber;
        int32_t Start;
        int32_t Amount;  // bytes, or bits with Bits
        bool IsWrite;
        bool Bits;
    };
    int32_t CheckRequest(const TPlexaBase& driver, const TAreaRequest& request) const;
    template <typename TRequest>
    int32_t CheckedRequest(const TAreaRequest& checked, const void* values,
                           const TRequest& request);

    std::unique_ptr<TDriverSet> Drivers;
    TPlexaItemTable ItemTable;

    mutable std::mutex ThreadLock;  // guards the two thread slots
    std::unique_ptr<TKyThread> ExchangeThread;
    std::unique_ptr<TKyThread> PumpThread;
    std::mutex PumpLock;  // one mover of driver journal entries at a time, in order

    std::atomic<int16_t> FailCount{0};
    std::atomic<uint32_t> LastAttemptTick{0};
    std::atomic<uint32_t> LastScanTick{0};
    int32_t Cursor = 0;                            // exchange thread only
    TScanRotation Rotation;                        // exchange thread only
    TTransferKind LastKind = TTransferKind::Read;  // of the last transfer; exchange thread only
    // How many items a request carries: fewer after the PLC refused more.
    // The exchange thread's; OpenLink asks for a fresh start through ResetSizing.
    TItemsPerRequest Sizing;
    std::atomic<bool> ResetSizing{false};
    TRefreshOutlook Refresh;  // exchange thread only: what the last scan saw

    mutable std::mutex SettingsLock;
    tagLinkParam Params;
    tagLinkParam StepParams;  // the exchange thread's copy for the current step
    std::atomic<uint32_t> ItemTimeoutMs{kDefaultTimeoutMs};  // Params.TimeoutMs, for item calls

    std::atomic<int32_t> ConnectFailures{0};
    std::atomic<uint32_t> RetryDelayMs{kFirstRetryDelayMs};
    std::atomic<bool> Online{false};
    std::atomic<int32_t> Percent{0};
    std::atomic<uint32_t> LinkTimeMs{0};
    TLogReport Log;
    mutable std::mutex FailureLock;
    TLinkFailure Failure;  // under FailureLock
    std::atomic<TPlexaBase*> Driver;
    TS7Utils Utils;

    // ---- The connection attempt that direct requests share (DirectRequests.cpp)
    // Runs a direct request; one that meets the exchange thread's connection
    // attempt under way waits for it and takes its outcome (no attempt of its own
    // after a failed one).
    template <typename TCall>
    int32_t SharingAttempt(const TCall& call);
    TConnectAttempt Attempt;  // begun and concluded by TryToConnect
};

}  // namespace corvane
