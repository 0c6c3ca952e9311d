#include "net/KyWatchDog.h"

#include <chrono>
#include <utility>

#include "util/Generic.h"

namespace corvane {

TKyWatchDog::TKyWatchDog(TExpired onExpired) : OnExpired(std::move(onExpired)) {
    Thread = std::make_unique<TKyThread>(
        true, [this] { WatchPass(); }, true);
    Thread->LowerPriority();
    Thread->Resume();
}

TKyWatchDog::~TKyWatchDog() {
    Thread->Terminate();
    {
        std::lock_guard<std::mutex> guard(SleepLock);
        Stopping = true;
    }
    WakeUp.notify_all();
    Thread.reset();
}

void TKyWatchDog::Arm(uint32_t deadlineMs) {
    if (Armed.load()) return;
    const uint32_t now = TickCount();
    DeadlineMs.store(deadlineMs);
    StartTick.store(now);
    Armed.store(true);
    // Under the lock the thread either has not planned its sleep yet (and will
    // see Armed) or sleeps with a plan that is checked here.
    std::lock_guard<std::mutex> guard(SleepLock);
    WakeIfLaterThan(now + deadlineMs);
}

void TKyWatchDog::Disarm() {
    // No wake-up: the thread passes over the deadline it sleeps towards.
    Armed.store(false);
}

void TKyWatchDog::WakeIfLaterThan(uint32_t tick) {
    if (!Sleeping) return;
    // Both ticks lie ahead of now, so the wrapped difference orders them.
    const uint32_t now = TickCount();
    if (SleepsForever || TicksElapsed(now, WakeTick) > TicksElapsed(now, tick)) {
        WakeRequested = true;
        WakeUp.notify_all();
    }
}

void TKyWatchDog::CheckDeadline() {
    if (!Armed.load()) return;
    const uint32_t elapsed = TicksElapsed(StartTick.load(), TickCount());
    if (elapsed < DeadlineMs.load()) return;
    // Only the caller that clears the flag runs the handler, so one expiry calls it once.
    bool expected = true;
    if (!Armed.compare_exchange_strong(expected, false)) return;
    if (OnExpired) OnExpired();
}

uint32_t TKyWatchDog::TimeToDeadline() const {
    if (!Armed.load()) return kNoWake;
    const uint32_t elapsed = TicksElapsed(StartTick.load(), TickCount());
    const uint32_t deadline = DeadlineMs.load();
    return elapsed >= deadline ? 0 : deadline - elapsed;
}

void TKyWatchDog::WatchPass() {
    CheckDeadline();
    std::unique_lock<std::mutex> lock(SleepLock);
    const uint32_t waitMs = TimeToDeadline();
    if (waitMs == 0 || Stopping) return;
    Sleeping = true;
    SleepsForever = waitMs == kNoWake;
    WakeTick = TickCount() + waitMs;
    const auto woken = [this] { return WakeRequested || Stopping; };
    if (SleepsForever) {
        WakeUp.wait(lock, woken);
    } else {
        WakeUp.wait_for(lock, std::chrono::milliseconds(waitMs), woken);
    }
    Sleeping = false;
    WakeRequested = false;
}

}  // namespace corvane
