/*
 * Drives one serial device through a platform device object. The setters validate and store line
 * settings while the port is closed, and OpenPort gets the device from the replaceable opener and
 * configures it step by step. Read and Write move blocks through the port's own zeroed buffers
 * under PortLock. WaitEvents runs outside PortLock and counts itself in ActiveWaits under
 * WaitLock, so ClosePort can wake it and wait until it has let go of the device. Each failed step
 * stores the system error and a step name through Fail.
 */
#include "serial/KyCommPort.h"

#include <algorithm>
#include <cstring>

#include "platform/SerialDevice.h"
#include "util/Generic.h"

namespace corvane {

namespace {

// A rate outside these bounds is refused before the platform is asked whether it can set it.
constexpr uint32_t kMinBaudRate = 110;
constexpr uint32_t kMaxBaudRate = 921600;
constexpr uint8_t kMaxParity = 4;
constexpr uint8_t kMinDataBits = 4;
constexpr uint8_t kMaxDataBits = 8;
constexpr uint8_t kMaxStopBits = 2;
constexpr size_t kMaxPortNameLength = 255;

// Line fields of the flow-control presets 0..4.
struct TFlowPreset {
    int32_t RtsControl;
    int32_t DtrControl;
    bool CtsFlow;
    bool DsrFlow;
    bool XonXoffOut;
    bool XonXoffIn;
};

// Indexed by the flow-control number once SetPortParams has checked it is 0..4, so the rows must
// stay five and in this order.
constexpr TFlowPreset kFlowPresets[] = {
    {0, 0, false, false, false, false},  // none
    {2, 2, true, true, false, false},    // hardware handshake (MPI, modems)
    {1, 1, false, false, true, true},    // XON/XOFF (PPI on a direct line)
    {2, 1, true, false, false, false},   // RTS/CTS only
    {1, 2, false, true, false, false},   // DTR/DSR only
};

// The step names that a failed read or write records.
struct TTransferTexts {
    const char* Aborted;
    const char* Incomplete;
    const char* CompletionFailed;
    const char* TimedOut;
    const char* WaitFailed;
    const char* WaitUnexpected;
    const char* Refused;
};

constexpr TTransferTexts kReadTexts{
    "Read aborted",           "Read incomplete",       "GetOverlappedResults in Read()",
    "Wait Timeout in Read()", "Wait Failed in Read()", "WaitForMultipleObjects in Read()",
    "Error in Read()"};
constexpr TTransferTexts kWriteTexts{
    "Write aborted",           "Write incomplete",       "GetOverlappedResults in Write()",
    "Wait Timeout in Write()", "Wait Failed in Write()", "WaitForMultipleObjects in Write()",
    "Error in Write()"};

// Any status not named here, Refused included, gets the Refused text.
const char* TransferText(const TTransferTexts& texts, platform::TSerialIoStatus status) {
    using platform::TSerialIoStatus;
    switch (status) {
        case TSerialIoStatus::Aborted:
            return texts.Aborted;
        case TSerialIoStatus::Incomplete:
            return texts.Incomplete;
        case TSerialIoStatus::CompletionFailed:
            return texts.CompletionFailed;
        case TSerialIoStatus::TimedOut:
            return texts.TimedOut;
        case TSerialIoStatus::WaitFailed:
            return texts.WaitFailed;
        case TSerialIoStatus::WaitUnexpected:
            return texts.WaitUnexpected;
        default:
            return texts.Refused;
    }
}

const char* WaitText(platform::TSerialWaitStatus status) {
    using platform::TSerialWaitStatus;
    switch (status) {
        case TSerialWaitStatus::CompletionFailed:
            return "GetOverlappedResults in WaitEvents()";
        case TSerialWaitStatus::Closed:
            return "Close Comm WaitEvents()";
        case TSerialWaitStatus::TimedOut:
            return "Wait Timeout in WaitEvents()";
        case TSerialWaitStatus::WaitFailed:
            return "Wait Failed in WaitEvents()";
        default:
            return "WaitForMultipleObjects in WaitEvents()";
    }
}

}  // namespace

// WriteBufferSize and ReadBufferSize are declared before the buffers, so they already hold 2048
// and 1024 when these are allocated.
TKyCommPort::TKyCommPort()
    : OpenDevice(platform::OpenSerialDevice),
      WriteBuffer(new uint8_t[WriteBufferSize]()),
      ReadBuffer(new uint8_t[ReadBufferSize]()) {}

TKyCommPort::~TKyCommPort() {
    ClosePort();
}

bool TKyCommPort::SetPortParams(const std::string& name, uint32_t baud, uint8_t parity,
                                uint8_t dataBits, uint8_t stopBits, int32_t flowControl,
                                bool rtsToggle) {
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    if (IsOpen()) return false;
    // The name and rtsToggle are stored first; e.g. baud 9600 with parity 5 stores the name,
    // rtsToggle and BaudRate, keeps the old later fields, and returns false.
    PortName = name.substr(0, kMaxPortNameLength);
    RtsToggle = rtsToggle;
    if (baud < kMinBaudRate || baud > kMaxBaudRate || !BaudRateSupported(baud)) return false;
    BaudRate = baud;
    if (parity > kMaxParity) return false;
    Parity = parity;
    if (dataBits < kMinDataBits || dataBits > kMaxDataBits) return false;
    DataBits = dataBits;
    if (stopBits > kMaxStopBits) return false;
    StopBits = stopBits;
    if (flowControl < 0 || flowControl > 4) return false;
    FlowControl = flowControl;
    // All six line fields are set from the chosen preset, so none of an earlier preset's values
    // remain.
    const TFlowPreset& preset = kFlowPresets[flowControl];
    RtsControl = preset.RtsControl;
    DtrControl = preset.DtrControl;
    CtsFlow = preset.CtsFlow;
    DsrFlow = preset.DsrFlow;
    XonXoffOut = preset.XonXoffOut;
    XonXoffIn = preset.XonXoffIn;
    return true;
}

bool TKyCommPort::SetBuffers(uint32_t eventMask, uint32_t ioTimeout, uint32_t readSize,
                             uint32_t writeSize) {
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    if (IsOpen()) return false;
    EventMask = eventMask;
    IoTimeout = ioTimeout;
    // Both sizes are checked before anything is allocated, so a refused size, e.g. readSize 0,
    // keeps the old buffers matched to their size fields.
    const auto fits = [](uint32_t size) {
        return size >= kMinBufferSize && size <= kMaxBufferSize;
    };
    if (!fits(readSize) || !fits(writeSize)) return false;
    ReadBufferSize = readSize;
    WriteBufferSize = writeSize;
    ReadBuffer.reset(new uint8_t[readSize]());
    WriteBuffer.reset(new uint8_t[writeSize]());
    return true;
}

bool TKyCommPort::BaudRateSupported(uint32_t baud) {
    return platform::SerialBaudRateSupported(baud);
}

void TKyCommPort::UseDeviceOpener(TDeviceOpener opener) {
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    // While the port is open, the opener is dropped; a new one takes effect at the next OpenPort.
    if (!IsOpen()) OpenDevice = std::move(opener);
}

bool TKyCommPort::IsOpen() const {
    return Opened;
}

bool TKyCommPort::Fail(uint32_t error, const char* text) {
    LastErrorCode = error;
    LastErrorText = text;
    return false;
}

bool TKyCommPort::OpenPort() {
    // The record is cleared even when the port is already open, so a refused second open leaves no
    // error text.
    LastErrorCode = 0;
    LastErrorText.clear();
    DeviceNotOpened = false;
    if (IsOpen()) return false;
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    platform::TSerialResult opened;
    std::unique_ptr<platform::TSerialDevice> device =
        OpenDevice(platform::SerialDevicePath(PortDeviceName(PortName)), opened);
    if (!device) {
        DeviceNotOpened = true;
        return Fail(opened.Error, "INVALID_HANDLE_VALUE");
    }
    {
        // Device is stored under WaitLock because EnterWait reads it under that lock, not under
        // PortLock.
        std::lock_guard<std::mutex> waits(WaitLock);
        Device = std::move(device);
    }
    if (RunOpenSteps()) {
        // Opened turns true only after every step has passed, so EnterWait and the transfers do
        // not reach a half-configured device.
        Opened = true;
        return true;
    }
    // The failed device is moved out under WaitLock, which leaves Device null as it is while
    // closed, and is then closed.
    std::unique_ptr<platform::TSerialDevice> failed;
    {
        std::lock_guard<std::mutex> waits(WaitLock);
        failed = std::move(Device);
    }
    failed->Close();
    return false;
}

// The configuration steps after the device was opened, each with its name.
bool TKyCommPort::RunOpenSteps() {
    platform::TSerialResult step = Device->CheckCharacterDevice();
    if (!step.Ok) return Fail(step.Error, "NOT IS FILE_TYPE_CHAR");
    if (!(step = Device->SetQueueSizes(ReadBufferSize, WriteBufferSize)).Ok)
        return Fail(step.Error, "SetupComm()");
    if (!(step = Device->SetImmediateReads()).Ok) return Fail(step.Error, "SetCommTimeouts()");
    if (!(step = Device->SetEventMask(EventMask)).Ok) return Fail(step.Error, "SetCommMask()");
    if (!(step = Device->ReadLineSettings()).Ok) return Fail(step.Error, "GetCommState()");
    const platform::TSerialLine line{BaudRate,   Parity,  DataBits, StopBits,   RtsControl,
                                     DtrControl, CtsFlow, DsrFlow,  XonXoffOut, XonXoffIn};
    if (!(step = Device->ApplyLineSettings(line)).Ok) return Fail(step.Error, "SetCommState()");
    if (!(step = Device->Purge()).Ok) return Fail(step.Error, "PurgeComm()");
    // Modem lines a device lacks (a pseudo-terminal has none) do not fail the open.
    Device->SetDtr(true);
    Device->SetRts(false);
    Device->ClearBreak();
    // Of the steps after Purge, only this wakeup can fail the open; ClosePort needs it to end a
    // wait.
    return Device->CreateWakeup().Ok;
}

bool TKyCommPort::ClosePort() {
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    if (!IsOpen()) return false;
    // Wakes a WaitEvents blocked on another thread, which then leaves through LeaveWait; the wait
    // below sleeps on WaitLeft until ActiveWaits is 0.
    Device->Wake();
    // WaitLock stays held until the close, so no new wait can enter once the count has reached 0.
    std::unique_lock<std::mutex> waits(WaitLock);
    WaitLeft.wait(waits, [this] { return ActiveWaits == 0; });
    Device->SetEventMask(0);
    Device->SetRts(false);
    Device->SetDtr(false);
    // The device stays ours when the system refuses to close it.
    if (!Device->Close().Ok) return true;
    Device.reset();
    // Opened is cleared only after a successful close, so when the system refuses, the port stays
    // open and a later ClosePort tries again.
    Opened = false;
    return true;
}

int TKyCommPort::InQueue() {
    if (!IsOpen()) return 0;
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    platform::TSerialQueues queues;
    if (!Device || !Device->QueryQueues(queues).Ok) return 0;
    NoteLineErrors(queues.Errors);
    return static_cast<int>(queues.InQueue);
}

bool TKyCommPort::SetDtr(bool on) {
    if (!IsOpen()) return false;
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    return Device && Device->SetDtr(on).Ok;
}

bool TKyCommPort::SetRts(bool on) {
    if (!IsOpen()) return false;
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    return Device && Device->SetRts(on).Ok;
}

// Every query of the device clears its error flags, so each one is counted
// here, whoever asked.
void TKyCommPort::NoteLineErrors(uint32_t flags) {
    // Counts queries that saw any line error, not single errors: a query reporting both parity and
    // framing errors adds 1.
    if ((flags & platform::kSerialLineErrors) != 0) ++LineErrors;
}

uint32_t TKyCommPort::LineErrorCount() {
    if (IsOpen()) {
        std::lock_guard<std::recursive_mutex> hold(PortLock);
        platform::TSerialQueues queues;
        if (Device && Device->QueryQueues(queues).Ok) NoteLineErrors(queues.Errors);
    }
    return LineErrors;
}

// One read or write: up to two requests, the second only when the first failed
// and moved nothing. Returns the count moved; LastErrorText names a failure.
int TKyCommPort::Transfer(bool reading, uint8_t* data, uint32_t length) {
    const TTransferTexts& texts = reading ? kReadTexts : kWriteTexts;
    uint32_t count = 0;
    bool lastOk = false;
    // A second request runs only when the first neither completed nor moved a byte. E.g. a read
    // that times out with 0 bytes records "Wait Timeout in Read()" and retries; if the retry
    // completes with 3 bytes, the result is 3 and LastErrorText still names the time-out.
    for (int attempt = 0; attempt < 2 && !lastOk && count == 0; ++attempt) {
        const platform::TSerialIo io = reading ? Device->Read(data, length, IoTimeout)
                                               : Device->Write(data, length, IoTimeout);
        // NoEvent ends the transfer at once with 0, recording no error and not retrying.
        if (io.Status == platform::TSerialIoStatus::NoEvent) return 0;
        count += io.Count;
        lastOk = io.Status == platform::TSerialIoStatus::Done;
        if (lastOk) break;
        Fail(io.Error, TransferText(texts, io.Status));
        if (io.Status == platform::TSerialIoStatus::TimedOut) Device->ClearBreak();
        platform::TSerialQueues cleared;
        if (Device->QueryQueues(cleared).Ok) NoteLineErrors(cleared.Errors);
    }
    // For a short completed write, LastErrorCode picks the text: it is nonzero after a failed
    // first attempt, and 0 when the first attempt itself completed short.
    if (!reading && lastOk && count != length)
        LastErrorText = LastErrorCode != 0 ? "Error writing data to port (overlapped)"
                                           : "Write timed out. (overlapped)";
    return static_cast<int>(count);
}

int TKyCommPort::Read(uint8_t* dest, int destCapacity, int wanted) {
    LastErrorCode = 0;
    LastErrorText.clear();
    if (!IsOpen()) return 0;
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    if (!Device) return 0;
    // Zeroed first so that no bytes of an earlier read remain after the ones received.
    std::memset(ReadBuffer.get(), 0, ReadBufferSize);
    // E.g. wanted 5000 with ReadBufferSize 1024 asks for 1024; a wanted of 0 or less asks for the
    // whole buffer.
    const uint32_t size =
        wanted > 0 ? std::min(static_cast<uint32_t>(wanted), ReadBufferSize) : ReadBufferSize;
    if (RtsToggle) Device->SetRts(false);
    const int count = Transfer(true, ReadBuffer.get(), size);
    // Bytes that arrived before a failure are handed on too.
    const int copied = std::min(count, std::max(destCapacity, 0));
    if (copied > 0 && dest != nullptr) std::memcpy(dest, ReadBuffer.get(), copied);
    return count;
}

int TKyCommPort::Write(const uint8_t* data, int length) {
    LastErrorCode = 0;
    LastErrorText.clear();
    if (!IsOpen()) return 0;
    std::lock_guard<std::recursive_mutex> hold(PortLock);
    if (!Device) return 0;
    std::memset(WriteBuffer.get(), 0, WriteBufferSize);
    // A block longer than the write buffer is refused with error 1 and nothing is sent; e.g. 2049
    // bytes fail with the 2048 default.
    if (length < 0 || static_cast<uint32_t>(length) > WriteBufferSize) {
        Fail(1, "Error in WriteBufferSize");
        return 0;
    }
    if (length == 0 || data == nullptr) return 0;
    std::memcpy(WriteBuffer.get(), data, static_cast<size_t>(length));
    // RTS is high only for this transfer and is dropped again even when the transfer failed.
    if (RtsToggle) Device->SetRts(true);
    const int count = Transfer(false, WriteBuffer.get(), static_cast<uint32_t>(length));
    if (RtsToggle) Device->SetRts(false);
    return count;
}

// Counts the wait under WaitLock, so a ClosePort holding that lock cannot close the device until
// LeaveWait; returns null when the port is closed.
platform::TSerialDevice* TKyCommPort::EnterWait() {
    std::lock_guard<std::mutex> waits(WaitLock);
    if (!Device || !IsOpen()) return nullptr;
    ++ActiveWaits;
    return Device.get();
}

void TKyCommPort::LeaveWait() {
    {
        std::lock_guard<std::mutex> waits(WaitLock);
        --ActiveWaits;
    }
    WaitLeft.notify_all();
}

bool TKyCommPort::WaitEvents(uint32_t& eventMask, uint32_t timeoutMs, TCommStatus& status) {
    platform::TSerialDevice* device = EnterWait();
    if (device == nullptr) return false;
    const platform::TSerialWait wait = device->Wait(timeoutMs);
    bool result = false;
    using platform::TSerialWaitStatus;
    // Refused and NoEvent return false without touching the error record; every other non-event
    // status records one through WaitText.
    if (wait.Status == TSerialWaitStatus::Event) {
        eventMask = wait.Mask;
        result = true;
    } else if (wait.Status != TSerialWaitStatus::Refused &&
               wait.Status != TSerialWaitStatus::NoEvent) {
        Fail(wait.Error, WaitText(wait.Status));
    }
    // status is filled only when the query succeeds, otherwise it keeps the caller's values;
    // eventMask is set only on an event.
    if (wait.Status != TSerialWaitStatus::Refused && wait.Status != TSerialWaitStatus::NoEvent) {
        platform::TSerialQueues queues;
        if (device->QueryQueues(queues).Ok) {
            status = {queues.Errors, queues.InQueue, queues.OutQueue};
            NoteLineErrors(queues.Errors);
        }
    }
    // Re-arms the device after an abandoned wait.
    device->SetEventMask(EventMask);
    // Called after the last use of device, which is what lets ClosePort close it.
    LeaveWait();
    return result;
}

}  // namespace corvane
