#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace corvane::plcsim {

// One gateway packet as it crossed the wire, in either direction.
struct TIbhLoggedPacket {
    bool FromClient = false;
    std::vector<uint8_t> Bytes;  // as meant to be sent; a split send is logged whole
};

// Thread-safe record of every gateway packet, so that tests can check the
// handshake and the acknowledgements. Keeps the newest kCapacity entries.
class TIbhPacketLog {
  public:
    static constexpr size_t kCapacity = 100000;

    void Add(bool fromClient, std::vector<uint8_t> bytes);
    std::vector<TIbhLoggedPacket> Packets() const;
    size_t Count() const;
    void Clear();
    // Waits until at least count packets are recorded; false after timeoutMs.
    bool WaitForCount(size_t count, int timeoutMs) const;

  private:
    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    std::deque<TIbhLoggedPacket> Entries;
};

}  // namespace corvane::plcsim
