/*
 * Serves one gateway client on its own thread. Run reads whole packets, and Handle dispatches them
 * by parsed kind to the handshake answers or to the job handlers. Jobs pass through Answer, which
 * runs the S7 responder and the shared fault switches. An MPI job gets an acknowledgement and then
 * its reply; a PPI job gets an acknowledgement request, and its reply is held until the client's
 * PpiAck. Every packet read or sent is added to Context.Packets; any handler returning false ends
 * the loop, and Run closes the socket.
 */
#include "ibh/IbhSession.h"

#include <algorithm>

namespace corvane::plcsim {
namespace {

// Replies on MPI carry a PDU in a packet of at most 255 bytes after its header.
constexpr uint16_t kGatewayPduLimit = 240;
constexpr uint8_t kBrokenPatternByte = 0x00;  // byte 0 of an answer is never 0 when right

uint16_t GatewayPduSize(uint16_t configured) {
    // Example: a configured 480 gives 240, while 200 stays 200.
    return std::min(configured, kGatewayPduLimit);
}

// Counters of the gateway run 1 … 255, never 0.
uint8_t Advance(uint8_t& counter) {
    // Example: 255 wraps to 0 and is bumped to 1; from the initial 0 the first value is 1.
    counter = static_cast<uint8_t>(counter + 1);
    if (counter == 0) counter = 1;
    return counter;
}

// Only the faults that make sense for a whole gateway packet; the frame
// faults of ISO-on-TCP have no counterpart here.
bool AppliesToPacket(TReplyFaultKind kind) {
    switch (kind) {
        case TReplyFaultKind::Stall:
        case TReplyFaultKind::Split:
        case TReplyFaultKind::Garbage:
        case TReplyFaultKind::Duplicate:
        case TReplyFaultKind::ResetMidReply:
        case TReplyFaultKind::StaleFirst:
            return true;
        default:
            return false;
    }
}

void ApplyPacketFault(TIbhPacketFault fault, std::vector<uint8_t>& packet) {
    if (fault == TIbhPacketFault::LengthPastEnd) {
        // Claims 255 bytes after the header but trims the packet to at most 262 bytes, so it
        // always ends short of the 263 claimed.
        packet[kIbhLengthAt] = 0xFF;
        packet.resize(std::min<size_t>(packet.size(), kIbhMaxPacket - 1));
    } else if (fault == TIbhPacketFault::GarbageFlags) {
        // Bytes 4 to 7 are the send and receive flags.
        std::fill(packet.begin() + 4, packet.begin() + 8, 0xA5);
    }
}

}  // namespace

TIbhSession::TIbhSession(std::shared_ptr<TClientSocket> socket, const TIbhContext& context,
                         uint8_t gatewayReference)
    : Socket(std::move(socket)),
      Context(context),
      Responder(context.Common.Memory, GatewayPduSize(context.Common.Config.PduSize),
                context.Common.Cpu) {
    // Dest stays the gateway reference for the whole session; Source and BusAddress come from the
    // client's packets.
    Route.Dest = gatewayReference;
}

void TIbhSession::Run() {
    const TSilentStep silent = Context.Common.Faults.SilentAfter();
    // Refusal resets the connection before any byte is read.
    if (Context.Common.Faults.RefuseConnections()) {
        Socket->Reset();
        return;
    }
    if (silent == TSilentStep::AfterAccept) {
        StaySilent();
    } else {
        // AfterConfirm still answers the handshake and goes silent at the first job.
        SilentJobs = silent == TSilentStep::AfterConfirm;
        std::vector<uint8_t> packet;
        while (ReadPacket(packet) && Handle(packet)) {
        }
    }
    // After Reset this does nothing, because the socket is already marked closed.
    Socket->Close();
}

bool TIbhSession::ReadExactly(uint8_t* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        // Any wait result other than Ready ends the read as a failure.
        if (testsupport::WaitReadable(Socket->Handle(), &Context.Common.Wake, -1) !=
            testsupport::TWaitResult::Ready)
            return false;
        const long n = testsupport::ReceiveSome(Socket->Handle(), buffer + got, size - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// One whole packet, however the segments cut it, logged as it came.
bool TIbhSession::ReadPacket(std::vector<uint8_t>& packet) {
    packet.assign(3, 0);
    if (!ReadExactly(packet.data(), 3)) return false;
    // The length byte sets the rest. Example: byte 2 equal to 10 gives an 18-byte packet, so no
    // packet exceeds 263 bytes.
    packet.resize(IbhPacketSize(packet.data()));
    if (!ReadExactly(packet.data() + 3, packet.size() - 3)) return false;
    // Logged before parsing, so packets that end the session still appear.
    Context.Packets.Add(true, packet);
    return true;
}

bool TIbhSession::Handle(const std::vector<uint8_t>& bytes) {
    const TIbhPacket packet = ParseIbhPacket(bytes);
    switch (packet.Kind) {
        case TIbhKind::Search:
        case TIbhKind::Connect:
        case TIbhKind::SecondStep:
            return HandleHandshake(packet);
        case TIbhKind::MpiData:
            return HandleMpiJob(packet);
        case TIbhKind::PpiData:
            return HandlePpiJob(packet);
        case TIbhKind::Disconnect:
            return SendPacket(BuildDisconnectAnswer(Route));  // the client closes next
        case TIbhKind::PpiAck:
            return SendPendingPpiReply();
        case TIbhKind::MpiAck:
        case TIbhKind::GatewayAck:
            return true;  // logged; nothing is owed for them
        case TIbhKind::Unknown:
        default:
            return false;  // a gateway drops a client that talks nonsense
    }
}

bool TIbhSession::HandleHandshake(const TIbhPacket& packet) {
    std::vector<uint8_t> answer;
    int step = 1;
    // Each handshake step records the client's source reference for the answers to echo.
    Route.Source = packet.Source;
    if (packet.Kind == TIbhKind::Search) {
        // Searches counts per session. Example: with BusySearches 2, searches 1 and 2 answer busy
        // and the third answers free.
        answer = BuildSearchAnswer(packet.Source, Searches++ < Context.Faults.BusySearches());
    } else if (packet.Kind == TIbhKind::Connect) {
        Route.BusAddress = packet.BusAddress;
        answer = BuildConnectAnswer(Route);
        step = 2;
    } else {
        Route.BusAddress = packet.BusAddress;
        answer = BuildSecondStepAnswer(Route);
        step = 3;
    }
    // Steps run from 1 to 3, so a switch of 0 breaks no answer.
    if (Context.Faults.WrongHandshakeStep() == step) answer[0] = kBrokenPatternByte;
    return SendPacket(answer);
}

bool TIbhSession::Answer(const TIbhPacket& packet, std::vector<uint8_t>& pdu, TReplyFault& fault) {
    TSimFaults& faults = Context.Common.Faults;
    // The reset and close switches are taken before the responder runs, so the job is neither
    // logged nor answered.
    if (faults.TakeReset()) {
        Socket->Reset();
        return false;
    }
    if (faults.TakeClose()) return false;
    TLoggedRequest logged;
    // Set again on every job, so a change made by a test applies to the next job.
    Responder.SetMultiItemRefusal(faults.MultiItemLimit());
    TS7Reply reply = Responder.Respond(packet.Pdu, logged);
    if (reply.Logged) Context.Common.Log.Add(logged);
    if (reply.Close) return false;
    // The fault is chosen by the logged function; with none, a default TReplyFault is used.
    fault = faults.TakeReplyFault(logged.Function).value_or(TReplyFault());
    ApplyPduFault(fault, reply.Pdu);
    // The PDU has already taken any PDU-level fault; only the packet-level kinds are kept for
    // SendReply.
    if (!AppliesToPacket(fault.Kind)) fault = TReplyFault();
    pdu = std::move(reply.Pdu);
    return true;
}

// The PLC acknowledges the job at once and sends its reply right after.
bool TIbhSession::HandleMpiJob(const TIbhPacket& packet) {
    if (SilentJobs) return StaySilent();
    Route.Source = packet.Source;
    Route.BusAddress = packet.BusAddress;
    std::vector<uint8_t> pdu;
    TReplyFault fault;
    if (!Answer(packet, pdu, fault)) return false;
    // Taken once per job, even when AcknowledgeOnly drops the reply.
    const TIbhPacketFault packetFault = Context.Faults.TakePacketFault();
    // The acknowledgement echoes the client's message number, while the reply gets a fresh one
    // from MessageNumber; each packet draws its own packet number.
    if (!SendPacket(BuildMpiAck(Route, NextNumber(), packet.Message))) return false;
    if (packetFault == TIbhPacketFault::AcknowledgeOnly) return true;
    return SendReply(BuildMpiReply(Route, NextNumber(), NextMessage(), pdu), fault, packetFault);
}

// A PPI slave answers only when the master has acknowledged its request for
// it; a new job before that replaces the reply, as on the bus.
bool TIbhSession::HandlePpiJob(const TIbhPacket& packet) {
    if (SilentJobs) return StaySilent();
    Route.BusAddress = packet.BusAddress;
    std::vector<uint8_t> pdu;
    TReplyFault fault;
    if (!Answer(packet, pdu, fault)) return false;
    const TIbhPacketFault packetFault = Context.Faults.TakePacketFault();
    // Cleared before the send, so an AcknowledgeOnly job or a failed send leaves nothing pending.
    PendingPpi = TPendingReply();
    if (!SendPacket(BuildPpiAckRequest(Route.BusAddress, NextNumber()))) return false;
    if (packetFault == TIbhPacketFault::AcknowledgeOnly) return true;
    // The packet number is drawn at job time, not when the master acknowledges.
    PendingPpi = {BuildPpiReply(Route.BusAddress, NextNumber(), pdu), fault, packetFault, true};
    return true;
}

bool TIbhSession::SendPendingPpiReply() {
    // A PpiAck with nothing pending is accepted without a reply.
    if (!PendingPpi.Armed) return true;
    TPendingReply pending = std::move(PendingPpi);
    // Moving leaves Armed true in PendingPpi, so it is reset here to disarm it.
    PendingPpi = TPendingReply();
    return SendReply(std::move(pending.Packet), pending.Fault, pending.PacketFault);
}

bool TIbhSession::SendReply(std::vector<uint8_t> packet, const TReplyFault& fault,
                            TIbhPacketFault packetFault) {
    // The packet fault comes before planning, so every planned send carries the spoiled bytes.
    ApplyPacketFault(packetFault, packet);
    std::vector<TSendStep> steps = PlanSends(fault, packet);
    // On the first reply of a session there is no previous packet, and StaleFirst sends only the
    // current one.
    if (fault.Kind == TReplyFaultKind::StaleFirst && !PreviousReply.empty())
        steps.insert(steps.begin(), TSendStep{0, PreviousReply});
    // Stored after the packet fault, so a later StaleFirst repeats the packet as it was sent.
    PreviousReply = packet;
    // Logged once, whole, however PlanSends cuts it.
    Context.Packets.Add(false, packet);
    for (const TSendStep& step : steps) {
        // A false result from the pause ends the session before the remaining steps.
        if (!testsupport::PauseUnlessWoken(Context.Common.Wake, step.PauseMs)) return false;
        if (!testsupport::SendAll(Socket->Handle(), step.Bytes.data(), step.Bytes.size()))
            return false;
    }
    if (fault.Kind != TReplyFaultKind::ResetMidReply) return true;
    // With ResetMidReply the connection is reset after the planned steps, and the session ends.
    Socket->Reset();
    return false;
}

bool TIbhSession::SendPacket(const std::vector<uint8_t>& packet) {
    // Logged before sending, so a failed send still appears in the log.
    Context.Packets.Add(false, packet);
    return testsupport::SendAll(Socket->Handle(), packet.data(), packet.size());
}

bool TIbhSession::StaySilent() {
    uint8_t sink[256];
    // Reads and discards bytes until the wait stops being Ready or a receive returns 0 or less,
    // and never answers.
    while (testsupport::WaitReadable(Socket->Handle(), &Context.Common.Wake, -1) ==
               testsupport::TWaitResult::Ready &&
           testsupport::ReceiveSome(Socket->Handle(), sink, sizeof sink) > 0) {
    }
    return false;
}

uint8_t TIbhSession::NextNumber() {
    // Packet numbers go on every acknowledgement and reply, while message numbers go only on MPI
    // replies.
    return Advance(PacketNumber);
}

uint8_t TIbhSession::NextMessage() {
    return Advance(MessageNumber);
}

}  // namespace corvane::plcsim
