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

// S7 to a CPU on an MPI bus through a serial MPI PC adapter, on a direct line
// or through a modem that it dials. Plugs into TPlexaBase through its five
// hooks and reaches the line only through its TSerialLine (its own modem port
// unless a test puts another in place).
//
// Every block goes with the character handshake (STX, DLE, block, DLE). The
// connection puts the adapter on the bus (identify, bus parameters, adapter
// information), then connects to the CPU and runs setup communication (a
// refused one closes the CPU's connection again; the granted PDU size is kept
// at 480 at most, kMpiMaxPdu). A
// request is a data telegram (F1, message number, PDU) that the adapter
// acknowledges; the reply telegram carries the PDU at byte 8 and is
// acknowledged with its own message number.
//
// The steps return the adapter dialogue's own codes (see the step comments);
// the hooks hand the caller library codes for the negative ones: 1000 when no
// connection came up, 1004 for a reply or handshake byte out of step, 1005 for
// silence. ConnectMpi keeps the PLC connection step's 3 to 6.
class TPlexaMPI : public TPlexaBase {
  public:
    // Step codes beside those of the dialogue: a block that does not fit its
    // buffer, has a wrong check byte or is not what the step waits for
    // (ReadBlock, the acknowledgement and the reply of a request), and a
    // telegram that could not be written.
    static constexpr int kBrokenBlock = -4;
    static constexpr int kNotWritten = -7;
    static constexpr uint32_t kDefaultBaudRate = 38400;
    static constexpr TMilliseconds kDefaultCommandTimeout{5000};

    TPlexaMPI();
    ~TPlexaMPI();  // aborts, then a full disconnect

    // Port (cut to 255 characters), speed, read time-out, phone number (cut
    // to 31), dial time-out and mode; used at the next port open.
    void ApplySettings(const TTransportSettings& settings);
    // The same from its parts (a negative speed or time-out is 0).
    void SetSerialParams(const char* portName, int32_t baudRate, int32_t timeoutMs,
                         const char* phoneNumber, uint32_t connectTimeout, bool pulseDial);
    // Puts another line in place of the driver's own (null: its own again).
    void UseLine(TSerialLine* line);

    // ---- Hooks
    int ConnectMpi();
    int DisconnectMpi(bool plcOnly);
    int ExchangeMpi(TPlexaFrame& frame, TPlexaPdu& pdu);
    bool MpiLinkLost() const { return false; }
    void AbortMpi();

    // ---- Adapter start-up
    // 0; -44 identify refused, 4 no version answer, -54 bus parameters
    // refused, -56 no version answer to them, 8 or 9 restart refused.
    int AdapterHandshake();
    // 0 and the 126 bytes of the adapter's information in info, else -1.
    int ReadAdapterInfo(uint8_t* info);
    int DisconnectAdapter();  // leave the bus; always 0

    // ---- PLC connection and requests (codes in PlexaMPI.cpp's table)
    int ConnectPlc();
    int DisconnectPlc();
    int SendData(TPlexaFrame& frame, int32_t length);
    int SendRequest(TPlexaFrame& frame, const TPlexaPdu& pdu);
    int ReceiveReply(TPlexaFrame& frame);

    // ---- Line primitives
    // One block into dest (kFrameBufferSize bytes): the bytes stored
    // (payload, DLE, ETX, check byte), 1 for a lone DLE or STX, 0 when a byte
    // did not come in time, kBrokenBlock when it does not fit or its check
    // byte is wrong.
    int ReadBlock(uint8_t* dest);
    // Writes the payload as one block; 0, or -1 when it does not fit the work
    // buffer or was not written whole.
    int SendFramed(const uint8_t* payload, int32_t length);
    // An adapter request with the whole handshake: 0, or base, base + 1 or
    // base + 2 for the control byte that came wrong.
    int SendBlock(int base, const uint8_t* payload, int32_t length);
    int SendTelegram(const uint8_t* payload, int32_t length);
    // The data telegram in frame.SendBuffer: header and F1 written before
    // the message number and the PDU (length counts from the F1 on).
    int SendDataTelegram(TPlexaFrame& frame, int32_t length);

    std::unique_ptr<TKyCommModem> Modem;  // the line, with the driver's journal
    // The line's settings: port, speed, read time-out and the modem's.
    TTransportSettings Serial = DefaultSettings();
    std::atomic<bool> AdapterOnline{false};

  private:
    static TTransportSettings DefaultSettings() {
        TTransportSettings settings;
        settings.PortName = "COM1";
        settings.BaudRate = kDefaultBaudRate;
        settings.Timeout = kDefaultCommandTimeout;
        return settings;
    }
    int ConnectSteps();
    void NotePlcCause(int result);
    void StartAdapter();
    int RestartAdapter();
    TSerialLineSettings LineSettings(bool modem) const;

    // Reads one byte within the read time-out: 0, or 1005 when none came.
    int ReadByte(uint8_t& byte);
    // True when a byte came and it is not expected (silence is no refusal).
    bool ArrivedOtherThan(uint8_t expected);
    void WriteControl(uint8_t byte);
    // Drops what has arrived and not been read: left over from a dialogue
    // that broke off, it would put the next one out of step.
    void DiscardStaleInput();
    // The read time-out, cut to what is left of the request's deadline.
    uint32_t ReadWaitMs() const;
    uint32_t BlockLineTimeMs() const;

    std::unique_ptr<TSerialLine> OwnLine;
    TSerialLine* Line = nullptr;
    // The last connection request found no adapter dialogue on the line: no
    // DLE to its STX, or no reply at all (through a modem: the call is gone).
    bool AdapterGone = false;
};

}  // namespace corvane
