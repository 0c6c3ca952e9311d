#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PseudoTerminal.h"
#include "line/LineDevice.h"

namespace corvane::plcsim {

// Runs one simulated line device on a pseudo-terminal: a thread hands the
// bytes that the library writes to the device and the device's answers back.
// The library opens DevicePath() as its serial port.
class TLineHost : private TLineSender {
  public:
    explicit TLineHost(std::unique_ptr<TLineDevice> device);
    ~TLineHost();
    TLineHost(const TLineHost&) = delete;
    TLineHost& operator=(const TLineHost&) = delete;

    // Paces the line like a real one of `baud` with `bitsPerByte` bits a
    // character (start, data, parity, stop: 11 for 8E1 and 8O1): bytes reach
    // the device, and its answers the library, only when that line would have
    // carried them. Before Start; 0 (the default) passes bytes at once.
    void SetLineSpeed(int baud, int bitsPerByte);

    // Bytes the line has carried both ways since Start.
    uint64_t CarriedBytes() const { return Carried; }

    bool Start();  // false with Error() when no pseudo-terminal could be made
    // Before Start: the library closing the port counts as a line reset (a real
    // port drops DTR on close): the device forgets its state, a modem its call
    // and any dial in progress.
    void ResetWhenClosed() { NoticeClose = true; }
    void Stop();
    const std::string& DevicePath() const { return Terminal.SlavePath(); }
    const std::string& Error() const { return Terminal.Error(); }

    // Runs fn with the device while the host's thread is kept out, so a test
    // can flip a fault switch or read the device's counters safely.
    template <typename Fn>
    void WithDevice(Fn&& fn) {
        std::lock_guard<std::mutex> hold(DeviceLock);
        fn(*Device);
    }

  private:
    void Run();
    void WhileClosed();
    void Send(const uint8_t* data, size_t length) override;
    // Waits until a line busy until `busyUntil` has carried `length` more bytes.
    void CarryBytes(size_t length, std::chrono::steady_clock::time_point& busyUntil);

    testsupport::TPseudoTerminal Terminal;
    std::unique_ptr<TLineDevice> Device;
    std::mutex DeviceLock;
    std::atomic<bool> Stopping{false};
    bool NoticeClose = false;
    bool LineOpen = false;  // the host thread's: the library had the port open
    std::atomic<uint64_t> Carried{0};
    std::chrono::nanoseconds ByteTime{0};  // 0: no pacing
    std::chrono::steady_clock::time_point ToDeviceBusy;
    std::chrono::steady_clock::time_point ToLibraryBusy;
    std::thread Worker;
};

}  // namespace corvane::plcsim
