#pragma once

#include "serial/KyCommModem.h"
#include "serial/SerialLine.h"

namespace corvane {

// A serial driver's line on its serial port (direct or through a modem).
class TModemSerialLine : public TSerialLine {
  public:
    explicit TModemSerialLine(TKyCommModem& modem) : Modem(modem) {}

    void OpenLine(const TSerialLineSettings& settings) override;
    bool IsOpen() override { return Modem.IsOpen(); }
    bool IsOnline() override { return Modem.IsOnline(); }
    bool Dial() override;
    bool CloseLine() override { return Modem.Close(); }
    void RequestAbort() override { Modem.RequestAbort(); }
    bool AbortPending() override { return Modem.AbortFlag; }
    void ClearAbort() override { Modem.AbortFlag = false; }
    void LimitDialogue(uint32_t spanMs) override { Modem.LimitDialogue(spanMs); }
    bool Write(const uint8_t* data, int32_t length) override;
    int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) override;
    void DiscardInput() override;
    TLogReport* Journal() override { return &Modem.ModemLog; }
    uint32_t LineErrorCount() override { return Modem.LineErrorCount(); }
    TFailureCause LineFailure() override { return Failure; }
    TPortOpenError OpenError() override { return PortError; }

  private:
    bool SetUpPort(const TSerialLineSettings& settings);

    TKyCommModem& Modem;
    TFailureCause Failure;     // of the last OpenLine, or the modem's dial
    TPortOpenError PortError;  // of the last OpenLine
};

}  // namespace corvane
