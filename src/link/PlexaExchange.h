#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/ConnectAttempt.h"
#include "link/ExchangeStatus.h"
#include "link/FailureRecord.h"
#include "link/LinkParam.h"
#include "link/PlexaItemTable.h"
#include "log/LogReport.h"
#include "net/KyEvent.h"
#include "net/KyThread.h"
#include "s7/CpuIdentityRecords.h"
#include "util/SystemTime.h"

namespace corvane {

class TDriverSet;
class TExchangeCycle;
class TPlexaBase;
struct TStepAftermath;

// Pauses between failed connection attempts.
constexpr uint32_t kFirstRetryDelayMs = 2000;
constexpr uint32_t kSecondRetryDelayMs = 60000;
constexpr uint32_t kThirdRetryDelayMs = 600000;
constexpr int32_t kSecondDelayFailures = 5;
constexpr int32_t kThirdDelayFailures = 15;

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
    // The ISO-on-TCP TSAPs in place of rack and slot; both 0 returns to rack
    // and slot. False, storing nothing, when only one of them is 0.
    bool SetLinkTsaps(uint16_t localTsap, uint16_t remoteTsap);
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
    int32_t ReadWritePercent() const { return Status.Percent.load(); }
    int32_t LinkTime() const { return static_cast<int32_t>(LinkTimeMs.load()); }
    // The PDU size granted to the current connection; 0 while not connected.
    int32_t PduSize() const;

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
    int32_t ReadCpuIdentity(TCpuIdentity* identity);
    int32_t ReadCpuMode(int32_t* mode);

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

    // Exchange step parts.
    void KeepConnected();
    void TryToConnect();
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
    TLogReport Log;
    TFailureRecord Failures{Log};
    TExchangeStatus Status;
    std::unique_ptr<TExchangeCycle> Cycle;

    mutable std::mutex ThreadLock;  // guards the two thread slots
    std::unique_ptr<TKyThread> ExchangeThread;
    std::unique_ptr<TKyThread> PumpThread;
    std::mutex PumpLock;  // one mover of driver journal entries at a time, in order

    std::atomic<uint32_t> LastAttemptTick{0};

    mutable std::mutex SettingsLock;
    tagLinkParam Params;
    tagLinkParam StepParams;  // the exchange thread's copy for the current step
    std::atomic<uint32_t> ItemTimeoutMs{kDefaultTimeoutMs};  // Params.Timeout, for item calls without the lock

    std::atomic<int32_t> ConnectFailures{0};
    std::atomic<uint32_t> RetryDelayMs{kFirstRetryDelayMs};
    std::atomic<uint32_t> LinkTimeMs{0};
    std::atomic<TPlexaBase*> Driver;

    // ---- The connection attempt that direct requests share (DirectRequests.cpp)
    // Runs a direct request; one that meets the exchange thread's connection
    // attempt under way waits for it and takes its outcome (no attempt of its own
    // after a failed one).
    template <typename TCall>
    int32_t SharingAttempt(const TCall& call);
    TConnectAttempt Attempt;  // begun and concluded by TryToConnect
};

}  // namespace corvane
