#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::plcsim {

// The CPU families the simulator can play (see core/CpuPersonality.h).
enum class TCpuFamily { S7300, S7200, S7400, S71200, S71500, Logo };

// How one simulated PLC presents itself on the network.
struct TSimConfig {
    std::string Host = "127.0.0.1";  // must be a 127.x.y.z address
    uint16_t Port = 0;               // 0 = ephemeral; the server reports the bound port
    int Rack = 0;
    int Slot = 2;
    TCpuFamily Cpu = TCpuFamily::S7300;
    // The largest PDU that setup communication grants (it never grants less than 240);
    // 0 = what a CPU of the family grants.
    uint16_t PduSize = 0;
    std::vector<std::pair<int, int>> DataBlocks;  // number, length in bytes
    // An IBH Link gateway on a port of its own, to the same memory (MPI and PPI).
    bool IbhGateway = false;
    uint16_t IbhPort = 0;  // 0 = ephemeral; the server reports the bound port
    // S7-1200/1500 only: PUT/GET access permitted in the CPU's protection settings,
    // and the data blocks with optimised access (which PUT/GET cannot reach).
    bool PutGetAccess = true;
    std::vector<int> OptimizedDbs;
    bool StartInStop = false;  // the CPU starts in STOP instead of RUN
};

}  // namespace corvane::plcsim
