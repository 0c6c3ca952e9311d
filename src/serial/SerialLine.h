#pragma once

#include <cstdint>
#include <string>

#include "s7/FailureCause.h"
#include "util/Milliseconds.h"

namespace corvane {

class TLogReport;

// Flow control of a serial line. Off uses no handshake at all, neither the
// modem lines nor XON/XOFF (binary frames carry the bytes 11 and 13), and
// keeps DTR and RTS on.
enum class TSerialFlow : uint8_t { Hardware, Off };

// How a serial driver opens its line.
struct TSerialLineSettings {
    std::string PortName;
    uint32_t BaudRate = 38400;
    uint8_t Parity = 0;    // 0 none, 1 odd, 2 even
    uint8_t StopBits = 0;  // 0 one, 2 two
    TSerialFlow Flow = TSerialFlow::Hardware;
    bool RaiseRts = false;  // sets RTS once the port is open
    TMilliseconds CommandTimeout{5000};
    std::string PhoneNumber;
    TMilliseconds ConnectTimeout{60000};
    bool PulseDial = false;
};

// The system's account of a port that the last OpenLine tried to open and
// could not: its error code and a text naming the step that failed.
struct TPortOpenError {
    bool Failed = false;  // false too when OpenLine stopped at its settings
    uint32_t Code = 0;
    std::string Text;
};

// The serial line under the MPI and PPI drivers: the port (direct or through
// a modem), byte writes and reads with a time-out of silence. A driver's own
// line is its TKyCommModem; tests put a scripted line in its place.
class TSerialLine {
  public:
    static constexpr uint32_t kNoDialogueLimit = UINT32_MAX;

    virtual ~TSerialLine() = default;

    // Sets the port up with settings and opens it; the result is advisory,
    // IsOpen tells.
    virtual void OpenLine(const TSerialLineSettings& settings) = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsOnline() = 0;  // a modem's call is up
    virtual bool Dial() = 0;
    // Hangs up when online; true when the line was open and is closed now.
    virtual bool CloseLine() = 0;
    // Stops a dial or a read, from any thread; it holds until ClearAbort or
    // the next OpenLine.
    virtual void RequestAbort() = 0;
    // An abort was asked for and is still in force; a line that keeps no
    // abort: false.
    virtual bool AbortPending() { return false; }
    virtual void ClearAbort() {}
    // Caps a modem's dialogue (Dial, the hang-up of CloseLine) to spanMs from
    // now; kNoDialogueLimit lifts the cap.
    virtual void LimitDialogue(uint32_t spanMs) { (void)spanMs; }
    // True when every byte was written.
    virtual bool Write(const uint8_t* data, int32_t length) = 0;
    // Reads until wanted bytes are stored or timeoutMs pass without a byte;
    // the count stored.
    virtual int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) = 0;
    // Drops what has arrived and not been read, without waiting for more; a
    // line without an input queue has nothing to drop.
    virtual void DiscardInput() {}
    // The journal of the line, which the driver uses as its own; may be null.
    virtual TLogReport* Journal() = 0;
    // Line errors (parity, framing, overrun) reported so far: bytes read
    // while the count grew may be wrong. A line without such reports: 0.
    virtual uint32_t LineErrorCount() { return 0; }
    // Why the last OpenLine or Dial left the line closed or offline;
    // CV_CAUSE_NONE when the line cannot tell.
    virtual TFailureCause LineFailure() { return {}; }
    // How the port itself failed to open at the last OpenLine.
    virtual TPortOpenError OpenError() { return {}; }

    // True when count bytes came, none of them after timeoutMs of silence.
    bool ReadExactly(uint8_t* buffer, int32_t count, uint32_t timeoutMs) {
        return Read(buffer, count, count, timeoutMs) == count;
    }
    // Dial and CloseLine with the dialogue capped to spanMs from now, so
    // that they keep a request's time bound; the cap is lifted after.
    bool DialWithin(uint32_t spanMs) {
        LimitDialogue(spanMs);
        const bool online = Dial();
        LimitDialogue(kNoDialogueLimit);
        return online;
    }
    bool CloseWithin(uint32_t spanMs) {
        LimitDialogue(spanMs);
        const bool closed = CloseLine();
        LimitDialogue(kNoDialogueLimit);
        return closed;
    }
};

}  // namespace corvane
