/*
 * Puts the MPI line on a TKyCommModem. OpenLine sets the port parameters with hardware handshake,
 * then configures and opens the modem. OpenLine and Dial both keep a failure cause for
 * LineFailure, while Write and Read pass straight to the modem.
 */
#include "serial/MpiModemLine.h"

#include <string>

#include "serial/SerialCause.h"

namespace corvane {

namespace {

constexpr uint8_t kDataBits = 8;
constexpr int32_t kHardwareHandshake = 1;  // flow-control preset

}  // namespace

// A line that cannot run at the wanted speed is not opened at another one.
void TMpiModemLine::OpenLine(const TMpiLineSettings& settings) {
    // Cleared first so that a success does not report a cause left by an earlier attempt.
    Failure = {};
    if (!Modem.SetPortParams(settings.PortName, settings.BaudRate, settings.Parity, kDataBits,
                             settings.StopBits, kHardwareHandshake, false)) {
        Modem.ModemLog.Add("Baud rate " + std::to_string(settings.BaudRate) + " cannot be set on " +
                               settings.PortName,
                           kLogKindEvent);
        Failure = BaudRateCause(static_cast<int32_t>(settings.BaudRate), settings.PortName);
        return;
    }
    Modem.SetModem(settings.PhoneNumber, settings.CommandTimeout, settings.ConnectTimeout,
                   settings.PulseDial);
    if (!Modem.Open()) Failure = SerialOpenCause(Modem, settings.PortName);
}

bool TMpiModemLine::Dial() {
    const bool online = Modem.Dial();
    Failure = online ? TFailureCause{} : Modem.DialFailure;
    return online;
}

bool TMpiModemLine::Write(const uint8_t* data, int32_t length) {
    // A length of zero or less counts as written without touching the modem; otherwise only a full
    // write counts.
    return length <= 0 || Modem.Write(data, length) == length;
}

int32_t TMpiModemLine::Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) {
    return Modem.ReadData(buffer, capacity, wanted, timeoutMs);
}

}  // namespace corvane
