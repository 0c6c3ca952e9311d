/*
 * Implements the auto-reset event with a flag under a mutex: Set raises it and wakes waiters,
 * while Wait blocks on it and clears it before returning.
 */
#include "net/KyEvent.h"

#include <chrono>

namespace corvane {

void TKyEvent::Set() {
    std::lock_guard<std::mutex> guard(Lock);
    Signaled = true;
    Changed.notify_all();
}

bool TKyEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(Lock);
    const auto signaled = [this] { return Signaled; };
    if (timeoutMs == kForever) {
        Changed.wait(lock, signaled);
    } else {
        Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signaled);
    }
    const bool wasSet = Signaled;
    Signaled = false;
    return wasSet;
}

}  // namespace corvane
