/*
 * Coordinates connection attempts with waiting requests under one lock and condition variable.
 * Begin numbers an attempt and sets its deadline, End records which attempt ended and how, and
 * Await gives a request a share tied to the attempt it met. Releasing shares lets the next Begin
 * proceed.
 */
#include "link/ConnectAttempt.h"

namespace corvane {

TConnectAttempt::TShare::~TShare() {
    if (Owner != nullptr) Owner->Release();
}

TConnectAttempt::TOutcome TConnectAttempt::TShare::Outcome() const {
    return Owner == nullptr ? TOutcome::None : Owner->OutcomeOf(Awaited);
}

void TConnectAttempt::Begin(uint32_t budgetMs) {
    const std::chrono::milliseconds budget(budgetMs);
    std::unique_lock<std::mutex> lock(StateLock);
    // After budgetMs it goes on even with shares held, so a stuck request delays the next attempt
    // by that much at most.
    Changed.wait_for(lock, budget, [this] { return Shares == 0; });
    ++Begun;
    UnderWay = true;
    EndsBy = TClock::now() + budget;
}

void TConnectAttempt::End(bool connected) {
    std::lock_guard<std::mutex> guard(StateLock);
    UnderWay = false;
    Ended = Begun;
    LastConnected = connected;
    Changed.notify_all();
}

// The share is taken before the wait, so that the next attempt cannot begin
// between the end of this one and the request's turn at the driver.
TConnectAttempt::TShare TConnectAttempt::Await() {
    std::unique_lock<std::mutex> lock(StateLock);
    if (!UnderWay) return TShare(nullptr, 0);
    const uint64_t awaited = Begun;
    ++Shares;
    Changed.wait_until(lock, EndsBy, [this, awaited] { return Ended >= awaited; });
    return TShare(this, awaited);
}

void TConnectAttempt::Release() {
    std::lock_guard<std::mutex> guard(StateLock);
    if (--Shares == 0) Changed.notify_all();
}

int32_t TConnectAttempt::SharesHeld() const {
    std::lock_guard<std::mutex> guard(StateLock);
    return Shares;
}

TConnectAttempt::TOutcome TConnectAttempt::OutcomeOf(uint64_t awaited) const {
    std::lock_guard<std::mutex> guard(StateLock);
    // A share that awaited attempt 3 gets Unknown once attempt 4 has ended, because Ended is then
    // 4.
    if (Ended != awaited) return TOutcome::Unknown;
    return LastConnected ? TOutcome::Connected : TOutcome::Failed;
}

}  // namespace corvane
