#pragma once

#include <cstdint>
#include <string>

#include "net/TcpPorts.h"
#include "s7/PlexaBase.h"

namespace corvane {

// Driver for an MPI bus behind an IBH Link gateway. Its transport is not available in this build
// yet: the settings are kept and every connection attempt fails (1000), so a link of this kind
// stays offline instead of misbehaving.
class TPlexaIBHMPI : public TPlexaBase {
  public:
    TPlexaIBHMPI();
    ~TPlexaIBHMPI();

    void SetIbhParams(const char* host, int32_t timeoutMs, int32_t port, bool useWatchDog);

    std::string HostName;
    int32_t Port = kIbhLinkPort;
    int32_t TimeoutMs = 3000;
    bool UseWatchDog = false;
};

}  // namespace corvane
