/*
 * Answers the S7 PDUs of one connection. Respond parses the header, closes on anything
 * unparseable, sends userdata to TS7UserData and job PDUs through Job, which checks the size
 * against the negotiated PDU and dispatches setup, read or write. Setup fixes NegotiatedPdu, which
 * later jobs are measured against and which limits userdata list parts. Read and write log their
 * items, apply the CPU's PUT/GET setting and the multi-item refusal, then hand the items to
 * TS7VarService; every error is an ack-data header error echoing the function.
 */
#include "s7/S7Responder.h"

#include <algorithm>

#include "s7/S7Constants.h"

namespace corvane::plcsim {
namespace {

// Setup parameter: function, reserved byte, two AMQ words and the requested PDU size at offset 6.
constexpr size_t kSetupParamSize = 8;
constexpr uint16_t kGrantedAmq = 1;  // parallel jobs a CPU of this class accepts each way
// Read reply parameter: function and item count.
constexpr size_t kVarReplyParamSize = 2;
// The smallest PDU a CPU grants: a request for less, or for none, gets this much.
constexpr uint16_t kMinPduSize = 240;

}  // namespace

// OwnState must be declared before Cpu so the reference binds to the already built state.
TS7Responder::TS7Responder(TPlcMemory& memory, uint16_t maxPduSize, TCpuFamily cpu)
    : OwnState(std::make_unique<TCpuState>(cpu)),
      Cpu(*OwnState),
      Variables(memory, Cpu),
      UserData(memory, Cpu),
      MaxPduSize(maxPduSize),
      NegotiatedPdu(maxPduSize) {}

// OwnState stays empty; the caller's state is only referenced.
TS7Responder::TS7Responder(TPlcMemory& memory, uint16_t maxPduSize, const TCpuState& cpu)
    : Cpu(cpu),
      Variables(memory, Cpu),
      UserData(memory, Cpu),
      MaxPduSize(maxPduSize),
      NegotiatedPdu(maxPduSize) {}

TS7Reply TS7Responder::Respond(TByteView pdu, TLoggedRequest& logged) {
    TS7Reply reply;
    TS7Request request;
    // A PDU that fails the header parse is neither logged nor answered.
    if (!ParseS7Request(pdu, request)) {
        reply.Close = true;
        return reply;
    }
    logged.PduType = request.Type;
    logged.PduReference = request.Reference;
    // Marked logged once the header parsed, even if the function later turns out malformed.
    reply.Logged = true;
    if (request.Type == kPduUserData) {
        logged.Function = kFuncUserData;
        // The userdata handler returns false for a parameter head it does not accept, and the
        // connection is closed instead of answered.
        reply.Close = !UserData.Respond(request, NegotiatedPdu, reply.Pdu, logged);
        return reply;
    }
    reply.Pdu = Job(request, logged);
    return reply;
}

std::vector<uint8_t> TS7Responder::Job(const TS7Request& request, TLoggedRequest& logged) {
    uint8_t function = 0;
    // A job with an empty parameter block has no function to dispatch.
    if (!request.Param.U8(0, function))
        return HeaderError(request, kErrClassService, kErrCodeSevere);
    logged.Function = function;
    // The whole request is measured, setup included: with 240 negotiated, a 14-byte parameter and
    // 220 data bytes give 244 and are refused.
    if (kJobHeaderSize + request.Param.Length() + request.Data.Length() > NegotiatedPdu)
        return HeaderError(request, kErrClassResources, kErrCodePduSize);
    switch (function) {
        case kFuncSetupComm:
            return SetupCommunication(request);
        case kFuncReadVar:
            return ReadVariables(request, logged);
        case kFuncWriteVar:
            return WriteVariables(request, logged);
        default:
            return HeaderError(request, kErrClassContext, kErrCodeContextNotSupported);
    }
}

std::vector<uint8_t> TS7Responder::SetupCommunication(const TS7Request& request) {
    uint16_t requested = 0;
    if (request.Param.Length() != kSetupParamSize || !request.Param.U16(6, requested))
        return HeaderError(request, kErrClassService, kErrCodeSevere);
    // The request is raised to the floor, then capped by the configured maximum, which wins if
    // lower: 0 gives 240; 960 with a 480 maximum gives 480.
    NegotiatedPdu = std::min(std::max(requested, kMinPduSize), MaxPduSize);
    // Function and reserved byte, then the same AMQ granted both ways, then the agreed PDU size.
    std::vector<uint8_t> param = {kFuncSetupComm, 0x00};
    PutU16(param, kGrantedAmq);
    PutU16(param, kGrantedAmq);
    PutU16(param, NegotiatedPdu);
    return BuildAckData(request.Reference, param, {});
}

std::vector<uint8_t> TS7Responder::ReadVariables(const TS7Request& request,
                                                 TLoggedRequest& logged) {
    std::vector<TVarItem> items;
    // A read job must carry no data block.
    if (!ParseVarItems(request.Param, items) || request.Data.Length() != 0)
        return HeaderError(request, kErrClassService, kErrCodeSevere);
    // Items are logged before any refusal, so refused requests still show what the client asked.
    for (const TVarItem& item : items) logged.Items.push_back(ToLoggedItem(item));
    // An S7-1200/1500 without PUT/GET access refuses the whole job in the header.
    if (!Cpu.PutGetAllowed() || RefuseMultiItems(items))
        return HeaderError(request, kErrClassContext, kErrCodeContextNotSupported);
    const std::vector<uint8_t> data = Variables.Read(items);
    // The reply is measured after it is built, since the values read decide its size: 200 data
    // bytes need 12+2+200 = 214.
    if (kAckHeaderSize + kVarReplyParamSize + data.size() > NegotiatedPdu)
        return HeaderError(request, kErrClassResources, kErrCodePduSize);
    // The count reflects items after refusal, e.g. 1 when only the first was served.
    const std::vector<uint8_t> param = {kFuncReadVar, static_cast<uint8_t>(items.size())};
    return BuildAckData(request.Reference, param, data);
}

std::vector<uint8_t> TS7Responder::WriteVariables(const TS7Request& request,
                                                  TLoggedRequest& logged) {
    std::vector<TVarItem> items;
    if (!ParseVarItems(request.Param, items))
        return HeaderError(request, kErrClassService, kErrCodeSevere);
    for (const TVarItem& item : items) logged.Items.push_back(ToLoggedItem(item));
    if (!Cpu.PutGetAllowed() || RefuseMultiItems(items))
        return HeaderError(request, kErrClassContext, kErrCodeContextNotSupported);
    std::vector<uint16_t> dataBytes;
    // Write returns one return code per item and fills dataBytes with one entry per item; logged
    // entries are indexed by the possibly shortened item list.
    const std::vector<uint8_t> codes = Variables.Write(items, request.Data, dataBytes);
    for (size_t i = 0; i < items.size(); ++i) logged.Items[i].DataBytes = dataBytes[i];
    const std::vector<uint8_t> param = {kFuncWriteVar, static_cast<uint8_t>(items.size())};
    return BuildAckData(request.Reference, param, codes);
}

bool TS7Responder::RefuseMultiItems(std::vector<TVarItem>& items) const {
    // A single item is never affected by the refusal setting.
    if (items.size() < 2) return false;
    switch (MultiItems.Refusal) {
        case TMultiItemRefusal::HeaderError:
            return true;
        case TMultiItemRefusal::FirstItemOnly:
            // Later items are dropped and the reply reports a single item.
            items.resize(1);
            return false;
        case TMultiItemRefusal::SurplusItemCode:
            // At least the first item is always served: with ItemsTaken 3 and five items, items 3
            // and 4 get SurplusCode; with ItemsTaken 0 every item after the first does.
            for (size_t i = static_cast<size_t>(std::max(MultiItems.ItemsTaken, 1));
                 i < items.size(); ++i)
                items[i].ForcedCode = MultiItems.SurplusCode;
            return false;
        case TMultiItemRefusal::None:
            break;
    }
    return false;
}

std::vector<uint8_t> TS7Responder::HeaderError(const TS7Request& request, uint8_t errorClass,
                                               uint8_t errorCode) const {
    uint8_t function = 0;
    request.Param.U8(0, function);
    // The error reply echoes the request's function byte with a zero item count and carries no
    // data.
    return BuildAckData(request.Reference, {function, 0x00}, {}, errorClass, errorCode);
}

}  // namespace corvane::plcsim
