#include "net/PlexaIBHMPI.h"

#include "corvane.h"
#include "s7/UnavailableTransport.h"

namespace corvane {

TPlexaIBHMPI::TPlexaIBHMPI() {
    LinkKind = CV_LINK_IBH_MPI;
    SendPduOffset = 15;
    RecvPduOffset = 15;
    UseUnavailableTransport(*this);
}

TPlexaIBHMPI::~TPlexaIBHMPI() {
    AbortRequested = true;
    Disconnect(false);
}

void TPlexaIBHMPI::SetIbhParams(const char* host, int32_t timeoutMs, int32_t port,
                                bool useWatchDog) {
    HostName = KeptText(host, 255);
    TimeoutMs = timeoutMs;
    Port = port;
    UseWatchDog = useWatchDog;
}

}  // namespace corvane
