// TSnap7Plc: snap7's S7 server inside the harness process, the PLC that both
// clients talk to. Built from the sources of the npm package node-snap7 by
// scripts/bench.sh; nothing of snap7 is kept in this repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::bench {

// Data blocks 1..kPlcDbCount; DB1 is large enough for 1,000 words ten words apart.
constexpr int kPlcDbCount = 50;
constexpr int kPlcBigDbBytes = 20480;
constexpr int kPlcDbBytes = 512;

class TSnap7Plc {
  public:
    TSnap7Plc();
    ~TSnap7Plc();
    TSnap7Plc(const TSnap7Plc&) = delete;
    TSnap7Plc& operator=(const TSnap7Plc&) = delete;

    // Listens on a free loopback port; false with the reason in error.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return FPort; }
    std::string Address() const;  // "127.0.0.1:port", for SetConnParamTCP

    // Data segments that reached the server's side of its connections so far.
    // Clients that send each request in one write (both do) make one segment
    // per request on the loopback interface, so the difference over a phase in
    // which one client works counts that client's requests.
    uint64_t SegmentsReceived() const;

  private:
    uintptr_t Server = 0;
    uint16_t FPort = 0;
    std::vector<std::vector<uint8_t>> Blocks;
};

}  // namespace corvane::bench
