#pragma once

#include "serial/KyCommModem.h"
#include "serial/MpiLine.h"

namespace corvane {

// The MPI driver's line on its serial port (direct or through a modem).
class TMpiModemLine : public TMpiLine {
  public:
    explicit TMpiModemLine(TKyCommModem& modem) : Modem(modem) {}

    void OpenLine(const TMpiLineSettings& settings) override;
    bool IsOpen() override { return Modem.IsOpen(); }
    bool IsOnline() override { return Modem.IsOnline(); }
    bool Dial() override;
    void CloseLine() override { Modem.Close(); }
    void RequestAbort() override { Modem.RequestAbort(); }
    void LimitDialogue(uint32_t spanMs) override { Modem.LimitDialogue(spanMs); }
    bool Write(const uint8_t* data, int32_t length) override;
    int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) override;
    TLogReport* Journal() override { return &Modem.ModemLog; }
    uint32_t LineErrorCount() override { return Modem.LineErrorCount(); }
    TFailureCause LineFailure() override { return Failure; }

  private:
    TKyCommModem& Modem;
    TFailureCause Failure;  // of the last OpenLine, or the modem's dial
};

}  // namespace corvane
