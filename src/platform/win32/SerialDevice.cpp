/*
 * Drives a serial port opened for overlapped I/O behind the TSerialDevice interface, plus helpers
 * to open ports, classify open errors, format error text and build device paths. Read, Write and
 * Wait each allocate a TRequest with its own event, start one overlapped call, then wait up to
 * timeoutMs; a request still pending after that is cancelled and awaited before its memory goes.
 * The line setup depends on call order: ReadLineSettings loads the port's DCB, and
 * ApplyLineSettings changes only some of its fields before writing it back. CreateWakeup must
 * succeed before Wait, because Wake ends a pending Wait through that close event.
 */
#include "platform/SerialDevice.h"

#include <windows.h>

namespace corvane::platform {

namespace {

// How long a cancelled request may take to report its completion. A request
// that never does keeps its record and event (they are leaked, not freed
// under the system's feet).
constexpr DWORD kCancelWaitMs = 5000;
// Input-queue thresholds in bytes, written into the DCB's XonLim and XoffLim for the driver's
// input flow control.
constexpr WORD kXonLimit = 2048;
constexpr WORD kXoffLimit = 512;
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;

// A success carries error 0.
TSerialResult Succeeded() {
    return {true, 0};
}

// The one place where a failed call's last error becomes a result.
TSerialResult FromCall(BOOL ok) {
    // GetLastError is read here, so callers pass the BOOL straight from the failing call with no
    // other system call in between; CreateWakeup relies on this by passing CloseEvent != nullptr
    // right after CreateEventA.
    return ok ? Succeeded() : TSerialResult{false, static_cast<uint32_t>(::GetLastError())};
}

// One overlapped request: its record, its own manual-reset event and the
// event mask that a WaitCommEvent fills in.
struct TRequest {
    // Zeroed, so the offset fields are 0 and hEvent is the request's own event.
    OVERLAPPED Overlapped{};
    // Kept in the heap record rather than on the stack, because the driver writes it when a
    // pending WaitCommEvent completes, which may be after Wait has returned.
    DWORD Mask = 0;
};

// Manual-reset, initially unsignalled event; on failure returns nullptr and leaves GetLastError
// for the caller, which reports NoEvent with it.
TRequest* NewRequest() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return nullptr;
    auto* request = new TRequest();
    request->Overlapped.hEvent = event;
    return request;
}

// Only for a request with no I/O still pending on it; the system writes into the OVERLAPPED until
// completion.
void FreeRequest(TRequest* request) {
    ::CloseHandle(request->Overlapped.hEvent);
    delete request;
}

// Cancels a request that may still be pending and waits for its completion;
// only then may its record and event go.
void CancelAndFree(HANDLE device, TRequest* request) {
    ::CancelIoEx(device, &request->Overlapped);
    if (::WaitForSingleObject(request->Overlapped.hEvent, kCancelWaitMs) != WAIT_OBJECT_0) return;
    // The event fired, so this only collects the cancelled request's completion; its outcome is
    // not needed.
    DWORD ignored = 0;
    ::GetOverlappedResult(device, &request->Overlapped, &ignored, FALSE);
    FreeRequest(request);
}

// Maps a failed completion: ERROR_OPERATION_ABORTED (for example after Purge or CancelIoEx) to
// Aborted, ERROR_IO_INCOMPLETE to Incomplete, any other error to CompletionFailed.
TSerialIoStatus CompletionStatus(DWORD error) {
    if (error == ERROR_OPERATION_ABORTED) return TSerialIoStatus::Aborted;
    if (error == ERROR_IO_INCOMPLETE) return TSerialIoStatus::Incomplete;
    return TSerialIoStatus::CompletionFailed;
}

class TWin32SerialDevice : public TSerialDevice {
  public:
    // Takes over the handle; Close or the destructor closes it.
    explicit TWin32SerialDevice(HANDLE handle) : Handle(handle) {}
    ~TWin32SerialDevice() override { Close(); }

