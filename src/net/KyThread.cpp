/*
 * Runs OnExecute on a worker thread that starts in the constructor and waits there while
 * suspended. It runs once, or in repeating mode with IntervalMs pauses. Resume, Terminate and the
 * pauses share StateLock and Wake. The destructor terminates, resumes and joins, so a thread that
 * was never resumed ends without a pass.
 */
#include "net/KyThread.h"

#include <chrono>
#include <utility>

#include "platform/ThreadPriority.h"

namespace corvane {

TKyThread::TKyThread(bool createSuspended, TExecute onExecute, bool repeating)
    : Repeating(repeating),
      OnExecute(std::move(onExecute)),
      IsSuspended(createSuspended),
      Worker([this] { Body(); }) {}

TKyThread::~TKyThread() {
    Terminate();
    Resume();
    if (Worker.joinable()) Worker.join();
}

void TKyThread::SetOnExecute(TExecute onExecute) {
    std::lock_guard<std::mutex> guard(ExecuteLock);
    OnExecute = std::move(onExecute);
}

void TKyThread::SetInterval(uint32_t intervalMs) {
    IntervalMs.store(intervalMs);
}

void TKyThread::LowerPriority() {
    LowerPriorityPending.store(true);
}

void TKyThread::Resume() {
    {
        std::lock_guard<std::mutex> guard(StateLock);
        IsSuspended.store(false);
    }
    Wake.notify_all();
}

void TKyThread::Terminate() {
    {
        std::lock_guard<std::mutex> guard(StateLock);
        TerminateRequested.store(true);
    }
    Wake.notify_all();
}

void TKyThread::Body() {
    if (WaitUntilResumed()) {
        while (!Terminated()) {
            // LowerPriority only flags the request; the change is made here because it applies to
            // the calling thread, which is the worker.
            if (LowerPriorityPending.exchange(false)) platform::LowerCurrentThreadPriority();
            RunPass();
            if (!Repeating) break;
            const uint32_t interval = IntervalMs.load();
            // An interval of 0 runs passes back to back; a Terminate ends the pause early.
            if (interval > 0) Pause(interval);
        }
    }
    // Also set when the thread was terminated before its first pass.
    IsFinished.store(true);
}

void TKyThread::RunPass() {
    Passes.fetch_add(1);
    TExecute execute;
    {
        // A copy, so that SetOnExecute never waits for a running pass.
        std::lock_guard<std::mutex> guard(ExecuteLock);
        execute = OnExecute;
    }
    if (!execute) return;
    try {
        execute();
    } catch (...) {
        // A failed pass must not end the thread; the next pass tries again.
    }
}

bool TKyThread::WaitUntilResumed() {
    std::unique_lock<std::mutex> lock(StateLock);
    Wake.wait(lock, [this] { return !IsSuspended.load() || TerminateRequested.load(); });
    return !TerminateRequested.load();
}

void TKyThread::Pause(uint32_t intervalMs) {
    std::unique_lock<std::mutex> lock(StateLock);
    // Only Terminate ends the pause early; a notify from Resume finds the predicate false and the
    // wait goes on.
    Wake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                  [this] { return TerminateRequested.load(); });
}

}  // namespace corvane
