#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "s7/PlexaBase.h"
#include "s7/TransportSettings.h"
#include "serial/KyCommModem.h"
#include "serial/SerialLine.h"

namespace corvane {

// S7 to an S7-200 over PPI on a serial line, direct (a PPI cable) or through
// a modem that it dials. The PC is the PPI master: it sends the request
// frame, takes the CPU's short acknowledgement (E5) and polls until the CPU
// delivers the response frame. The line is reached only through its
// TSerialLine (its own modem port unless a test puts another in place).
//
// A connection is the open port (a modem online) and setup communication.
// Requests whose PDU does not fit a frame (more than 252 bytes) are refused
// before anything is sent; the granted PDU size is kept within that. A CPU
// that keeps answering E5 is polled for at most the time-out; a response for
// another station is passed over, and a frame whose length header is
// inconsistent ends the exchange (1004), since the line is out of step. A
// response during which the port reported a parity, framing or overrun error
// fails as one with a wrong checksum (1008). On a direct line the port keeps
// DTR and RTS on; a baud rate the port cannot set fails the connection
// attempt (nothing is opened) with a journal line that names it.
class TPlexaPPI : public TPlexaBase {
  public:
    TPlexaPPI();
    ~TPlexaPPI();

    // Port name (cut to 255 characters), baud rate, the time-out of every
    // read and AT command, phone number (cut to 31), dial time-out and dial
    // mode; used when the port opens next.
    void ApplySettings(const TTransportSettings& settings);
    // The same from its parts (a negative speed or time-out is 0).
    void SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                         const char* phoneNumber, uint32_t connectTimeout, bool pulseDial);
    // Puts another line in place of the driver's own (null: its own again).
    void UseLine(TSerialLine* line);

    // The hooks.
    int ConnectPpi();
    int DisconnectPpi(bool plcOnly);
    void NoteSetupCause(int result);  // plcOnly or not, the line is closed
    int ExchangePpi(TPlexaFrame& frame, TPlexaPdu& pdu);
    bool PpiLinkLost() const { return false; }
    void AbortPpi();

    // The line's settings: port, speed, read and command time-out and the modem's.
    TTransportSettings Serial = DefaultSettings();
    std::atomic<bool> LinkUp{false};  // a set-up exchange succeeded on the open line
    // The port of the driver's own line, with its journal.
    TKyCommModem Modem;

  private:
    static TTransportSettings DefaultSettings() {
        TTransportSettings settings;
        settings.PortName = "COM1";
        settings.BaudRate = 9600;
        settings.Timeout = TMilliseconds{5000};
        return settings;
    }
    void OpenLine(bool modem);
    TSerialLineSettings LineSettings(bool modem) const;
    int RunSetup();
    // Sends the request frame around the PDU at frame.SendBuffer + 3.
    void SendRequest(TPlexaFrame& frame, int32_t pduLength);
    void WritePoll(const TPlexaFrame& frame, bool frameCountBit);
    // Reads exactly count bytes: 0, or 1005 when they did not come in time.
    int ReadExactly(uint8_t* dest, int32_t count);
    // The response into frame.RecvBuffer from its first byte: 0, 1004, 1005,
    // 1007 or 1008; frame.RecvLength is set to the bytes stored.
    int ReceiveResponse(TPlexaFrame& frame);
    int ReadFrameRest(TPlexaFrame& frame, int32_t& length);
    bool IsForUs(const TPlexaFrame& frame) const;
    uint32_t ReadWaitMs() const;
    void Journal(const std::string& text);

    std::unique_ptr<TSerialLine> OwnLine;
    TSerialLine* Line = nullptr;
};

}  // namespace corvane
