#include "util/ScalableSharedMutex.h"

namespace corvane {

uint32_t TScalableSharedMutex::NextSlot() {
    static std::atomic<uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) % kReaderSlots;
}

void TScalableSharedMutex::lock() {
    WriterTurn.lock();
    WriterIn.store(true);
    std::unique_lock<std::mutex> gate(GateLock);
    GateChanged.wait(gate, [this] { return ReadersDrained(); });
}

void TScalableSharedMutex::unlock() {
    {
        std::lock_guard<std::mutex> gate(GateLock);
        WriterIn.store(false);
    }
    GateChanged.notify_all();
    WriterTurn.unlock();
}

// A reader that met an announced writer: withdraw the hold (the writer may be
// waiting for exactly this one), wait until no writer is in, and try again.
void TScalableSharedMutex::StepBackForWriter(std::atomic<uint32_t>& holds) {
    do {
        holds.fetch_sub(1);
        {
            std::unique_lock<std::mutex> gate(GateLock);
            GateChanged.notify_all();
            GateChanged.wait(gate, [this] { return !WriterIn.load(); });
        }
        holds.fetch_add(1);
    } while (WriterIn.load());
}

bool TScalableSharedMutex::ReadersDrained() const {
    for (const TReaderSlot& slot : Slots) {
        if (slot.Holds.load() != 0) return false;
    }
    return true;
}

// A hold ended while a writer is announced: it may be the last one the writer
// waits for. Taking GateLock orders this wake-up after the writer's check.
void TScalableSharedMutex::WakeWaiters() {
    std::lock_guard<std::mutex> gate(GateLock);
    GateChanged.notify_all();
}

}  // namespace corvane
