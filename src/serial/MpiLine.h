#pragma once

#include <cstdint>
#include <string>

#include "s7/FailureCause.h"

namespace corvane {

class TLogReport;

// How the MPI driver opens its line.
struct TMpiLineSettings {
    std::string PortName;
    uint32_t BaudRate = 38400;
    uint8_t Parity = 0;
    uint8_t StopBits = 0;
    int32_t CommandTimeout = 5000;
    std::string PhoneNumber;
    int32_t ConnectTimeout = 60000;
    bool PulseDial = false;
};

// The serial line under the MPI driver: the port (direct or through a
// modem), byte writes and reads with a time-out of silence. The driver's own
// line is its TKyCommModem; tests put a scripted line in its place.
class TMpiLine {
  public:
    virtual ~TMpiLine() = default;

    // Sets the port up with settings and opens it; the result is advisory,
    // IsOpen tells.
    virtual void OpenLine(const TMpiLineSettings& settings) = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsOnline() = 0;  // a modem's call is up
    virtual bool Dial() = 0;
    virtual void CloseLine() = 0;     // hangs up when online
    virtual void RequestAbort() = 0;  // stops a dial or a read, from any thread
    // Caps a modem's dialogue (Dial, the hang-up of CloseLine) to spanMs from
    // now; UINT32_MAX lifts the cap.
    virtual void LimitDialogue(uint32_t spanMs) { (void)spanMs; }
    // True when every byte was written.
    virtual bool Write(const uint8_t* data, int32_t length) = 0;
    // Reads until wanted bytes are stored or timeoutMs pass without a byte;
    // the count stored.
    virtual int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) = 0;
    // The journal of the line, which the driver uses as its own; may be null.
    virtual TLogReport* Journal() = 0;
    // Line errors (parity, framing, overrun) reported so far: bytes read
    // while the count grew may be wrong. A line without such reports: 0.
    virtual uint32_t LineErrorCount() { return 0; }
    // Why the last OpenLine or Dial left the line closed or offline;
    // CV_CAUSE_NONE when the line cannot tell.
    virtual TFailureCause LineFailure() { return {}; }
};

}  // namespace corvane
