#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeer.h"
#include "PseudoTerminal.h"

namespace corvane::testing {

// The CPU's end of a PPI line for the driver tests: a pseudo-terminal whose
// slave end the driver opens. A thread splits what the driver writes into
// its frames (variable frames 68 LE LE 68 …, polls 10 … 16) and answers each
// with the bytes the test's script returns for it (none: silence). Every
// wait is bounded; the destructor stops the thread.
class TPpiLinePeer {
  public:
    // The answer to the index-th frame of the driver.
    using TScript = std::function<TBytes(const TBytes& frame, size_t index)>;
    static constexpr uint32_t kWaitMs = 2000;

    explicit TPpiLinePeer(TScript script);
    ~TPpiLinePeer();
    TPpiLinePeer(const TPpiLinePeer&) = delete;
    TPpiLinePeer& operator=(const TPpiLinePeer&) = delete;

    bool Start();  // false when no pseudo-terminal could be made
    const std::string& Path() const { return Terminal.SlavePath(); }
    std::vector<TBytes> Frames() const;
    bool WaitForFrames(size_t count, uint32_t timeoutMs = kWaitMs) const;

  private:
    void Run();
    void Split();
    void Record(TBytes frame);

    testsupport::TPseudoTerminal Terminal;
    TScript Script;
    TBytes Pending;
    mutable std::mutex Lock;
    mutable std::condition_variable Grew;
    std::vector<TBytes> Seen;
    std::atomic<bool> Stopping{false};
    std::thread Worker;
};

// S7 PDUs and PPI frames as the CPU sends them.
TBytes PpiResponse(const TBytes& pdu, uint8_t dest = 0, uint8_t source = 2);
// The PDU reference of the driver's request frame (PDU from byte 7).
uint16_t PpiRequestReference(const TBytes& frame);
bool IsPpiPoll(const TBytes& frame);

}  // namespace corvane::testing
