#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace corvane::plcsim {

// One variable item of a read or write request, as it came off the wire.
struct TLoggedItem {
    uint8_t Area = 0;
    uint16_t DbNumber = 0;
    uint32_t Start = 0;  // the 24-bit address: a bit address, or an element number for timers
                         // and counters
    uint8_t TransportSize = 0;
    uint16_t Length = 0;     // element count of the item
    uint16_t DataBytes = 0;  // value bytes carried by a write item; 0 for reads
};

// One S7 PDU received from a client.
struct TLoggedRequest {
    uint8_t PduType = 0;   // 1 job, 7 userdata
    uint8_t Function = 0;  // 0xF0 setup, 0x04 read, 0x05 write, 0x00 userdata
    uint8_t Group = 0;     // userdata function group (3 block, 7 time)
    uint8_t Subfunction = 0;
    uint16_t PduReference = 0;
    std::vector<TLoggedItem> Items;
};

// Thread-safe record of every request, so that tests can see how a client
// merges, splits and orders its requests. Keeps the newest kCapacity entries.
class TRequestLog {
  public:
    static constexpr size_t kCapacity = 100000;

    void Add(TLoggedRequest request);
    std::vector<TLoggedRequest> Requests() const;
    size_t Count() const;
    void Clear();
    // Waits until at least count requests are recorded; false after timeoutMs.
    bool WaitForCount(size_t count, int timeoutMs) const;

  private:
    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    std::deque<TLoggedRequest> Entries;
};

}  // namespace corvane::plcsim
