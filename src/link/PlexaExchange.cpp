#include "link/PlexaExchange.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "link/DriverSet.h"
#include "link/ExchangeCycle.h"
#include "link/ExchangePacing.h"
#include "platform/Clock.h"
#include "platform/ModulePin.h"
#include "platform/TimerPrecision.h"
#include "s7/ErrorText.h"
#include "util/Generic.h"

namespace corvane {

namespace {

std::string TextOf(const char* text) {
    return text == nullptr ? std::string() : text;
}

}  // namespace

TPlexaExchange::TPlexaExchange()
    : Drivers(std::make_unique<TDriverSet>()),
      ItemTable([this] { SignalWork(); }),
      Cycle(std::make_unique<TExchangeCycle>(ItemTable, Log, Failures, Status)),
      Driver(&Drivers->First()) {
    ListenToDriverJournals();
}

TPlexaExchange::~TPlexaExchange() {
    CloseLink();
    ItemTable.ClearItems();
    std::unique_ptr<TKyThread> pump;
    {
        std::lock_guard<std::mutex> guard(ThreadLock);
        pump = std::move(PumpThread);
    }
    if (pump) pump->Terminate();
    JournalGrew.Set();
    pump.reset();  // waits for the current pass; the drivers it reads go after it
}

// The pump sleeps until a driver's journal gains an entry.
void TPlexaExchange::ListenToDriverJournals() {
    Drivers->ForEach([this](TPlexaBase& driver) {
        if (driver.Log != nullptr) driver.Log->SetOnAdded([this] { JournalGrew.Set(); });
    });
}

// ---- Settings ----------------------------------------------------------------

void TPlexaExchange::SetConnParamTCP(const char* host, int32_t timeoutMs, bool useWatchDog) {
    std::lock_guard<std::mutex> guard(SettingsLock);
    Params.HostName = TextOf(host);
    Params.Timeout = UsableTimeout(timeoutMs);
    ItemTimeoutMs = Params.Timeout.count();
    Params.UseWatchDog = useWatchDog;
    SignalWork();  // a sleeping exchange thread times its next attempt anew
}

void TPlexaExchange::SetConnParamCOM(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                     const char* phoneNumber, int32_t connectTimeout,
                                     bool pulseDial) {
    std::lock_guard<std::mutex> guard(SettingsLock);
    Params.PortName = TextOf(portName);
    Params.BaudRate = baudRate;
    Params.Timeout = UsableTimeout(timeoutMs);
    ItemTimeoutMs = Params.Timeout.count();
    Params.PhoneNumber = TextOf(phoneNumber);
    Params.ConnectTimeout = UsableConnectTimeout(connectTimeout);
    Params.PulseDial = pulseDial;
    SignalWork();
}

void TPlexaExchange::SetLinkParam(int32_t linkKind, int32_t busSpeed, int32_t plcAddress,
                                  int32_t localAddress, int32_t rack, int32_t slot, int32_t cpuType,
                                  int32_t retries, int32_t scanIntervalMs, const char* text) {
    std::lock_guard<std::mutex> guard(SettingsLock);
    Params.LinkKind = linkKind;
    Params.BusSpeed = busSpeed;
    Params.PlcAddress = plcAddress;
    Params.LocalAddress = localAddress;
    Params.Rack = rack;
    Params.Slot = slot;
    Params.CpuType = cpuType;
    Params.Retries = UsableRetries(retries);
    Params.ScanInterval = UsableScanInterval(scanIntervalMs);
    Params.LinkText = TextOf(text);
    SignalWork();
}

bool TPlexaExchange::SetLinkTsaps(uint16_t localTsap, uint16_t remoteTsap) {
    // A half-set pair would send a TSAP of 00 00 that nobody asked for.
    if ((localTsap == 0) != (remoteTsap == 0)) return false;
    std::lock_guard<std::mutex> guard(SettingsLock);
    Params.LocalTsap = localTsap;
    Params.RemoteTsap = remoteTsap;
    SignalWork();
    return true;
}

tagLinkParam TPlexaExchange::Settings() const {
    std::lock_guard<std::mutex> guard(SettingsLock);
    return Params;
}

void TPlexaExchange::PrepareDriver(const tagLinkParam& params) {
    const TDriverSet::TChoice choice = Drivers->Prepare(params, *Driver.load());
    {
        std::lock_guard<std::mutex> guard(SettingsLock);
        Params.Port = choice.Port;
    }
    // The pump drains the current driver's journal: what the newly chosen one
    // holds already is for it to move now.
    if (Driver.exchange(choice.Driver) != choice.Driver) JournalGrew.Set();
}

void TPlexaExchange::GetErrorString(int32_t code, char* buffer) const {
    if (buffer == nullptr) return;
    const char* text = CurrentDriver().ErrorText(code);
    std::memcpy(buffer, text, std::strlen(text) + 1);
}

// ---- Failures -----------------------------------------------------------------

TLinkFailure TPlexaExchange::LastFailure() const {
    return Failures.Last();
}

// ---- Opening, closing and status ----------------------------------------------

void TPlexaExchange::OpenLink() {
    ItemTable.RebuildIndex();
    Failures.Clear();
    Cycle->ResetSizing();  // the PLC behind the settings may take more items again
    TPlexaBase& driver = CurrentDriver();
    driver.ResetAbort();
    driver.Disconnect(false);  // a transfer under way stops at once
    {
        // The request cycle it interrupted may reconnect, with the settings it
        // has, before its lock is free. Under the lock that connection is dropped
        // too and the driver takes the current settings, so that every later
        // connection, whoever makes it, uses them.
        std::lock_guard<std::recursive_mutex> busy(driver.Lock);
        driver.Disconnect(false);
        PrepareDriver();
    }
    std::lock_guard<std::mutex> guard(ThreadLock);
    platform::PinLibraryInMemory();
    if (!ExchangeThread) {
        Cycle->StartScans();
        // Its own, so that a thread still ending after a CloseLink cannot leave its state behind.
        auto connectedAtRest = std::make_shared<bool>(false);
        ExchangeThread = std::make_unique<TKyThread>(
            true, [this, connectedAtRest] { ExchangeThreadPass(*connectedAtRest); }, true);
        // Held while the link is open: the refresh times are waited for to the millisecond.
        platform::HoldFineTimer();
        ExchangeThread->Resume();
    }
    if (!PumpThread) {
        PumpThread = std::make_unique<TKyThread>(
            true, [this] { PumpThreadPass(); }, true);
        PumpThread->Resume();
    }
    SignalWork();
}

void TPlexaExchange::CloseLink() {
    TPlexaBase& driver = CurrentDriver();
    driver.Abort();
    driver.Disconnect(false);  // frees a request that waits for the PLC
    StopExchangeThread();
    // A connection attempt that was already under way may have cleared the
    // abort and connected (possibly on another driver); close that one too.
    TPlexaBase& current = CurrentDriver();
    if (current.Connected() || !current.Aborted()) current.Abort();
    // Once a direct request still in flight is done (it keeps the abort), so
    // that nothing it did outlives the close.
    for (TPlexaBase* closing : {&driver, &current}) {
        std::lock_guard<std::recursive_mutex> idle(closing->Lock);
        closing->Disconnect(false);
    }
    Status.Online = false;
    // What the driver journaled while closing (an abort, a closed socket) goes
    // in before the closing entry, not after it at the pump's next pass.
    std::lock_guard<std::mutex> pumping(PumpLock);
    MoveDriverEntries();
    Log.Add("Disconnected", 1);
}

void TPlexaExchange::StopExchangeThread() {
    std::unique_ptr<TKyThread> thread;
    {
        std::lock_guard<std::mutex> guard(ThreadLock);
        thread = std::move(ExchangeThread);
    }
    if (!thread) return;
    thread->Terminate();
    SignalWork();
    thread.reset();  // waits for the running step to end
    platform::ReleaseFineTimer();
}

bool TPlexaExchange::LinkOpened() const {
    std::lock_guard<std::mutex> guard(ThreadLock);
    return ExchangeThread != nullptr;
}

uint64_t TPlexaExchange::ExchangePassCount() const {
    std::lock_guard<std::mutex> guard(ThreadLock);
    return ExchangeThread ? ExchangeThread->PassCount() : 0;
}

uint64_t TPlexaExchange::PumpPassCount() const {
    std::lock_guard<std::mutex> guard(ThreadLock);
    return PumpThread ? PumpThread->PassCount() : 0;
}

bool TPlexaExchange::IsOnLine() const { return Status.Online.load() && CurrentDriver().Connected(); }

int32_t TPlexaExchange::PduSize() const {
    const TPlexaBase& driver = CurrentDriver();
    return driver.Connected() ? driver.GrantedPduSize() : 0;
}

bool TPlexaExchange::IsConnected() {
    const bool connected = CurrentDriver().Connected();
    if (!connected) Status.Online = false;
    return connected;
}

void TPlexaExchange::PumpStep() {
    std::lock_guard<std::mutex> pumping(PumpLock);
    MoveDriverEntries();
}

void TPlexaExchange::MoveDriverEntries() {
    TLogReport* source = CurrentDriver().Log;
    if (source == nullptr) return;
    TLogEntry entry;
    // Bounded by the journal's capacity: a producer cannot keep the pump here.
    for (size_t moved = 0; moved < TLogReport::kCapacity && source->ReadNext(0, entry); ++moved) {
        Log.AddEntry(entry);
    }
}

// ---- The worker threads' pacing ------------------------------------------------

void TPlexaExchange::PumpThreadPass() {
    PumpStep();
    JournalGrew.Wait();
}

void TPlexaExchange::SignalWork() {
    WorkArrived.Set();
}

// One step, then sleep until the next one is due or work arrives.
// connectedAtRest tells whether the last step left the link connected (or aborted).
void TPlexaExchange::ExchangeThreadPass(bool& connectedAtRest) {
    // Asleep while connected counts as connected: had it stepped meanwhile,
    // each step would have renewed the attempt time. So a connection lost
    // while the thread slept is tried again Timeout + RetryDelayMs from now.
    if (connectedAtRest) LastAttemptTick = TickCount();
    const bool searchedFromStart = Cycle->AtStart();
    const bool transferred = ExchangeStep();
    const TStepAftermath after = Aftermath(transferred, searchedFromStart);
    connectedAtRest = after.Connected || after.Aborted;
    const uint32_t delay = StepDelayMs(after);
    if (delay == 0) return;
    WorkArrived.Wait(delay == kNoStepDue ? TKyEvent::kForever : delay);
}

TStepAftermath TPlexaExchange::Aftermath(bool transferred, bool searchedFromStart) const {
    const TPlexaBase& driver = CurrentDriver();
    TStepAftermath after;
    after.Now = TickCount();
    after.Transferred = transferred;
    after.SearchedFromStart = searchedFromStart;
    after.Connected = driver.Connected();
    after.Aborted = driver.Aborted();
    after.LastAttemptTick = LastAttemptTick;
    after.ReconnectAfterMs = StepParams.Timeout.count() + RetryDelayMs;
    after.LastScanTick = Cycle->LastScan();
    after.ScanIntervalMs = StepParams.ScanInterval.count();
    after.Refresh = Cycle->Outlook();
    return after;
}

}  // namespace corvane
