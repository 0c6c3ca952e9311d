/*
 * Builds a serial link's settings record from raw setter arguments: a null text becomes empty, a
 * negative speed becomes 0, and the TCP fields keep their defaults.
 */
#include "s7/TransportSettings.h"

namespace corvane {

TTransportSettings SerialSettings(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                  const char* phoneNumber, uint32_t connectTimeout,
                                  bool pulseDial) {
    TTransportSettings settings;
    settings.PortName = portName != nullptr ? portName : "";
    settings.BaudRate = baudRate > 0 ? static_cast<uint32_t>(baudRate) : 0u;
    settings.Timeout = MillisecondsOrZero(timeoutMs);
    settings.PhoneNumber = phoneNumber != nullptr ? phoneNumber : "";
    // The connect time-out is unsigned, so it is taken as given, with no clamp.
    settings.ConnectTimeout = TMilliseconds{connectTimeout};
    settings.PulseDial = pulseDial;
    return settings;
}

}  // namespace corvane
