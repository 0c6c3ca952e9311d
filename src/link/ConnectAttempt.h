#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane {

// The link's own connection attempt as the application threads see it. A
// direct request that comes while one is under way waits for it and takes its
// outcome, instead of queueing behind it for the driver and then making an
// attempt of its own: so it still ends within its (Retries + 1) x TimeoutMs.
// The exchange thread begins and concludes the attempts; requests await them.
class TConnectAttempt {
  public:
    enum class TOutcome {
        None,       // no attempt was under way when the request came
        Unknown,    // the awaited attempt had not ended when asked (or a later one had)
        Connected,  // it made the connection
        Failed      // it ended without one
    };

    // A request's share in the attempt it met. While a share is held the next
    // attempt does not begin (for at most that attempt's budget), so that a
    // request that waited for the last attempt gets the driver before the next.
    class TShare {
      public:
        ~TShare();
        TShare(const TShare&) = delete;
        TShare& operator=(const TShare&) = delete;
        // What became of the awaited attempt, asked now.
        TOutcome Outcome() const;

      private:
        friend class TConnectAttempt;
        TShare(TConnectAttempt* owner, uint64_t awaited) : Owner(owner), Awaited(awaited) {}
        TConnectAttempt* const Owner;  // null: none was under way
        const uint64_t Awaited;
    };

    TConnectAttempt() = default;
    TConnectAttempt(const TConnectAttempt&) = delete;
    TConnectAttempt& operator=(const TConnectAttempt&) = delete;

    // Exchange thread: an attempt that ends within budgetMs begins, once the
    // shares of the previous one are let go (waits at most budgetMs for them).
    void Begin(uint32_t budgetMs);
    // Runs connect (true: connected) as the attempt's last step and records its
    // outcome; an attempt that throws counts as failed.
    template <typename TConnect>
    bool Conclude(const TConnect& connect);

    // Application threads: waits until the attempt under way, if any, has
    // ended, at most until its budget has passed.
    TShare Await();
    // Shares held now: requests waiting for an attempt or about to take its
    // outcome (tests watch it).
    int32_t SharesHeld() const;

  private:
    using TClock = std::chrono::steady_clock;

    void End(bool connected);
    void Release();
    TOutcome OutcomeOf(uint64_t awaited) const;

    mutable std::mutex StateLock;
    std::condition_variable Changed;
    uint64_t Begun = 0;  // attempts begun: the number of the latest
    uint64_t Ended = 0;  // the number of the latest that ended
    bool UnderWay = false;
    bool LastConnected = false;  // the outcome of attempt Ended
    int32_t Shares = 0;          // held by requests
    TClock::time_point EndsBy;   // the budget of the attempt under way
};

template <typename TConnect>
bool TConnectAttempt::Conclude(const TConnect& connect) {
    bool connected = false;
    try {
        connected = connect();
    } catch (...) {
        End(false);  // no request waits for an outcome that never comes
        throw;
    }
    End(connected);
    return connected;
}

}  // namespace corvane
