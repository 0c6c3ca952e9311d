#pragma once

#include <cstdint>
#include <string>

#include "util/Milliseconds.h"

namespace corvane {

// What a driver needs of its link's settings to reach the PLC, checked at the
// setting calls and handed to the chosen driver as one record. Each driver
// reads its part: the TCP drivers host, port, time-out and watchdog (the
// ISO-on-TCP driver the TSAPs too); the serial drivers port name, speed,
// time-out and the modem's settings.
struct TTransportSettings {
    std::string Host;  // without a ":port"
    uint16_t Port = 0;
    TMilliseconds Timeout{1000};
    bool UseWatchDog = false;
    // ISO-on-TCP: the calling and called TSAP to send; both 0 for the form
    // that rack, slot and CPU type give.
    uint16_t LocalTsap = 0;
    uint16_t RemoteTsap = 0;
    std::string PortName;
    uint32_t BaudRate = 115200;
    std::string PhoneNumber;
    TMilliseconds ConnectTimeout{60000};
    bool PulseDial = false;
};

// A serial line's settings from the parts the serial drivers' setters take:
// a null text is empty, a negative speed or time-out 0.
TTransportSettings SerialSettings(const char* portName, int32_t baudRate, int32_t timeoutMs,
                                  const char* phoneNumber, uint32_t connectTimeout, bool pulseDial);

}  // namespace corvane
