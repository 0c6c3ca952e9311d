/*
 * Serves one ISO-on-TCP client on its own thread. Run completes the COTP handshake in Connect,
 * then reads whole S7 PDUs with ReadTsdu and answers each one with HandleJob until a step returns
 * false. Every wait also watches the shared wake signal, so a server stop or client drop ends a
 * blocked read or a paused send. The fault switches are consulted at connect time and on each job,
 * and they can refuse, reset, silence, close or reshape replies. Responder and PreviousReply
 * persist across the jobs of one connection.
 */
#include "iso/IsoSession.h"

#include "iso/IsoFrame.h"

namespace corvane::plcsim {
namespace {

// Reassembly stops with an error once the collected payload would pass this size.
constexpr size_t kMaxTsdu = 65535;  // an S7 PDU can never be longer

}  // namespace

TIsoSession::TIsoSession(std::shared_ptr<TClientSocket> socket, const TSessionContext& context,
                         uint16_t ownReference)
    : Socket(std::move(socket)),
      Context(context),
      OwnReference(ownReference),
      Responder(context.Memory, context.Config.PduSize, context.Cpu) {}

void TIsoSession::Run() {
    if (Connect()) {
        std::vector<uint8_t> tsdu;
        while (ReadTsdu(tsdu) && HandleJob(tsdu)) {
        }
    }
    // This runs whatever ended the session, including a failed handshake or a Reset.
    Socket->Close();
}

// Collects size bytes however the TCP segments cut them.
bool TIsoSession::ReadExactly(uint8_t* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        // No timeout: the wait ends when data arrives, or when the wake signal or an error ends
        // it.
        if (testsupport::WaitReadable(Socket->Handle(), &Context.Wake, -1) !=
            testsupport::TWaitResult::Ready)
            return false;
        const long n = testsupport::ReceiveSome(Socket->Handle(), buffer + got, size - got);
        // 0 means the peer closed the connection. Any bytes already collected are dropped.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool TIsoSession::ReadFrame(std::vector<uint8_t>& frame) {
    uint8_t header[kTpktHeaderSize];
    size_t length = 0;
    // The header is read first to learn the length. ParseTpktHeader guarantees that length − 4 is
    // between 1 and 8188.
    if (!ReadExactly(header, sizeof header) || !ParseTpktHeader(header, length)) return false;
    frame.assign(header, header + kTpktHeaderSize);
    frame.resize(length);
    return ReadExactly(frame.data() + kTpktHeaderSize, length - kTpktHeaderSize);
}

// One S7 PDU, reassembled from as many data TPDUs as the client used.
bool TIsoSession::ReadTsdu(std::vector<uint8_t>& tsdu) {
    tsdu.clear();
    std::vector<uint8_t> frame;
    // Collects TPDUs until one carries EOT. Payloads of 240 and 100 bytes yield a 340-byte TSDU.
    for (bool last = false; !last;) {
        TByteView payload;
        // Any TPDU other than data, such as a disconnect request, ends the session.
        if (!ReadFrame(frame) || !ParseDataFrame(frame, payload, last)) return false;
        if (tsdu.size() + payload.Length() > kMaxTsdu) return false;
        // The bytes are copied before the next ReadFrame overwrites the frame the view points
        // into.
        tsdu.insert(tsdu.end(), payload.Begin(), payload.Begin() + payload.Length());
    }
    return true;
}

bool TIsoSession::Connect() {
    std::vector<uint8_t> frame;
    TConnectRequest request;
    // The first frame must be a connection request, or the session ends without a reply.
    if (!ReadFrame(frame) || TpduCode(frame) != kCotpConnectRequest ||
        !ParseConnectRequest(frame, request))
        return false;
    // A CPU refuses a connection it will not serve by resetting it.
    if (Context.Faults.RefuseConnections() || !TsapsAccepted(request, Context.Config)) {
        // The connection is reset, so the client sees an RST rather than a COTP answer.
        Socket->Reset();
        return false;
    }
    const TSilentStep silent = Context.Faults.SilentAfter();
    // With AfterAccept, no confirm is sent at all.
    if (silent == TSilentStep::AfterAccept) return StaySilent();
    if (!Send({{0, BuildConnectConfirm(request, OwnReference)}})) return false;
    // With AfterConfirm, the confirm goes out first and then the session falls silent.
    return silent == TSilentStep::AfterConfirm ? StaySilent() : true;
}

// Takes whatever the client sends and answers nothing, until it leaves or the server stops.
bool TIsoSession::StaySilent() {
    // Reads in chunks of 256 bytes and throws them away.
    uint8_t sink[256];
    while (testsupport::WaitReadable(Socket->Handle(), &Context.Wake, -1) ==
               testsupport::TWaitResult::Ready &&
           testsupport::ReceiveSome(Socket->Handle(), sink, sizeof sink) > 0) {
    }
    return false;
}

bool TIsoSession::HandleJob(const std::vector<uint8_t>& tsdu) {
    // Reset and close faults act before the PDU is parsed, so this job is neither answered nor
    // logged.
    if (Context.Faults.TakeReset()) {
        Socket->Reset();
        return false;
    }
    if (Context.Faults.TakeClose()) return false;  // Run closes the socket in order
    TLoggedRequest logged;
    // Set again on every job, so a switch changed between jobs takes effect on the next one.
    Responder.SetMultiItemRefusal(Context.Faults.MultiItemLimit());
    TS7Reply reply = Responder.Respond(TByteView(tsdu), logged);
    // Logged before the Close check, so a request that ends the connection still shows up in the
    // log.
    if (reply.Logged) Context.Log.Add(logged);
    if (reply.Close) return false;
    const TReplyFault fault =
        Context.Faults.TakeReplyFault(logged.Function).value_or(TReplyFault());
    ApplyPduFault(fault, reply.Pdu);
    const std::vector<uint8_t> frame = BuildDataFrame(reply.Pdu);
    std::vector<TSendStep> steps = PlanSends(fault, frame);
    // StaleFirst sends the previous reply, unpaused, ahead of the current one. On the first job
    // there is nothing to send first.
    if (fault.Kind == TReplyFaultKind::StaleFirst && !PreviousReply.empty())
        steps.insert(steps.begin(), TSendStep{0, PreviousReply});
    PreviousReply = frame;
    if (!Send(steps)) return false;
    // ResetMidReply resets the connection only after the planned steps have been sent.
    if (fault.Kind != TReplyFaultKind::ResetMidReply) return true;
    Socket->Reset();
    return false;
}

bool TIsoSession::Send(const std::vector<TSendStep>& steps) {
    for (const TSendStep& step : steps) {
        // A raised wake signal cuts the pause short and ends the send part way through.
        if (!testsupport::PauseUnlessWoken(Context.Wake, step.PauseMs)) return false;
        if (!testsupport::SendAll(Socket->Handle(), step.Bytes.data(), step.Bytes.size()))
            return false;
    }
    return true;
}

}  // namespace corvane::plcsim
