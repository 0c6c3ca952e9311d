#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/S7Utils.h"
#include "link/ExchangePacing.h"
#include "link/LinkParam.h"
#include "link/PlexaItemTable.h"
#include "log/LogReport.h"
#include "net/KyEvent.h"
#include "net/KyThread.h"
#include "net/PlexaIBHMPI.h"
#include "net/PlexaIBHPPI.h"
#include "net/PlexaTCP.h"
#include "s7/AreaAddress.h"
#include "serial/PlexaMPI.h"
#include "serial/PlexaPPI.h"
#include "util/SystemTime.h"

namespace corvane {

// Exchange cycle limits.
constexpr int32_t kReadBatchLimit = 220;
constexpr int32_t kWriteBatchLimit = 200;
constexpr int32_t kTransferBufferSize = 1024;
constexpr uint16_t kItemErrorLimit = 4;
constexpr uint32_t kFirstRetryDelayMs = 2000;
constexpr uint32_t kSecondRetryDelayMs = 60000;
constexpr uint32_t kThirdRetryDelayMs = 600000;
constexpr int32_t kSecondDelayFailures = 5;
constexpr int32_t kThirdDelayFailures = 15;
constexpr int32_t kYieldEveryItems = 200;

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
    // Selects and configures the driver of the link kind (before each attempt).
    void PrepareDriver();

    // ---- Items
    TPlexaItemTable& Items() { return ItemTable; }
    uint32_t TimeoutMs() const;  // the wait limit of on-demand item access
    void SetCurrentPage(int16_t page) { ItemTable.SetCurrentPage(page); }
    void GetErrorString(int32_t code, char* buffer) const;

    // ---- Opening, closing and status
    void OpenLink();
    void CloseLink();
    bool LinkOpened() const;
    bool IsConnected();
    bool IsOnLine() const { return Online.load() && CurrentDriver().Connected(); }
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
    // One pass of the exchange thread; true when it transferred a batch.
    bool ExchangeStep();
    void PumpStep();

    TPlexaBase& CurrentDriver() const { return *Driver.load(); }
    TLogReport& Journal() { return Log; }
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

    enum class TBatchKind { None, Read, Write };
    struct TBatch {
        int32_t First = 0;
        int32_t Total = 0;
        TBatchKind Kind = TBatchKind::None;
        std::vector<TPlexaItemRef> Members;
    };

    // Exchange step parts.
    void KeepConnected();
    void TryToConnect();
    TBatch SearchBatch();
    TBatch CollectBatch(bool& replaced);
    void NoteReadRequests(TBatch& batch);
    bool Wanted(const TPlexaItem& item) const;
    bool Joins(const TBatch& batch, const TPlexaItem& item) const;
    void Transfer(TBatch& batch);
    void ReadTransfer(TBatch& batch);
    void WriteTransfer(TBatch& batch);
    int32_t ReadChunked(const TPlexaItem& first, int32_t total, uint8_t* buffer);
    int32_t ReadPart(const TPlexaItem& first, int32_t offset, int32_t bytes, uint8_t* buffer);
    int32_t WritePart(const TPlexaItem& first, int32_t address, int32_t offset, int32_t bytes,
                      const uint8_t* buffer);
    int32_t WriteChunked(const TPlexaItem& first, int32_t address, int32_t length,
                         const uint8_t* buffer);
    // Encodes the batch's values; encoded tells which members went in, and the
    // result is the code of the last bit byte that could not be read.
    int32_t EncodeWriteBatch(TBatch& batch, uint8_t* buffer, std::vector<bool>& encoded);
    int32_t WidenToWords(const TPlexaItem& first, int32_t& address, int32_t& length,
                         uint8_t* buffer);
    void NoteTransferOutcome(int32_t result);
    void StoreReadResults(TBatch& batch, int32_t result, const uint8_t* buffer);
    void StoreWriteResults(TBatch& batch, int32_t result, int32_t skippedResult,
                           const std::vector<bool>& encoded);
    bool RefreshScan(bool& classHasItems);  // true when the scan was due
    void RotateScanClass(bool classHasItems);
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

    TPlexaTCP TcpDriver;
    TPlexaMPI MpiDriver;
    TPlexaPPI PpiDriver;
    TPlexaIBHMPI IbhMpiDriver;
    TPlexaIBHPPI IbhPpiDriver;
    TPlexaItemTable ItemTable;

    mutable std::mutex ThreadLock;  // guards the two thread slots
    std::unique_ptr<TKyThread> ExchangeThread;
    std::unique_ptr<TKyThread> PumpThread;
    std::mutex PumpLock;  // one mover of driver journal entries at a time, in order

    std::atomic<int16_t> FailCount{0};
    std::atomic<uint32_t> LastAttemptTick{0};
    std::atomic<uint32_t> LastScanTick{0};
    int32_t Cursor = 0;  // exchange thread only
    std::array<uint8_t, 256> ClassCounters{};
    uint8_t CurrentClass = 0;
    uint8_t ClassLimit = 1;
    TRefreshOutlook Refresh;  // exchange thread only: what the last scan saw

    mutable std::mutex SettingsLock;
    tagLinkParam Params;
    tagLinkParam StepParams;  // the exchange thread's copy for the current step

    std::atomic<int32_t> ConnectFailures{0};
    std::atomic<uint32_t> RetryDelayMs{kFirstRetryDelayMs};
    std::atomic<bool> Online{false};
    std::atomic<int32_t> Percent{0};
    std::atomic<uint32_t> LinkTimeMs{0};
    TLogReport Log;
    std::atomic<TPlexaBase*> Driver;
    TS7Utils Utils;
};

}  // namespace corvane