    // A path can name something that is not a character device; FILE_TYPE_CHAR confirms the handle
    // reaches a device of that kind.
    TSerialResult CheckCharacterDevice() override {
        if (::GetFileType(Handle) == FILE_TYPE_CHAR) return Succeeded();
        return {false, static_cast<uint32_t>(::GetLastError())};
    }

    // Requests driver queue sizes in bytes for input and output.
    TSerialResult SetQueueSizes(uint32_t inSize, uint32_t outSize) override {
        return FromCall(::SetupComm(Handle, inSize, outSize));
    }

    TSerialResult SetImmediateReads() override {
        // ReadIntervalTimeout MAXDWORD with both read totals 0 makes ReadFile return at once with
        // the bytes already queued, possibly none; write totals of 0 set no write timeout, so
        // Finish's timeoutMs is the only limit on a write.
        COMMTIMEOUTS timeouts{};
        ::GetCommTimeouts(Handle, &timeouts);
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = 0;
        return FromCall(::SetCommTimeouts(Handle, &timeouts));
    }

    // The mask chooses which port events a later Wait reports and is passed through unchanged.
    TSerialResult SetEventMask(uint32_t mask) override {
        return FromCall(::SetCommMask(Handle, mask));
    }

    // Resets Dcb and sets DCBlength before GetCommState fills it; must run before
    // ApplyLineSettings, whose untouched fields keep the values read here.
    TSerialResult ReadLineSettings() override {
        Dcb = DCB{};
        Dcb.DCBlength = sizeof(DCB);
        return FromCall(::GetCommState(Handle, &Dcb));
    }

    TSerialResult ApplyLineSettings(const TSerialLine& line) override;

    // Aborts pending reads and writes, which then complete as Aborted, and empties both driver
    // queues.
    TSerialResult Purge() override {
        return FromCall(
            ::PurgeComm(Handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    }

    // Manual-reset and never reset in this class, so after Wake every later Wait ends at once with
    // Closed.
    TSerialResult CreateWakeup() override {
        CloseEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return FromCall(CloseEvent != nullptr);
    }

    TSerialResult SetDtr(bool on) override {
        return FromCall(::EscapeCommFunction(Handle, on ? SETDTR : CLRDTR));
    }
    TSerialResult SetRts(bool on) override {
        return FromCall(::EscapeCommFunction(Handle, on ? SETRTS : CLRRTS));
    }
    TSerialResult ClearBreak() override { return FromCall(::ClearCommBreak(Handle)); }

    // ClearCommError returns the accumulated error flags and clears them, so each error is
    // reported once; queues receives errors, bytes waiting to be read and bytes waiting to be
    // sent.
    TSerialResult QueryQueues(TSerialQueues& queues) override {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!::ClearCommError(Handle, &errors, &stat)) return FromCall(FALSE);
        queues = {errors, stat.cbInQue, stat.cbOutQue};
        return Succeeded();
    }

    TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs) override;
    TSerialIo Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
    TSerialWait Wait(uint32_t timeoutMs) override;

    // Called from another thread to end a pending Wait; does nothing before CreateWakeup.
    void Wake() override {
        if (CloseEvent != nullptr) ::SetEvent(CloseEvent);
    }

    // Can be called more than once: the handles are reset after closing, so the destructor's call
    // after an explicit Close does nothing; the result reflects only the port handle.
    TSerialResult Close() override {
        TSerialResult result = Succeeded();
        if (Handle != INVALID_HANDLE_VALUE) {
            result = FromCall(::CloseHandle(Handle));
            Handle = INVALID_HANDLE_VALUE;
        }
        if (CloseEvent != nullptr) ::CloseHandle(CloseEvent);
        CloseEvent = nullptr;
        return result;
    }

  private:
    // Takes over request and frees it on every path, except a cancelled request whose completion
    // never arrives within kCancelWaitMs.
    TSerialIo Finish(TRequest* request, BOOL started, DWORD count, uint32_t timeoutMs);

