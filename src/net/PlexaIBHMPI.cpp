#include "net/PlexaIBHMPI.h"

#include "link/LinkParam.h"
#include "s7/ErrorText.h"

namespace corvane {

TPlexaIBHMPI::TPlexaIBHMPI() {
    LinkKind = kLinkIbhMpi;
    SendPduOffset = 15;
    RecvPduOffset = 15;
    OnConnect = [this] { return ConnectUnavailable(); };
    OnDisconnect = [this](bool plcOnly) { return DisconnectUnavailable(plcOnly); };
    OnLinkLost = [] { return false; };
    OnAbort = [this] { AbortRequested = true; };
}

TPlexaIBHMPI::~TPlexaIBHMPI() {
    AbortRequested = true;
    DisconnectUnavailable(false);
}

void TPlexaIBHMPI::SetIbhParams(const char* host, int32_t timeoutMs, int32_t port,
                                bool useWatchDog) {
    HostName = host == nullptr ? std::string() : std::string(host).substr(0, 255);
    TimeoutMs = timeoutMs;
    Port = port;
    UseWatchDog = useWatchDog;
}

int TPlexaIBHMPI::ConnectUnavailable() {
    return kErrNoExchange;
}

int TPlexaIBHMPI::DisconnectUnavailable(bool /*plcOnly*/) {
    IsConnectedFlag = false;
    return 0;
}

}  // namespace corvane
