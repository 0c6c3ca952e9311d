#include "net/PlexaIBHPPI.h"

#include "link/LinkParam.h"
#include "s7/ErrorText.h"

namespace corvane {

TPlexaIBHPPI::TPlexaIBHPPI() {
    LinkKind = kLinkIbhPpi;
    SendPduOffset = 13;
    RecvPduOffset = 14;
    OnConnect = [this] { return ConnectUnavailable(); };
    OnDisconnect = [this](bool plcOnly) { return DisconnectUnavailable(plcOnly); };
    OnLinkLost = [] { return false; };
    OnAbort = [this] { AbortRequested = true; };
}

TPlexaIBHPPI::~TPlexaIBHPPI() {
    AbortRequested = true;
    DisconnectUnavailable(false);
}

void TPlexaIBHPPI::SetIbhParams(const char* host, int32_t timeoutMs, int32_t port,
                                bool useWatchDog) {
    HostName = host == nullptr ? std::string() : std::string(host).substr(0, 255);
    TimeoutMs = timeoutMs;
    Port = port;
    UseWatchDog = useWatchDog;
}

int TPlexaIBHPPI::ConnectUnavailable() {
    return kErrNoExchange;
}

int TPlexaIBHPPI::DisconnectUnavailable(bool /*plcOnly*/) {
    IsConnectedFlag = false;
    return 0;
}

}  // namespace corvane
