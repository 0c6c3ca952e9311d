#include "link/PlexaExchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "link/HostAndPort.h"
#include "platform/ModulePin.h"
#include "s7/ErrorText.h"
#include "util/Generic.h"

namespace corvane {

namespace {

constexpr uint32_t kPumpIntervalMs = 20;  // the journal is for diagnosis; no hurry
constexpr uint32_t kBusyPauseMs = 1;      // between two passes that transferred
constexpr uint32_t kMaxIdlePauseMs = 50;  // longest sleep of an idle exchange thread

std::string TextOf(const char* text) {
    return text == nullptr ? std::string() : text;
}

}  // namespace

bool IsItemError(int32_t code) {
    switch (code) {
        case CV_ITEM_NO_PERIPHERAL:
        case CV_ITEM_NOT_AVAILABLE_200:
        case CV_ITEM_ADDRESS_OUT_OF_RANGE:
        case CV_ITEM_MULTIPLE_BITS:
        case CV_ITEM_SIZE_MISMATCH:
        case CV_ITEM_NOT_AVAILABLE:
            return true;
        default:
            return false;
    }
}

TPlexaExchange::TPlexaExchange() : ItemTable([this] { SignalWork(); }), Driver(&TcpDriver) {}

TPlexaExchange::~TPlexaExchange() {
    CloseLink();
    ItemTable.ClearItems();
    std::unique_ptr<TKyThread> pump;
    {
        std::lock_guard<std::mutex> guard(ThreadLock);
        pump = std::move(PumpThread);
    }
    pump.reset();  // waits for the current pass; the drivers it reads go after it
}

// ---- Settings ----------------------------------------------------------------

void TPlexaExchange::SetConnParamTCP(const char* host, int32_t timeoutMs, bool useWatchDog) {
    std::lock_guard<std::mutex> guard(SettingsLock);
    Params.HostName = TextOf(host);
    Params.TimeoutMs = UsableTimeout(timeoutMs);
    ItemTimeoutMs = Params.TimeoutMs;
    Params.UseWatchDog = useWatchDog;
}

void TPlexaExchange::SetConnParamCOM(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                     const char* phoneNumber, int32_t connectTimeout,
                                     bool pulseDial) {
    std::lock_guard<std::mutex> guard(SettingsLock);
    Params.PortName = TextOf(portName);
    Params.BaudRate = baudRate;
    Params.TimeoutMs = UsableTimeout(timeoutMs);
    ItemTimeoutMs = Params.TimeoutMs;
    Params.PhoneNumber = TextOf(phoneNumber);
    Params.ConnectTimeout = UsableConnectTimeout(connectTimeout);
    Params.PulseDial = pulseDial;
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
    Params.ScanIntervalMs = UsableScanInterval(scanIntervalMs);
    Params.LinkText = TextOf(text);
}

tagLinkParam TPlexaExchange::Settings() const {
    std::lock_guard<std::mutex> guard(SettingsLock);
    return Params;
}

void TPlexaExchange::PrepareDriver() {
    tagLinkParam params = Settings();
    // The host text is read here, once; the drivers get host and port apart.
    THostAndPort target;
    TPlexaBase* driver = Driver.load();
    switch (params.LinkKind) {
        case CV_LINK_ISO_TCP:
            target = ParseHostAndPort(params.HostName, kIsoTcpPort);
            params.Port = target.Port;
            driver = &TcpDriver;
            break;
        case CV_LINK_IBH_MPI:
        case CV_LINK_IBH_PPI:
            target = ParseHostAndPort(params.HostName, kIbhLinkPort);
            params.Port = target.Port;
            driver = params.LinkKind == CV_LINK_IBH_MPI ? static_cast<TPlexaBase*>(&IbhMpiDriver)
                                                        : static_cast<TPlexaBase*>(&IbhPpiDriver);
            break;
        case CV_LINK_MPI:
            driver = &MpiDriver;
            break;
        case CV_LINK_PPI:
            driver = &PpiDriver;
            break;
        default:
            break;  // no transport: the driver stays as it was
    }
    {
        std::lock_guard<std::mutex> guard(SettingsLock);
        Params.Port = params.Port;
    }
    // Under the driver's lock, so that a direct request in progress on it
    // never sees its frames reset halfway.
    std::lock_guard<std::recursive_mutex> busy(driver->Lock);
    const int32_t timeout = static_cast<int32_t>(params.TimeoutMs);
    if (driver == &TcpDriver) {
        TcpDriver.SetTcpParams(target.Host, timeout, target.Port, params.UseWatchDog);
    } else if (driver == &IbhMpiDriver || driver == &IbhPpiDriver) {
        if (driver == &IbhMpiDriver) {
            IbhMpiDriver.SetIbhParams(target.Host.c_str(), timeout, target.Port,
                                      params.UseWatchDog);
        } else {
            IbhPpiDriver.SetIbhParams(target.Host.c_str(), timeout, target.Port,
                                      params.UseWatchDog);
        }
    } else if (driver == &MpiDriver) {
        MpiDriver.SetSerialParams(params.PortName.c_str(), params.BaudRate, timeout,
                                  params.PhoneNumber.c_str(), params.ConnectTimeout,
                                  params.PulseDial);
    } else if (driver == &PpiDriver) {
        PpiDriver.SetSerialParams(params.PortName.c_str(), params.BaudRate, timeout,
                                  params.PhoneNumber.c_str(), params.ConnectTimeout,
                                  params.PulseDial);
    }
    driver->Configure(params.CpuType, params.LinkKind, params.BusSpeed, params.PlcAddress,
                      params.LocalAddress, params.Rack, params.Slot, params.Retries);
    Driver = driver;
}

void TPlexaExchange::GetErrorString(int32_t code, char* buffer) const {
    if (buffer == nullptr) return;
    const char* text = CurrentDriver().ErrorText(code);
    std::memcpy(buffer, text, std::strlen(text) + 1);
}

// ---- Opening, closing and status ----------------------------------------------

void TPlexaExchange::OpenLink() {
    ItemTable.RebuildIndex();
    SingleItems = false;  // the PLC behind the settings may take several items again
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
        LastScanTick = TickCount();
        ExchangeThread = std::make_unique<TKyThread>(
            true, [this] { ExchangeThreadPass(); }, true);
        ExchangeThread->Resume();
    }
    if (!PumpThread) {
        PumpThread = std::make_unique<TKyThread>(
            true, [this] { PumpStep(); }, true);
        PumpThread->SetInterval(kPumpIntervalMs);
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
    Online = false;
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
}

bool TPlexaExchange::LinkOpened() const {
    std::lock_guard<std::mutex> guard(ThreadLock);
    return ExchangeThread != nullptr;
}

bool TPlexaExchange::IsConnected() {
    const bool connected = CurrentDriver().Connected();
    if (!connected) Online = false;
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

// ---- The exchange thread's pacing ----------------------------------------------

void TPlexaExchange::SignalWork() {
    std::lock_guard<std::mutex> guard(WorkLock);
    WorkPending = true;
    WorkArrived.notify_all();
}

void TPlexaExchange::WaitForWork(uint32_t maxMs) {
    std::unique_lock<std::mutex> lock(WorkLock);
    WorkArrived.wait_for(lock, std::chrono::milliseconds(maxMs), [this] { return WorkPending; });
    WorkPending = false;
}

void TPlexaExchange::ExchangeThreadPass() {
    if (ExchangeStep()) {
        WaitForWork(kBusyPauseMs);
        return;
    }
    // Nothing to transfer: sleep until work arrives or the next refresh scan
    // is due; every retry and refresh time is still honoured to this grain.
    const uint32_t scan = std::max<uint32_t>(1, StepParams.ScanIntervalMs);
    WaitForWork(std::min(scan, kMaxIdlePauseMs));
}

}  // namespace corvane
