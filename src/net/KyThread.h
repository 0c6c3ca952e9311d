#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {

// Worker thread that runs one callable pass after pass, with an optional pause
// between passes, until told to terminate. A pass that throws is discarded and
// the next one follows. Destruction asks the thread to end and waits for the
// current pass; the thread is never killed.
class TKyThread {
  public:
    using TExecute = std::function<void()>;

    TKyThread(bool createSuspended, TExecute onExecute, bool repeating);
    ~TKyThread();
    TKyThread(const TKyThread&) = delete;
    TKyThread& operator=(const TKyThread&) = delete;

    void SetOnExecute(TExecute onExecute);
    void SetInterval(uint32_t intervalMs);  // pause after each pass; 0 = none

    // The thread lowers its own priority one step before its next pass.
    void LowerPriority();

    void Resume();
    void Terminate();
    bool Terminated() const { return TerminateRequested.load(); }
    bool Suspended() const { return IsSuspended.load(); }
    bool Finished() const { return IsFinished.load(); }
    // Passes begun so far, so that tests can tell a sleeping thread from a polling one.
    uint64_t PassCount() const { return Passes.load(); }

  private:
    void Body();
    void RunPass();
    bool WaitUntilResumed();  // false when terminated first
    void Pause(uint32_t intervalMs);

    const bool Repeating;
    std::atomic<uint32_t> IntervalMs{0};

    std::mutex ExecuteLock;  // guards OnExecute against a concurrent SetOnExecute
    TExecute OnExecute;

    std::mutex StateLock;  // pairs with Wake for resume, pause and terminate
    std::condition_variable Wake;
    std::atomic<bool> TerminateRequested{false};
    std::atomic<bool> IsSuspended;
    std::atomic<bool> IsFinished{false};
    std::atomic<bool> LowerPriorityPending{false};
    std::atomic<uint64_t> Passes{0};

    std::thread Worker;  // last: starts once every other field is ready
};

}  // namespace corvane
