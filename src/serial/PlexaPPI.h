#pragma once

#include <cstdint>
#include <string>

#include "s7/PlexaBase.h"

namespace corvane {

// Driver for a serial PPI line to an S7-200. Its transport is not available in this build yet:
// the settings are kept and every connection attempt fails (1000), so a link
// of this kind stays offline instead of misbehaving.
class TPlexaPPI : public TPlexaBase {
  public:
    TPlexaPPI();
    ~TPlexaPPI();

    void SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                         const char* phoneNumber, uint32_t connectTimeout, bool pulseDial);

    std::string PortName;
    int32_t BaudRate = 115200;
    int32_t TimeoutMs = 1000;
    std::string PhoneNumber;
    uint32_t ConnectTimeout = 60000;
    bool PulseDial = false;
};

}  // namespace corvane
