#pragma once

#include <cstdint>
#include <string>

#include "util/Milliseconds.h"

namespace corvane {

// What a driver needs of its link's settings to reach the PLC, checked at the
// setting calls and handed to the chosen driver as one record. Each driver
// reads its part: the TCP drivers host, port, time-out and watchdog; the
// serial drivers port name, speed, time-out and the modem's settings.
struct TTransportSettings {
    std::string Host;  // without a ":port"
    uint16_t Port = 0;
    TMilliseconds Timeout{1000};
    bool UseWatchDog = false;
    std::string PortName;
    uint32_t BaudRate = 115200;
    std::string PhoneNumber;
    TMilliseconds ConnectTimeout{60000};
    bool PulseDial = false;
};

}  // namespace corvane
