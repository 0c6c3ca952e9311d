#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LineDevice.h"
#include "PseudoTerminal.h"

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

    bool Start();  // false with Error() when no pseudo-terminal could be made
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
    void Send(const uint8_t* data, size_t length) override;

    testsupport::TPseudoTerminal Terminal;
    std::unique_ptr<TLineDevice> Device;
    std::mutex DeviceLock;
    std::atomic<bool> Stopping{false};
    std::thread Worker;
};

}  // namespace corvane::plcsim
