#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/GuardedStream.h"
#include "net/TcpPorts.h"
#include "s7/PlexaBase.h"
#include "s7/TransportSettings.h"

namespace corvane {

// The TCP side of an IBH Link gateway, shared by the MPI and the PPI driver:
// their settings, the guarded stream (socket and watchdog), the reading and
// sending of gateway packets, the connection frame around each driver's own
// steps, the wait for a reply, the disconnect packet and the lost-link and
// abort hooks.
//
// A packet is always read whole, however many TCP segments it comes in, and
// never past the buffer it goes to; a packet that stays incomplete for
// Timeout is refused (1004) and the connection closed, since the byte stream
// is out of step then. Every socket call is guarded by the watchdog when it is
// in use (Timeout + 1000 ms) and cut to the deadline of the request in
// progress (TPlexaBase).
class TIbhGateway : public TGuardedStream {
  public:
    // The biggest PDU that a gateway packet carries both ways, whatever the
    // PLC grants at setup communication: the length byte limits a packet.
    static constexpr int32_t kMaxGatewayPduSize = 240;

    // The packet analysis of a driver: judges the packet of frame.RecvLength
    // bytes in frame.RecvBuffer, answers what it asks for and returns
    // kIbhReplyComplete when it carries the reply PDU.
    using TAnalysis = std::function<int(TPlexaFrame&)>;

    explicit TIbhGateway(TPlexaBase& driver);
    // Destroys the watchdog, marks the abort and disconnects.
    ~TIbhGateway();
    TIbhGateway(const TIbhGateway&) = delete;
    TIbhGateway& operator=(const TIbhGateway&) = delete;

    // Host (cut to 255 characters), TCP port, time-out, watchdog.
    void ApplySettings(const TTransportSettings& settings);
    // The same from its parts (null host is empty, a negative time-out is 0: no limit).
    void SetIbhParams(const char* host, int32_t timeoutMs, int32_t port, bool useWatchDog);

    // The connection hook's frame: under Lock, a driver that is connected
    // already gets 1000; otherwise the TCP connection (1000 when it fails or
    // an abort came), then steps (the driver's handshake and setup
    // communication). Success brings the link up; a failure closes the
    // socket and returns the step's code (1000 after an abort).
    int ConnectWith(const std::function<int()>& steps);
    // Setup communication once, with the granted PDU size kept to what one
    // packet carries.
    int RunSetupCommunication();
    // Sends the request packet of packetLength bytes in frame.SendBuffer and
    // reads packets, up to maxPackets that are not stale replies, until the
    // analysis finds the answer to request: 0, 1005 when nothing answered
    // within Timeout, 1004 when the stream is out of step (closed).
    int Transact(TPlexaFrame& frame, const TPlexaPdu& request, int32_t packetLength, int maxPackets,
                 const TAnalysis& analyse);

    // True when the whole packet went out. A packet sent in part leaves the
    // gateway with half a frame, so the connection is closed.
    bool SendPacket(const uint8_t* packet, int32_t length);
    // One whole packet into buffer (size bytes): 0 with its length in
    // received, 1005 when nothing came within the wait, 1004 when it stayed
    // incomplete or is longer than size (the connection is closed).
    int ReadGatewayPacket(uint8_t* buffer, int32_t size, int32_t& received);

    // The hooks shared by both drivers.
    int DisconnectIbh(bool plcOnly);
    bool IbhLinkLost() const;

    // Why a handshake step failed, noted in the driver's Causes: the
    // gateway's own handshake (station 0) or a step that reaches the PLC's
    // station. RunSetupCommunication notes the setup's own cause.
    void NoteGatewayCause(bool answeredWrongly);
    void NoteStationCause(int32_t station, const char* bus);

    // True when a connection step must not go on: an abort or a reset.
    bool MustStop() const;

    std::string HostName;
    uint16_t Port = kIbhLinkPort;

  private:
    int ReceiveAnswer(TPlexaFrame& frame, const TPlexaPdu& request, int maxPackets,
                      const TAnalysis& analyse);
    // Refuses a packet that cannot be read whole: the stream is out of step.
    int RefusePacket();
    // Sends the disconnect packet and reads the gateway's answer, when this
    // thread may use the socket.
    void SendDisconnectPacket();

    TPlexaBase& Driver;
};

}  // namespace corvane
