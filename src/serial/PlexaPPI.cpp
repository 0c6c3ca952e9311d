#include "serial/PlexaPPI.h"

#include "link/LinkParam.h"
#include "s7/ErrorText.h"

namespace corvane {

TPlexaPPI::TPlexaPPI() {
    LinkKind = kLinkSerialPpi;
    SendPduOffset = 3;
    RecvPduOffset = 7;
    OnConnect = [this] { return ConnectUnavailable(); };
    OnDisconnect = [this](bool plcOnly) { return DisconnectUnavailable(plcOnly); };
    OnLinkLost = [] { return false; };
    OnAbort = [this] { AbortRequested = true; };
}

TPlexaPPI::~TPlexaPPI() {
    AbortRequested = true;
    DisconnectUnavailable(false);
}

void TPlexaPPI::SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                const char* phoneNumber, uint32_t connectTimeout, bool pulseDial) {
    PortName = portName == nullptr ? std::string() : std::string(portName).substr(0, 255);
    BaudRate = baudRate;
    TimeoutMs = timeoutMs;
    PhoneNumber = phoneNumber == nullptr ? std::string() : std::string(phoneNumber).substr(0, 31);
    ConnectTimeout = connectTimeout;
    PulseDial = pulseDial;
}

int TPlexaPPI::ConnectUnavailable() {
    return kErrNoExchange;
}

int TPlexaPPI::DisconnectUnavailable(bool /*plcOnly*/) {
    IsConnectedFlag = false;
    return 0;
}

}  // namespace corvane
