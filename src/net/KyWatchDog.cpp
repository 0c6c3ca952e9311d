#include "net/KyWatchDog.h"

#include <utility>

#include "util/Generic.h"

namespace corvane {

TKyWatchDog::TKyWatchDog(TExpired onExpired) : OnExpired(std::move(onExpired)) {
    Thread = std::make_unique<TKyThread>(
        true, [this] { CheckDeadline(); }, true);
    Thread->LowerPriority();
    Thread->SetInterval(kCheckIntervalMs);
    Thread->Resume();
}

TKyWatchDog::~TKyWatchDog() {
    Thread.reset();
}

void TKyWatchDog::Arm(uint32_t deadlineMs) {
    if (Armed.load()) return;
    DeadlineMs.store(deadlineMs);
    StartTick.store(TickCount());
    Armed.store(true);
}

void TKyWatchDog::Disarm() {
    Armed.store(false);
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

}  // namespace corvane
