#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::platform {

// Serial event bit "a character was received".
constexpr uint32_t kSerialEventReceived = 1;

// Result of one device call: success, or the system's error number.
struct TSerialResult {
    bool Ok = false;
    uint32_t Error = 0;
};

// How one read or write request ended.
enum class TSerialIoStatus {
    Done,              // completed, at once or within the time-out
    Aborted,           // the completion reports the request cancelled
    Incomplete,        // ended with part of the bytes moved (Count holds them)
    CompletionFailed,  // the completion query failed otherwise
    TimedOut,          // no completion within the time-out; the request was cancelled
    WaitFailed,        // the wait for the completion failed
    WaitUnexpected,    // the wait returned something else
    Refused,           // the request failed at once
    NoEvent,           // no completion event could be made; nothing was done
};

struct TSerialIo {
    TSerialIoStatus Status = TSerialIoStatus::Done;
    uint32_t Count = 0;  // bytes moved
    uint32_t Error = 0;  // the system's error number when not Done
};

// How one wait for serial events ended.
enum class TSerialWaitStatus {
    Event,             // an event of the mask happened (Mask says which)
    Refused,           // the wait could not be started
    CompletionFailed,  // the completion query failed
    Closed,            // the wake-up was signalled: the port is being closed
    TimedOut,
    WaitFailed,
    WaitUnexpected,
    NoEvent,  // no completion event could be made; nothing was done
};

struct TSerialWait {
    TSerialWaitStatus Status = TSerialWaitStatus::Refused;
    uint32_t Mask = 0;
    uint32_t Error = 0;
};

// Line error flags of TSerialQueues.Errors (the values the Windows serial
// driver uses). Each says that a received byte may be wrong or missing.
constexpr uint32_t kSerialErrorQueueOverflow = 0x0001;  // input queue full, bytes lost
constexpr uint32_t kSerialErrorOverrun = 0x0002;        // the UART lost a byte
constexpr uint32_t kSerialErrorParity = 0x0004;         // parity (or framing, where the
                                                        // system does not tell them apart)
constexpr uint32_t kSerialErrorFraming = 0x0008;
constexpr uint32_t kSerialErrorBreak = 0x0010;
constexpr uint32_t kSerialLineErrors = kSerialErrorQueueOverflow | kSerialErrorOverrun |
                                       kSerialErrorParity | kSerialErrorFraming | kSerialErrorBreak;

// Error flags and queue counts of the device.
struct TSerialQueues {
    uint32_t Errors = 0;
    uint32_t InQueue = 0;
    uint32_t OutQueue = 0;
};

// Line settings applied by ApplyLineSettings.
struct TSerialLine {
    uint32_t BaudRate = 9600;
    uint8_t Parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t DataBits = 8;
    uint8_t StopBits = 0;    // 0 one, 1 one and a half, 2 two
    int32_t RtsControl = 1;  // 0 disable, 1 enable, 2 handshake
    int32_t DtrControl = 1;
    bool CtsFlow = false;
    bool DsrFlow = false;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

// One open serial device. The opening steps are separate calls so that the
// caller can name the one that failed. Every call except Wait and Wake is made
// by one thread at a time; Wait may run on another thread, and Wake ends it.
class TSerialDevice {
  public:
    virtual ~TSerialDevice() = default;  // closes what is still open

    // Opening steps, in this order after OpenSerialDevice.
    virtual TSerialResult CheckCharacterDevice() = 0;
    virtual TSerialResult SetQueueSizes(uint32_t inSize, uint32_t outSize) = 0;
    // Reads return at once with what has arrived; writes have no system time-out.
    virtual TSerialResult SetImmediateReads() = 0;
    virtual TSerialResult SetEventMask(uint32_t mask) = 0;
    virtual TSerialResult ReadLineSettings() = 0;
    virtual TSerialResult ApplyLineSettings(const TSerialLine& line) = 0;
    virtual TSerialResult Purge() = 0;  // drops both queues and pending requests
    virtual TSerialResult CreateWakeup() = 0;

    virtual TSerialResult SetDtr(bool on) = 0;
    virtual TSerialResult SetRts(bool on) = 0;
    virtual TSerialResult ClearBreak() = 0;
    // Line error flags seen since the last query (cleared by it) and queue
    // counts.
    virtual TSerialResult QueryQueues(TSerialQueues& queues) = 0;

    // One request each; a request still pending at the time-out is cancelled
    // and its completion awaited before the call returns.
    virtual TSerialIo Read(uint8_t* buffer, uint32_t size, uint32_t timeoutMs) = 0;
    virtual TSerialIo Write(const uint8_t* data, uint32_t length, uint32_t timeoutMs) = 0;
    // Waits at most timeoutMs for an event of the mask or for Wake.
    virtual TSerialWait Wait(uint32_t timeoutMs) = 0;
    // Signals the wake-up (it stays signalled): ends a Wait on another thread.
    virtual void Wake() = 0;

    // Closes the device and the wake-up.
    virtual TSerialResult Close() = 0;
};

// Opens the device at path (SerialDevicePath) for reading and writing,
// exclusively; null with result's error on failure.
std::unique_ptr<TSerialDevice> OpenSerialDevice(const std::string& path, TSerialResult& result);

// What the system's error from OpenSerialDevice means for the user.
enum class TSerialOpenProblem { Missing, Busy, Denied, Other };
TSerialOpenProblem ClassifySerialOpenError(uint32_t error);
// The system's own short text for an error number of the serial calls.
std::string SerialErrorText(uint32_t error);

// True when the system can run a serial line at rate bit/s. Where only the
// device can tell (Windows), every rate is taken here and judged on opening.
bool SerialBaudRateSupported(uint32_t rate);

// The system path of a port name: "\\.\name" on Windows; on Linux a name with
// a "/" as it is, "COMn" as /dev/ttyS(n-1), any other name as /dev/<name>.
std::string SerialDevicePath(const std::string& portName);

}  // namespace corvane::platform
