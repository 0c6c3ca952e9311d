#include "serial/PlexaPPI.h"

#include "corvane.h"
#include "s7/UnavailableTransport.h"

namespace corvane {

TPlexaPPI::TPlexaPPI() {
    LinkKind = CV_LINK_PPI;
    SendPduOffset = 3;
    RecvPduOffset = 7;
    UseUnavailableTransport(*this);
}

TPlexaPPI::~TPlexaPPI() {
    AbortRequested = true;
    Disconnect(false);
}

void TPlexaPPI::SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                const char* phoneNumber, uint32_t connectTimeout, bool pulseDial) {
    PortName = KeptText(portName, 255);
    BaudRate = baudRate;
    TimeoutMs = timeoutMs;
    PhoneNumber = KeptText(phoneNumber, 31);
    ConnectTimeout = connectTimeout;
    PulseDial = pulseDial;
}

}  // namespace corvane
