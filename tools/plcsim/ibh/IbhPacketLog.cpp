/*
 * Records packets in a bounded deque under one mutex and wakes waiters through a condition
 * variable on each Add. This lets tests block until a given number of packets has passed.
 */
#include "ibh/IbhPacketLog.h"

#include <chrono>

namespace corvane::plcsim {

void TIbhPacketLog::Add(bool fromClient, std::vector<uint8_t> bytes) {
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // At capacity the oldest entry goes, so Count never exceeds kCapacity and a wait for more
        // always times out.
        if (Entries.size() >= kCapacity) Entries.pop_front();
        Entries.push_back({fromClient, std::move(bytes)});
    }
    // Notifies after the lock is released, so a woken waiter can take it at once.
    Changed.notify_all();
}

std::vector<TIbhLoggedPacket> TIbhPacketLog::Packets() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return std::vector<TIbhLoggedPacket>(Entries.begin(), Entries.end());
}

size_t TIbhPacketLog::Count() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Entries.size();
}

void TIbhPacketLog::Clear() {
    std::lock_guard<std::mutex> guard(Mutex);
    Entries.clear();
}

bool TIbhPacketLog::WaitForCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(Mutex);
    // The predicate guards against spurious wakeups and returns at once if the count is already
    // reached.
    return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return Entries.size() >= count; });
}

}  // namespace corvane::plcsim
