#include "serial/PlexaMPI.h"

#include "corvane.h"
#include "s7/UnavailableTransport.h"

namespace corvane {

TPlexaMPI::TPlexaMPI() {
    LinkKind = CV_LINK_MPI;
    SendPduOffset = 8;
    RecvPduOffset = 8;
    UseUnavailableTransport(*this);
}

TPlexaMPI::~TPlexaMPI() {
    AbortRequested = true;
    Disconnect(false);
}

void TPlexaMPI::SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                const char* phoneNumber, uint32_t connectTimeout, bool pulseDial) {
    PortName = KeptText(portName, 255);
    BaudRate = baudRate;
    TimeoutMs = timeoutMs;
    PhoneNumber = KeptText(phoneNumber, 31);
    ConnectTimeout = connectTimeout;
    PulseDial = pulseDial;
}

}  // namespace corvane
