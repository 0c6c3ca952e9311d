#include "serial/ModemSerialLine.h"

#include <string>

#include "serial/SerialCause.h"

namespace corvane {

namespace {

constexpr uint8_t kDataBits = 8;
// The port's flow-control presets: the hardware handshake, and DTR and RTS
// on with XON/XOFF (which OpenLine turns off for TSerialFlow::Off).
constexpr int32_t kPresetHardware = 1;
constexpr int32_t kPresetLinesOn = 2;
// Reads of leftovers, each of up to one longest frame: more than any number
// of late answers between two requests.
constexpr int kMaxDiscardReads = 16;
constexpr int kDiscardChunk = 261;

}  // namespace

// A line that cannot run at the wanted speed is not opened at another one.
void TModemSerialLine::OpenLine(const TSerialLineSettings& settings) {
    Failure = {};
    PortError = {};
    if (!SetUpPort(settings)) {
        Modem.ModemLog.Add("Baud rate " + std::to_string(settings.BaudRate) + " cannot be set on " +
                               settings.PortName,
                           kLogKindEvent);
        Failure = BaudRateCause(static_cast<int32_t>(settings.BaudRate), settings.PortName);
        return;
    }
    Modem.SetModem(settings.PhoneNumber, settings.CommandTimeout, settings.ConnectTimeout,
                   settings.PulseDial);
    if (!Modem.Open()) {
        PortError = {true, Modem.LastErrorCode, Modem.LastErrorText};
        Failure = SerialOpenCause(Modem, settings.PortName);
        return;
    }
    if (settings.RaiseRts) Modem.SetRts(true);
}

bool TModemSerialLine::SetUpPort(const TSerialLineSettings& settings) {
    const bool hardware = settings.Flow == TSerialFlow::Hardware;
    const bool settled =
        Modem.SetPortParams(settings.PortName, settings.BaudRate, settings.Parity, kDataBits,
                            settings.StopBits, hardware ? kPresetHardware : kPresetLinesOn, false);
    if (!hardware) {
        Modem.XonXoffOut = false;
        Modem.XonXoffIn = false;
    }
    return settled;
}

bool TModemSerialLine::Dial() {
    const bool online = Modem.Dial();
    Failure = online ? TFailureCause{} : Modem.DialFailure;
    return online;
}

bool TModemSerialLine::Write(const uint8_t* data, int32_t length) {
    return length <= 0 || Modem.Write(data, length) == length;
}

int32_t TModemSerialLine::Read(uint8_t* buffer, int32_t capacity, int32_t wanted,
                               uint32_t timeoutMs) {
    return Modem.ReadData(buffer, capacity, wanted, timeoutMs);
}

void TModemSerialLine::DiscardInput() {
    uint8_t scrap[kDiscardChunk];
    for (int i = 0; i < kMaxDiscardReads && Modem.InQueue() > 0; ++i) {
        if (Modem.Read(scrap, kDiscardChunk, kDiscardChunk) <= 0) break;
    }
}

}  // namespace corvane