    HANDLE Handle;
    HANDLE CloseEvent = nullptr;
    // Filled by ReadLineSettings and changed by ApplyLineSettings.
    DCB Dcb{};
};

// Sets framing, handshake and flow-control fields from line and fixed values; the remaining DCB
// fields keep what ReadLineSettings read.
TSerialResult TWin32SerialDevice::ApplyLineSettings(const TSerialLine& line) {
    Dcb.BaudRate = line.BaudRate;
    Dcb.ByteSize = line.DataBits;
    Dcb.Parity = line.Parity;      // 0..4: none, odd, even, mark, space
    Dcb.StopBits = line.StopBits;  // 0..2: one, one and a half, two
    Dcb.EofChar = 0;
    Dcb.EvtChar = 0;
    // Masked to 0..3, so a value of 5 becomes 1.
    Dcb.fDtrControl = static_cast<DWORD>(line.DtrControl) & 3u;  // a two-bit field
    Dcb.fRtsControl = static_cast<DWORD>(line.RtsControl) & 3u;
    Dcb.fOutxCtsFlow = line.CtsFlow;
    Dcb.fOutxDsrFlow = line.DsrFlow;
    Dcb.fOutX = line.XonXoffOut;
    Dcb.fInX = line.XonXoffIn;
    Dcb.fDsrSensitivity = FALSE;
    // Transmission goes on after the driver has sent Xoff because its input queue is nearly full.
    Dcb.fTXContinueOnXoff = TRUE;
    Dcb.XonChar = kXonChar;
    Dcb.XoffChar = kXoffChar;
    Dcb.XonLim = kXonLimit;
    Dcb.XoffLim = kXoffLimit;
    Dcb.ErrorChar = 0;
    Dcb.fErrorChar = FALSE;
    Dcb.fNull = FALSE;
    // Parity checking is on only when a parity other than 0 (none) is chosen.
    Dcb.fParity = line.Parity != 0;
    Dcb.fBinary = TRUE;
    // Line errors do not stop later reads and writes, so QueryQueues need not be called to resume.
    Dcb.fAbortOnError = FALSE;
    return FromCall(::SetCommState(Handle, &Dcb));
}

// Completes a read or write request: at once, within timeoutMs, or not at all
// (then it is cancelled and awaited).
TSerialIo TWin32SerialDevice::Finish(TRequest* request, BOOL started, DWORD count,
                                     uint32_t timeoutMs) {
    // The call finished synchronously, and count already holds the bytes transferred.
    if (started) {
        FreeRequest(request);
        return {TSerialIoStatus::Done, count, 0};
    }
    // Taken before any other system call; Read and Write call Finish directly after ReadFile or
    // WriteFile for this reason.
    DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
        FreeRequest(request);
        return {TSerialIoStatus::Refused, 0, error};
    }
    // A timeoutMs of INFINITE waits without limit.
    const DWORD waited = ::WaitForSingleObject(request->Overlapped.hEvent, timeoutMs);
    if (waited == WAIT_OBJECT_0) {
        // No need to block, since the event has already fired.
        const BOOL ok = ::GetOverlappedResult(Handle, &request->Overlapped, &count, FALSE);
        error = ok ? 0 : ::GetLastError();
        FreeRequest(request);
        if (ok) return {TSerialIoStatus::Done, count, 0};
        const TSerialIoStatus status = CompletionStatus(error);
        // Only an Incomplete result passes on a byte count; other failures report 0 bytes.
        return {status, status == TSerialIoStatus::Incomplete ? count : 0, error};
    }
    // Taken before CancelAndFree, whose calls would overwrite it.
    error = ::GetLastError();
    CancelAndFree(Handle, request);
    if (waited == WAIT_TIMEOUT) return {TSerialIoStatus::TimedOut, 0, error};
    if (waited == WAIT_FAILED) return {TSerialIoStatus::WaitFailed, 0, error};
    return {TSerialIoStatus::WaitUnexpected, 0, error};
}

// With SetImmediateReads in force this returns Done at once with the bytes already queued, which
// may be 0.
TSerialIo TWin32SerialDevice::Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs) {
    TRequest* request = NewRequest();
    if (request == nullptr) return {TSerialIoStatus::NoEvent, 0, ::GetLastError()};
    DWORD count = 0;
    const BOOL started = ::ReadFile(Handle, buffer, size, &count, &request->Overlapped);
    return Finish(request, started, count, timeoutMs);
}

