#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace corvane {

// A reader/writer lock for data that many threads read at once and that
// changes rarely (the link registry, a link's item index).
//
// Readers do not write to a shared cache line: each thread counts its shared
// holds in one of kReaderSlots counters, each on a line of its own, so two
// threads reading at once do not slow each other down. A writer announces
// itself and waits until every counter has drained; a reader that arrives
// while a writer is announced steps back and waits for it (writer preference),
// so readers that keep coming cannot keep a writer out. Writers take turns.
//
// Not recursive: a thread that holds the lock shared must not take it shared
// again, since an announced writer would hold the second request back.
// Meets the Lockable and SharedLockable requirements, so std::unique_lock and
// std::shared_lock work with it.
class TScalableSharedMutex {
  public:
    TScalableSharedMutex() = default;
    TScalableSharedMutex(const TScalableSharedMutex&) = delete;
    TScalableSharedMutex& operator=(const TScalableSharedMutex&) = delete;

    void lock();
    void unlock();

    void lock_shared() { EnterShared(); }
    void unlock_shared() { LeaveShared(Slots[ThisThreadSlot()].Holds); }

    // A shared hold for the hot paths: it finds its thread's counter once,
    // where lock_shared and unlock_shared look it up each.
    class TSharedHold {
      public:
        explicit TSharedHold(TScalableSharedMutex& lock) : Lock(lock), Holds(lock.EnterShared()) {}
        ~TSharedHold() { Lock.LeaveShared(Holds); }
        TSharedHold(const TSharedHold&) = delete;
        TSharedHold& operator=(const TSharedHold&) = delete;

      private:
        TScalableSharedMutex& Lock;
        std::atomic<uint32_t>& Holds;
    };

  private:
    static constexpr size_t kReaderSlots = 16;
    static constexpr size_t kLineSize = 64;

    struct alignas(kLineSize) TReaderSlot {
        std::atomic<uint32_t> Holds{0};
    };

    // Each thread keeps one slot for its life; threads get slots in turn.
    static size_t ThisThreadSlot() {
        if (ThreadSlot == kNoSlot) ThreadSlot = NextSlot();
        return ThreadSlot;
    }
    static uint32_t NextSlot();
    static constexpr uint32_t kNoSlot = UINT32_MAX;
    static inline thread_local uint32_t ThreadSlot = kNoSlot;

    std::atomic<uint32_t>& EnterShared() {
        std::atomic<uint32_t>& holds = Slots[ThisThreadSlot()].Holds;
        holds.fetch_add(1);
        // Paired with the writer's announcement: either it sees this hold or
        // this load sees the writer.
        if (WriterIn.load()) StepBackForWriter(holds);
        return holds;
    }

    void LeaveShared(std::atomic<uint32_t>& holds) {
        holds.fetch_sub(1);
        if (WriterIn.load()) WakeWaiters();
    }

    void StepBackForWriter(std::atomic<uint32_t>& holds);
    bool ReadersDrained() const;
    void WakeWaiters();

    TReaderSlot Slots[kReaderSlots];
    alignas(kLineSize) std::atomic<bool> WriterIn{false};
    std::mutex WriterTurn;  // held by the writer from lock() to unlock()
    std::mutex GateLock;    // guards the waits below
    std::condition_variable GateChanged;
};

}  // namespace corvane
