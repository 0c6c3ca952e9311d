#include "serial/MpiModemLine.h"

namespace corvane {

namespace {

constexpr uint8_t kDataBits = 8;
constexpr int32_t kHardwareHandshake = 1;  // flow-control preset

}  // namespace

void TMpiModemLine::OpenLine(const TMpiLineSettings& settings) {
    Modem.SetPortParams(settings.PortName, settings.BaudRate, settings.Parity, kDataBits,
                        settings.StopBits, kHardwareHandshake, false);
    Modem.SetModem(settings.PhoneNumber, settings.CommandTimeout, settings.ConnectTimeout,
                   settings.PulseDial);
    Modem.Open();
}

bool TMpiModemLine::Write(const uint8_t* data, int32_t length) {
    return length <= 0 || Modem.Write(data, length) == length;
}

int32_t TMpiModemLine::Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) {
    return Modem.ReadData(buffer, capacity, wanted, timeoutMs);
}

}  // namespace corvane