TSerialIo TWin32SerialDevice::Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) {
    TRequest* request = NewRequest();
    if (request == nullptr) return {TSerialIoStatus::NoEvent, 0, ::GetLastError()};
    DWORD count = 0;
    const BOOL started = ::WriteFile(Handle, data, length, &count, &request->Overlapped);
    return Finish(request, started, count, timeoutMs);
}

// Waits for the request or the close event, whichever comes first.
TSerialWait TWin32SerialDevice::Wait(uint32_t timeoutMs) {
    // One WaitCommEvent per call; the mask it reports holds the bits of the events that occurred,
    // chosen by SetEventMask.
    TRequest* request = NewRequest();
    if (request == nullptr) return {TSerialWaitStatus::NoEvent, 0, ::GetLastError()};
    // Completed at once, so Mask is already filled.
    if (::WaitCommEvent(Handle, &request->Mask, &request->Overlapped)) {
        const DWORD mask = request->Mask;
        FreeRequest(request);
        return {TSerialWaitStatus::Event, mask, 0};
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
        FreeRequest(request);
        return {TSerialWaitStatus::Refused, 0, error};
    }
    // The request comes first: when both events are set, WaitForMultipleObjects returns the lower
    // index, so a completed port event beats Wake.
    const HANDLE events[2] = {request->Overlapped.hEvent, CloseEvent};
    const DWORD waited = ::WaitForMultipleObjects(2, events, FALSE, timeoutMs);
    if (waited == WAIT_OBJECT_0) {
        DWORD ignored = 0;
        const BOOL ok = ::GetOverlappedResult(Handle, &request->Overlapped, &ignored, FALSE);
        error = ok ? 0 : ::GetLastError();
        const DWORD mask = request->Mask;
        FreeRequest(request);
        if (ok) return {TSerialWaitStatus::Event, mask, 0};
        return {TSerialWaitStatus::CompletionFailed, 0, error};
    }
    error = ::GetLastError();
    CancelAndFree(Handle, request);
    // The close event fired; the pending WaitCommEvent has been cancelled above.
    if (waited == WAIT_OBJECT_0 + 1) return {TSerialWaitStatus::Closed, 0, error};
    if (waited == WAIT_TIMEOUT) return {TSerialWaitStatus::TimedOut, 0, error};
    if (waited == WAIT_FAILED) return {TSerialWaitStatus::WaitFailed, 0, error};
    return {TSerialWaitStatus::WaitUnexpected, 0, error};
}

}  // namespace

// Share mode 0 opens the port exclusively, so a port another program holds fails, and
// FILE_FLAG_OVERLAPPED is required by the overlapped requests the device makes.
std::unique_ptr<TSerialDevice> OpenSerialDevice(const std::string& path, TSerialResult& result) {
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // Both values are treated as failure, with the error taken from GetLastError.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        result = FromCall(FALSE);
        return nullptr;
    }
    result = Succeeded();
    return std::make_unique<TWin32SerialDevice>(handle);
}

TSerialOpenProblem ClassifySerialOpenError(uint32_t error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return TSerialOpenProblem::Missing;
        // ERROR_ACCESS_DENIED is counted as Busy, not as a permission problem.
        case ERROR_ACCESS_DENIED:  // what Windows answers for a port another program holds
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return TSerialOpenProblem::Busy;
        default:
            return TSerialOpenProblem::Other;
    }
}

// Falls back to "system error N" when FormatMessageA finds no text (length 0).
std::string SerialErrorText(uint32_t error) {
    char buffer[256] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                       buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    // Strips trailing line breaks and dots, so "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(error) : text;
}

// Any positive rate passes; whether the port accepts it shows only when SetCommState runs in
// ApplyLineSettings.
bool SerialBaudRateSupported(uint32_t rate) {
    return rate > 0;
}

// Device-namespace path, e.g. "COM10" becomes "\\.\COM10", a form that also works for port numbers
// above 9.
std::string SerialDevicePath(const std::string& portName) {
    return "\\\\.\\" + portName;
}

}  // namespace corvane::platform
