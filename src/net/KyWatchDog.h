#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "net/KyThread.h"

namespace corvane {

// Watches one deadline at a time on its own low-priority thread and calls
// OnExpired (on that thread) once when the deadline passes while armed.
class TKyWatchDog {
  public:
    using TExpired = std::function<void()>;

    static constexpr uint32_t kCheckIntervalMs = 1;

    explicit TKyWatchDog(TExpired onExpired);
    ~TKyWatchDog();
    TKyWatchDog(const TKyWatchDog&) = delete;
    TKyWatchDog& operator=(const TKyWatchDog&) = delete;

    // Starts watching deadlineMs from now; an armed watchdog keeps its earlier deadline.
    void Arm(uint32_t deadlineMs);
    void Disarm();
    bool IsArmed() const { return Armed.load(); }

    // One check: disarms and calls OnExpired when the armed deadline has passed.
    // Runs every millisecond on the watchdog's thread; public for deterministic tests.
    void CheckDeadline();

  private:
    std::unique_ptr<TKyThread> Thread;
    // Arm writes Armed last and expiry clears it first, so a reader that sees
    // it set also sees the deadline that belongs to it.
    std::atomic<bool> Armed{false};
    std::atomic<uint32_t> DeadlineMs{0};
    std::atomic<uint32_t> StartTick{0};
    const TExpired OnExpired;
};

}  // namespace corvane
