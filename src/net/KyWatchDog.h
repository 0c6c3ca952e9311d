#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "net/KyThread.h"

namespace corvane {

// Watches one deadline at a time on its own low-priority thread and calls
// OnExpired (on that thread) once when the deadline passes while armed.
//
// The thread sleeps until the armed deadline, or without limit while nothing
// is armed; it does not poll. Arm wakes it only when the new deadline comes
// before the one it sleeps towards, so arming and disarming around every
// socket call costs no thread switch. A disarmed deadline that it wakes for
// is simply passed over.
class TKyWatchDog {
  public:
    using TExpired = std::function<void()>;

    explicit TKyWatchDog(TExpired onExpired);
    ~TKyWatchDog();
    TKyWatchDog(const TKyWatchDog&) = delete;
    TKyWatchDog& operator=(const TKyWatchDog&) = delete;

    // Starts watching deadlineMs from now; an armed watchdog keeps its earlier deadline.
    void Arm(uint32_t deadlineMs);
    void Disarm();
    bool IsArmed() const { return Armed.load(); }

    // One check: disarms and calls OnExpired when the armed deadline has passed.
    // The watchdog's thread runs it whenever it wakes; public for deterministic tests.
    void CheckDeadline();

    // Passes of the watchdog's thread so far (each is one wake-up).
    uint64_t PassCount() const { return Thread->PassCount(); }

  private:
    void WatchPass();
    // Milliseconds until the armed deadline (0 when due); kNoWake when disarmed.
    uint32_t TimeToDeadline() const;
    // Wakes the thread when it sleeps past tick (or without limit); caller holds SleepLock.
    void WakeIfLaterThan(uint32_t tick);

    static constexpr uint32_t kNoWake = UINT32_MAX;

    // Arm writes Armed last and expiry clears it first, so a reader that sees
    // it set also sees the deadline that belongs to it.
    std::atomic<bool> Armed{false};
    std::atomic<uint32_t> DeadlineMs{0};
    std::atomic<uint32_t> StartTick{0};
    const TExpired OnExpired;

    // The thread's sleep: whether it sleeps, until when, and why it should wake.
    std::mutex SleepLock;
    std::condition_variable WakeUp;
    bool Sleeping = false;
    bool SleepsForever = false;
    uint32_t WakeTick = 0;
    bool WakeRequested = false;
    bool Stopping = false;

    std::unique_ptr<TKyThread> Thread;  // last: its passes use every field above
};

}  // namespace corvane
