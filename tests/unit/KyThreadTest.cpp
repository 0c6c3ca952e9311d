/*
 * Tests TKyThread, which runs its OnExecute in passes on its own thread. In these tests, a true
 * first constructor argument leaves the thread suspended until Resume, and a true third argument
 * repeats passes every SetInterval milliseconds. The tests show that a throwing pass does not stop
 * the loop, and that destruction runs no pass while suspended, waits for a running pass, and cuts
 * short a long interval. EndsWithinLimit runs a destruction on a detached helper, so a destructor
 * that hangs fails the test instead of stalling it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "net/KyThread.h"
#include "support/TestHelpers.h"

namespace corvane::testing {
namespace {

// This is the wait limit for EndsWithinLimit, taken from kEventuallyMs.
constexpr auto kWaitLimit = std::chrono::milliseconds(kEventuallyMs);
// With an interval of one hour, a destructor that waited out the interval would overrun kWaitLimit
// many times over.
constexpr uint32_t kHourMs = 3600 * 1000;

// Runs work on a helper thread; true when it ended within the wait limit.
// A helper that overruns is left behind so that the test itself cannot hang.
bool EndsWithinLimit(std::function<void()> work) {
    struct State {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
    };
    // State is shared with the helper, so a helper that overruns and outlives this call still has
    // a live lock and flag to write to.
    auto state = std::make_shared<State>();
    std::thread([state, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> guard(state->Lock);
        state->Finished = true;
        state->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->Lock);
    // The predicate also covers the case where the helper finishes before the wait begins, and it
    // filters out spurious wakeups.
    return state->Done.wait_for(lock, kWaitLimit, [&] { return state->Finished; });
}

TEST(KyThreadTest, ThrowingPassIsFollowedByNextPass) {
    std::atomic<int> passes{0};
    TKyThread thread(true, nullptr, true);
    thread.SetInterval(1);
    thread.SetOnExecute([&] {
        // Only pass 0 throws; reaching three passes with Finished still false shows the exception
        // neither stopped the loop nor ended the thread.
        if (passes.fetch_add(1) == 0) throw std::runtime_error("first pass fails");
    });
    thread.Resume();
    EXPECT_TRUE(Eventually([&] { return passes.load() >= 3; }));
    EXPECT_FALSE(thread.Finished());
}

TEST(KyThreadTest, NonRepeatingThreadRunsOnce) {
    std::atomic<int> passes{0};
    TKyThread thread(
        false, [&] { passes.fetch_add(1); }, false);
    ASSERT_TRUE(Eventually([&] { return thread.Finished(); }));
    EXPECT_EQ(passes.load(), 1);
}

TEST(KyThreadTest, SuspendedThreadStartsOnResume) {
    std::atomic<int> passes{0};
    TKyThread thread(
        true, [&] { passes.fetch_add(1); }, false);
    EXPECT_TRUE(thread.Suspended());
    EXPECT_EQ(passes.load(), 0);
    thread.Resume();
    EXPECT_FALSE(thread.Suspended());
    EXPECT_TRUE(Eventually([&] { return passes.load() == 1; }));
}

TEST(KyThreadTest, DestroyingSuspendedThreadRunsNoPass) {
    auto passes = std::make_shared<std::atomic<int>>(0);
    auto thread = std::make_shared<TKyThread>(
        true, [passes] { passes->fetch_add(1); }, true);
    // The thread is destroyed without ever being resumed, so the count must stay at zero.
    EXPECT_TRUE(EndsWithinLimit([owned = std::move(thread)]() mutable { owned.reset(); }));
    EXPECT_EQ(passes->load(), 0);
}

TEST(KyThreadTest, DestructionWaitsForCurrentPass) {
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto passDone = std::make_shared<std::atomic<bool>>(false);
    auto thread = std::make_shared<TKyThread>(true, nullptr, true);
    TKyThread* self = thread.get();
    // The pass holds on until the destructor has asked the thread to end.
    thread->SetOnExecute([entered, passDone, self] {
        entered->store(true);
        // The pass holds until Terminated turns true during destruction, so passDone being true
        // after the reset shows the destructor waited for the pass to return.
        Eventually([self] { return self->Terminated(); });
        passDone->store(true);
    });
    thread->Resume();
    ASSERT_TRUE(Eventually([&] { return entered->load(); }));

    ASSERT_TRUE(EndsWithinLimit([owned = std::move(thread)]() mutable { owned.reset(); }));
    EXPECT_TRUE(passDone->load());
}

TEST(KyThreadTest, DestructionDoesNotWaitOutLongInterval) {
    auto passes = std::make_shared<std::atomic<int>>(0);
    auto thread = std::make_shared<TKyThread>(
        true, [passes] { passes->fetch_add(1); }, true);
    thread->SetInterval(kHourMs);
    thread->Resume();
    ASSERT_TRUE(Eventually([&] { return passes->load() == 1; }));

    // After the first pass the thread sits in a one-hour interval, and the destructor must end
    // that wait rather than sleep it out.
    EXPECT_TRUE(EndsWithinLimit([owned = std::move(thread)]() mutable { owned.reset(); }));
    EXPECT_EQ(passes->load(), 1);
}

TEST(KyThreadTest, OnExecuteCanBeReplacedWhileRunning) {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    TKyThread thread(
        false, [&] { first.fetch_add(1); }, true);
    thread.SetInterval(1);
    ASSERT_TRUE(Eventually([&] { return first.load() > 0; }));
    thread.SetOnExecute([&] { second.fetch_add(1); });
    ASSERT_TRUE(Eventually([&] { return second.load() > 0; }));
    // After OnExecute is cleared, the count should stay at settled, apart from one pass that may
    // already have been running.
    thread.SetOnExecute(nullptr);
    const int settled = second.load();
    thread.Terminate();
    EXPECT_TRUE(Eventually([&] { return thread.Finished(); }));
    EXPECT_LE(second.load(), settled + 1);  // at most the pass that was already under way
}

}  // namespace
}  // namespace corvane::testing
