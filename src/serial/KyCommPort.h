#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

namespace platform {
class TSerialDevice;  // the system's serial device (src/platform/SerialDevice.h)
struct TSerialResult;
}  // namespace platform

// Status that WaitEvents reports: the device's error flags and the byte counts
// waiting in its input and output queues.
struct TCommStatus {
    uint32_t Errors = 0;
    uint32_t InQueue = 0;
    uint32_t OutQueue = 0;
};

// One serial device with its line settings: opens and configures it, writes a
// block, reads what has arrived, waits for serial events and keeps the system
// error of the last failed step with a text naming the step. Settings change
// only while the port is closed. No call throws.
class TKyCommPort {
  public:
    // Serial event bit "a character was received" (EventMask, WaitEvents).
    static constexpr uint32_t kEventReceived = 1;
    static constexpr uint32_t kMinBufferSize = 1;
    static constexpr uint32_t kMaxBufferSize = 0x8000;

    TKyCommPort();
    ~TKyCommPort();
    TKyCommPort(const TKyCommPort&) = delete;
    TKyCommPort& operator=(const TKyCommPort&) = delete;

    // Name (cut to 255 characters), then baud 110..921600 and one that the
    // system can set (BaudRateSupported), parity 0..4 (none,
    // odd, even, mark, space), data bits 4..8, stop bits 0..2 (one, one and a
    // half, two), flow-control preset 0..4, stored in that order up to the
    // first value out of range; rtsToggle always. False while open (nothing
    // stored) or when a value was out of range.
    bool SetPortParams(const std::string& name, uint32_t baud, uint8_t parity, uint8_t dataBits,
                       uint8_t stopBits, int32_t flowControl, bool rtsToggle);
    // Event mask and I/O time-out always (unless open); both buffer sizes only
    // when each is 1..32768, which is the result.
    bool SetBuffers(uint32_t eventMask, uint32_t ioTimeout, uint32_t readSize, uint32_t writeSize);

    bool OpenPort();
    bool ClosePort();  // false when not open; ends a WaitEvents on another thread
    bool IsOpen() const;

    int InQueue();  // bytes received and waiting; 0 when closed or unknown
    bool SetDtr(bool on);
    bool SetRts(bool on);

    // Line errors (parity, framing, overrun, lost input, break) that the
    // device has reported so far: bytes read while this count grew may be
    // wrong even where a frame's own check passes. Asks the device first.
    uint32_t LineErrorCount();
    // Whether this system can run the line at baud bit/s.
    static bool BaudRateSupported(uint32_t baud);

    // Reads what has arrived, at most wanted bytes (0: up to ReadBufferSize);
    // copies at most destCapacity of them and returns the count read.
    int Read(uint8_t* dest, int destCapacity, int wanted);
    // Writes the block; the count written, 0 on failure.
    int Write(const uint8_t* data, int length);
    // Waits at most timeoutMs for one of EventMask's events; no lock, so that
    // ClosePort from another thread ends it.
    bool WaitEvents(uint32_t& eventMask, uint32_t timeoutMs, TCommStatus& status);

    // The diagnostic record of the last failed step.
    uint32_t LastErrorCode = 0;
    std::string LastErrorText;
    // The last OpenPort failed at opening the device itself (LastErrorCode
    // holds the system's error), not at setting it up.
    bool DeviceNotOpened = false;

    // Line settings (read freely; change them through the setters).
    std::string PortName = "COM1";
    uint32_t BaudRate = 9600;
    uint8_t Parity = 0;
    uint8_t DataBits = 8;
    uint8_t StopBits = 0;
    int32_t FlowControl = 0;
    bool RtsToggle = false;
    int32_t RtsControl = 1;  // 0 disable, 1 enable, 2 handshake
    int32_t DtrControl = 1;
    bool CtsFlow = false;
    bool DsrFlow = false;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    uint32_t EventMask = 0;
    uint32_t WriteBufferSize = 2048;
    uint32_t ReadBufferSize = 1024;
    uint32_t IoTimeout = 1000;

    // Opens the device at a system path; the system's device unless a test
    // puts a scripted one in its place (UseDeviceOpener, while closed).
    using TDeviceOpener = std::function<std::unique_ptr<platform::TSerialDevice>(
        const std::string& path, platform::TSerialResult& result)>;
    void UseDeviceOpener(TDeviceOpener opener);

  protected:
    TDeviceOpener OpenDevice;

    std::recursive_mutex PortLock;
    std::unique_ptr<platform::TSerialDevice> Device;  // null while closed
    std::atomic<bool> Opened{false};                  // IsOpen without a lock
    std::unique_ptr<uint8_t[]> WriteBuffer;
    std::unique_ptr<uint8_t[]> ReadBuffer;
    // WaitEvents runs outside PortLock: ClosePort wakes it and waits for it to
    // leave the device before closing the device.
    std::mutex WaitLock;
    std::condition_variable WaitLeft;
    int ActiveWaits = 0;
    std::atomic<uint32_t> LineErrors{0};

  private:
    void NoteLineErrors(uint32_t flags);
    bool Fail(uint32_t error, const char* text);
    bool RunOpenSteps();
    bool SettingsLocked();
    platform::TSerialDevice* EnterWait();
    void LeaveWait();
    void FinishTransfer(bool reading);
    int Transfer(bool reading, uint8_t* data, uint32_t length);
};

}  // namespace corvane
