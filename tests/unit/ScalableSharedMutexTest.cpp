// TScalableSharedMutex: readers share, writers exclude readers and each other,
// and a writer gets in while readers keep coming. Every wait is bounded; meant
// to run under ThreadSanitizer too, which also reports a writer that was let
// in beside a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "util/ScalableSharedMutex.h"

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);

// Spins (yielding) until done() holds or kPatience has passed.
template <typename TDone>
bool AwaitUntil(const TDone& done) {
    const auto deadline = TClock::now() + kPatience;
    while (!done()) {
        if (TClock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void JoinAll(std::vector<std::thread>& threads) {
    for (auto& thread : threads) thread.join();
}

// Half the readers hold it through std::shared_lock, half through TSharedHold.
TEST(ScalableSharedMutexTest, ReadersHoldItTogether) {
    // More threads than reader slots, so some share a slot.
    constexpr int kReaders = 20;
    TScalableSharedMutex lock;
    std::atomic<int> inside{0};
    std::atomic<int> sawAll{0};
    auto holdTogether = [&] {
        ++inside;
        if (AwaitUntil([&] { return inside.load() == kReaders; })) ++sawAll;
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&, i] {
            if (i % 2 == 0) {
                std::shared_lock<TScalableSharedMutex> shared(lock);
                holdTogether();
            } else {
                const TScalableSharedMutex::TSharedHold shared(lock);
                holdTogether();
            }
        });
    }
    JoinAll(readers);
    EXPECT_EQ(kReaders, sawAll.load()) << "a reader waited for another reader";
    std::unique_lock<TScalableSharedMutex> exclusive(lock);  // every hold was given back
}

// Writers keep two plain counters equal; readers check them. A writer beside
// another writer or a reader shows as unequal counters, a count of writers
// above one, or a data race under ThreadSanitizer.
TEST(ScalableSharedMutexTest, WritersExcludeReadersAndEachOther) {
    constexpr int kWriters = 3;
    constexpr int kReaders = 3;
    constexpr int kRounds = 3000;
    TScalableSharedMutex lock;
    long first = 0;
    long second = 0;
    std::atomic<int> writersIn{0};
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::unique_lock<TScalableSharedMutex> exclusive(lock);
                if (++writersIn != 1) ++faults;
                ++first;
                std::this_thread::yield();
                ++second;
                --writersIn;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                if (round % 2 == 0) {
                    std::shared_lock<TScalableSharedMutex> shared(lock);
                    if (writersIn.load() != 0 || first != second) ++faults;
                } else {
                    const TScalableSharedMutex::TSharedHold shared(lock);
                    if (writersIn.load() != 0 || first != second) ++faults;
                }
            }
        });
    }
    JoinAll(threads);
    EXPECT_EQ(0, faults.load());
    EXPECT_EQ(kWriters * kRounds, first);
    EXPECT_EQ(first, second);
}

// Two readers pass the lock between them so that one of them always holds it:
// each takes it before the other lets go. A lock that lets readers in past a
// waiting writer never frees the writer; this one makes the next reader wait,
// the holder gives up waiting for it after a while, and the writer gets in.
TEST(ScalableSharedMutexTest, WriterGetsInWhileReadersKeepComing) {
    constexpr auto kHandOverPatience = std::chrono::milliseconds(20);
    TScalableSharedMutex lock;
    std::atomic<bool> writerDone{false};
    std::atomic<bool> giveUp{false};
    std::atomic<long> holdsTaken{0};
    auto relay = [&] {
        while (!writerDone && !giveUp) {
            std::shared_lock<TScalableSharedMutex> shared(lock);
            const long mine = ++holdsTaken;
            const auto handOver = TClock::now() + kHandOverPatience;
            while (holdsTaken.load() == mine && TClock::now() < handOver) std::this_thread::yield();
        }
    };
    std::vector<std::thread> readers;
    readers.emplace_back(relay);
    ASSERT_TRUE(AwaitUntil([&] { return holdsTaken.load() > 0; }));
    readers.emplace_back(relay);
    ASSERT_TRUE(AwaitUntil([&] { return holdsTaken.load() > 10; }));

    std::thread writer([&] {
        std::unique_lock<TScalableSharedMutex> exclusive(lock);
        writerDone = true;
    });
    const bool gotIn = AwaitUntil([&] { return writerDone.load(); });
    giveUp = true;  // frees a writer that is still kept out, so that the test ends
    writer.join();
    JoinAll(readers);
    EXPECT_TRUE(gotIn) << "the writer was kept out by readers that kept coming";
}

}  // namespace
}  // namespace corvane::testing
