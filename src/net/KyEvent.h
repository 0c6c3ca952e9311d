#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane {

// An auto-reset event for worker threads that sleep until they have work: Set
// wakes the waiter, or the next wait when nobody waits, and every wait clears
// it again. A Set is never lost, so a thread may check for work, then wait.
class TKyEvent {
  public:
    static constexpr uint32_t kForever = UINT32_MAX;

    TKyEvent() = default;
    TKyEvent(const TKyEvent&) = delete;
    TKyEvent& operator=(const TKyEvent&) = delete;

    void Set();
    // Blocks until the event is set or timeoutMs has passed (kForever: no
    // limit); true when it was set. Either way the event is clear afterwards.
    bool Wait(uint32_t timeoutMs = kForever);

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool Signaled = false;
};

}  // namespace corvane
