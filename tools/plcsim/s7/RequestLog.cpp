/*
 * A bounded, mutex-guarded log of requests that lets a test thread block in WaitForCount until the
 * server's connection threads have added enough entries through Add.
 */
#include "s7/RequestLog.h"

#include <chrono>

namespace corvane::plcsim {

void TRequestLog::Add(TLoggedRequest request) {
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // At capacity the oldest entry is dropped, so the log only ever holds the newest kCapacity
        // requests.
        if (Entries.size() >= kCapacity) Entries.pop_front();
        Entries.push_back(std::move(request));
    }
    // Notifying after the lock is released means woken waiters need not block again on the mutex.
    Changed.notify_all();
}

std::vector<TLoggedRequest> TRequestLog::Requests() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return std::vector<TLoggedRequest>(Entries.begin(), Entries.end());
}

size_t TRequestLog::Count() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Entries.size();
}

void TRequestLog::Clear() {
    std::lock_guard<std::mutex> guard(Mutex);
    Entries.clear();
}

bool TRequestLog::WaitForCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(Mutex);
    // The predicate is checked first and after every wakeup, so a count already reached returns
    // true at once; Clear sends no notification.
    return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return Entries.size() >= count; });
}

}  // namespace corvane::plcsim
