#include "net/PlexaIBHPPI.h"

#include "corvane.h"
#include "s7/UnavailableTransport.h"

namespace corvane {

TPlexaIBHPPI::TPlexaIBHPPI() {
    LinkKind = CV_LINK_IBH_PPI;
    SendPduOffset = 13;
    RecvPduOffset = 14;
    UseUnavailableTransport(*this);
}

TPlexaIBHPPI::~TPlexaIBHPPI() {
    AbortRequested = true;
    Disconnect(false);
}

void TPlexaIBHPPI::SetIbhParams(const char* host, int32_t timeoutMs, int32_t port,
                                bool useWatchDog) {
    HostName = KeptText(host, 255);
    TimeoutMs = timeoutMs;
    Port = port;
    UseWatchDog = useWatchDog;
}

}  // namespace corvane
