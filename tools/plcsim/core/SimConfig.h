#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::plcsim {

enum class TCpuFamily { S7300, S7200 };

// How one simulated PLC presents itself on the network.
struct TSimConfig {
    std::string Host = "127.0.0.1";  // must be a 127.x.y.z address
    uint16_t Port = 0;               // 0 = ephemeral; the server reports the bound port
    int Rack = 0;
    int Slot = 2;
    TCpuFamily Cpu = TCpuFamily::S7300;
    // The largest PDU that setup communication grants; it never grants less than 240.
    uint16_t PduSize = 240;
    std::vector<std::pair<int, int>> DataBlocks;  // number, length in bytes
    // An IBH Link gateway on a port of its own, to the same memory (MPI and PPI).
    bool IbhGateway = false;
    uint16_t IbhPort = 0;  // 0 = ephemeral; the server reports the bound port
};

}  // namespace corvane::plcsim
