/*
 * Simulates an S7-200 slave on a PPI line. Receive feeds line bytes to the frame reader and hands
 * each whole frame to Handle, which records it and, for this station only, passes variable frames
 * to HandleRequest and fixed frames to HandlePoll. HandleRequest runs the S7 responder at once,
 * acknowledges with E5 and stores the finished response frame, which HandlePoll hands out on a
 * later poll. The line fault drawn for a request stays in Fault and shapes both the
 * acknowledgements and the response until the next request or Reset.
 */
#include "ppi/PpiSlave.h"

#include <algorithm>

#include "s7/ReplyFaults.h"
#include "s7/S7Constants.h"

namespace corvane::plcsim {

namespace {
constexpr int kVMemoryDb = 1;
constexpr uint8_t kOtherStationOffset = 1;
constexpr uint8_t kWrongEnd = 0x17;
constexpr size_t kLengthPos = 1;
constexpr size_t kKeptFrames = 1000;  // the newest frames kept for tests
// Noise without a frame start, acknowledgement or end in it.
constexpr uint8_t kGarbage[TPpiSlave::kGarbageSize] = {0x00, 0xFF, 0x55, 0xAA, 0x3C};
}  // namespace

// The PDU size granted is bounded by what one PPI frame carries.
TPpiSlave::TPpiSlave(const TPpiContext& context)
    : Context(context),
      Responder(context.Memory,
                static_cast<uint16_t>(std::min<size_t>(context.PduSize, kPpiMaxData)),
                TCpuFamily::S7200) {
    // V memory is created only when data block 1 is missing (DbLength gives -1), so a block
    // defined beforehand keeps its length and contents.
    if (Context.Memory.DbLength(kVMemoryDb) < 0) Context.Memory.DefineDb(kVMemoryDb, kVMemorySize);
    // A one-byte read at offset 0 fails both for an unknown area and for an area of size zero;
    // either way the analog area is given 64 bytes.
    for (const uint8_t area : {kAreaAnalogInputs, kAreaAnalogOutputs}) {
        std::vector<uint8_t> probe;
        if (Context.Memory.GetBytes(area, 0, 0, 1, probe) != TAccessResult::Ok)
            Context.Memory.SetAreaSize(area, kAnalogAreaSize);
    }
}

void TPpiSlave::Reset() {
    Reader.Reset();
    Response.clear();
    ResponseDue = false;
    Fault = TPpiFault::None;
}

void TPpiSlave::Receive(const uint8_t* data, size_t length, TLineSender& line) {
    if (Context.LineFaults.LineDown()) {
        Reset();  // what reaches a dead line is lost, and so is what was under way
        return;
    }
    Reader.Push(data, length);
    TPpiFrame frame;
    while (Reader.Next(frame)) Handle(frame, line);
}

void TPpiSlave::Handle(const TPpiFrame& frame, TLineSender& line) {
    // Only the newest 1000 frames are kept, so a long run does not grow the list without end.
    if (Received.size() >= kKeptFrames) Received.erase(Received.begin());
    Received.push_back(frame);
    // Frames are recorded before this check, so Frames() also shows traffic addressed to other
    // stations.
    if (frame.Dest != Context.Station) return;
    if (frame.Fixed) {
        HandlePoll(frame, line);
    } else {
        HandleRequest(frame, line);
    }
}

// A new request replaces a response that was never fetched.
void TPpiSlave::HandleRequest(const TPpiFrame& frame, TLineSender& line) {
    ++RequestCount;
    Response.clear();
    ResponseDue = false;
    // The fault is drawn once per request and kept, since HandlePoll and SendResponse act on it
    // for the polls that follow.
    Fault = Context.LineFaults.TakeFault();
    TLoggedRequest logged;
    Responder.SetMultiItemRefusal(Context.Faults.MultiItemLimit());
    TS7Reply reply = Responder.Respond(TByteView(frame.Data), logged);
    if (reply.Logged) Context.Log.Add(logged);
    // With a silent fault nothing goes out now or on later polls; when the reply asks to close, no
    // E5 is sent here, and later polls get only E5 because no response is due.
    if (Fault == TPpiFault::Silent || reply.Close) return;
    const TReplyFault pduFault =
        Context.Faults.TakeReplyFault(logged.Function).value_or(TReplyFault());
    ApplyPduFault(pduFault, reply.Pdu);
    Response = ResponseFrame(frame.Source, reply.Pdu);
    ResponseDue = true;
    // Example: with two repeats, the first two polls get E5 and the third gets the response frame.
    AcksLeft = Context.LineFaults.AckRepeats();
    SendByte(line, kPpiShortAck);
}

void TPpiSlave::HandlePoll(const TPpiFrame& frame, TLineSender& line) {
    (void)frame;
    ++PollCount;
    if (Fault == TPpiFault::Silent) return;  // a CPU that fell silent answers nothing
    // E5 answers a poll while no response is due, for the whole exchange under AckForever, and
    // while acknowledgement repeats remain.
    if (!ResponseDue || Fault == TPpiFault::AckForever || AcksLeft > 0) {
        if (AcksLeft > 0) --AcksLeft;
        SendByte(line, kPpiShortAck);
        return;
    }
    SendResponse(line);
}

void TPpiSlave::SendResponse(TLineSender& line) {
    // Cleared first, so each response goes out once and later polls get E5.
    ResponseDue = false;
    if (Fault == TPpiFault::GarbageBetween) line.Send(kGarbage, sizeof kGarbage);
    // A cut frame sends the first half, rounded down: a 15-byte frame sends 7 bytes, leaving out
    // the end byte.
    const size_t size = Fault == TPpiFault::CutFrame ? Response.size() / 2 : Response.size();
    line.Send(Response.data(), size);
}

std::vector<uint8_t> TPpiSlave::ResponseFrame(uint8_t master,
                                              const std::vector<uint8_t>& pdu) const {
    const uint8_t dest = Fault == TPpiFault::OtherStation
                             ? static_cast<uint8_t>(master + kOtherStationOffset)
                             : master;
    std::vector<uint8_t> frame = BuildPpiVariableFrame(dest, Context.Station, kPpiResponseFc, pdu);
    // The FCS sits just before the closing end byte.
    const size_t checksumPos = frame.size() - 2;
    switch (Fault) {
        case TPpiFault::WrongEndByte:
            frame.back() = kWrongEnd;
            break;
        case TPpiFault::WrongChecksum:
            ++frame[checksumPos];
            break;
        case TPpiFault::LengthMismatch:
            // Only the first LE byte is raised, so the two length bytes disagree.
            ++frame[kLengthPos];
            break;
        default:
            break;
    }
    return frame;
}

void TPpiSlave::SendByte(TLineSender& line, uint8_t byte) {
    line.Send(&byte, 1);
}

}  // namespace corvane::plcsim
