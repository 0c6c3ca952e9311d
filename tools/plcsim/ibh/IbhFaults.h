#pragma once

#include <cstdint>
#include <mutex>

namespace corvane::plcsim {

// What goes wrong with the gateway's answer to a job, beyond what the S7
// reply faults already spoil.
enum class TIbhPacketFault {
    None,
    AcknowledgeOnly,  // the bus acknowledgement comes, the reply never does
    LengthPastEnd,    // the reply's length byte claims more bytes than are sent
    GarbageFlags,     // the reply's send and receive flags are noise
};

// The switches that only the gateway has, set by tests at run time.
// Thread-safe; counts run over all connections of the gateway.
class TIbhFaults {
  public:
    static constexpr int kUntilCleared = -1;

    // The first `count` searches of each connection find their source reference busy.
    void SetBusySearches(int count);
    int BusySearches() const;

    // The answer to handshake step `step` (1 to 3) breaks its pattern while set; 0: none.
    void SetWrongHandshakeStep(int step);
    int WrongHandshakeStep() const;

    // The next `count` jobs (kUntilCleared: all) meet this fault.
    void SetPacketFault(TIbhPacketFault fault, int count = 1);
    TIbhPacketFault TakePacketFault();

    void Clear();

  private:
    mutable std::mutex Mutex;
    int Busy = 0;
    int WrongStep = 0;
    TIbhPacketFault Packet = TIbhPacketFault::None;
    int PacketCount = 0;
};

}  // namespace corvane::plcsim
