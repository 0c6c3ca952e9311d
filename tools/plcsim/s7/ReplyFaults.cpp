/*
 * Spoils S7 reply PDUs and plans how reply frames go out. ApplyPduFault edits a finished PDU in
 * place through helpers that rewrite the header's parameter and data length words to match what
 * they leave. PlanSends turns one finished frame into a list of send steps, each a pause and a
 * byte block, for stalled, split, cut, padded, repeated or noise frames. Both switch on the fault
 * kind and pass other kinds through unchanged.
 */
#include "s7/ReplyFaults.h"

#include <algorithm>

#include "core/WireBytes.h"
#include "iso/IsoFrame.h"
#include "s7/S7Constants.h"

namespace corvane::plcsim {
namespace {

// Header offsets: parameter length at 6, data length at 8, the ack header's error class and code
// at 10 and 11, and the PDU reference at 4.
constexpr size_t kParamLengthAt = 6;
constexpr size_t kDataLengthAt = 8;
constexpr size_t kErrorClassAt = 10;
constexpr size_t kReferenceAt = 4;
constexpr size_t kUserDataErrorAt = 10;  // inside the 12-byte userdata reply parameters
constexpr uint16_t kPastFrame = 1024;
constexpr size_t kMaxFaultFrame = 65535;

size_t HeaderSize(const std::vector<uint8_t>& pdu) {
    // A userdata reply uses the job header, which has no error bytes; any other PDU is treated as
    // an ack header.
    return pdu.size() > 1 && pdu[1] == kPduUserData ? kJobHeaderSize : kAckHeaderSize;
}

// Keeps the header and the first keep bytes of the parameters; drops the data.
void Truncate(std::vector<uint8_t>& pdu, size_t keepParam) {
    const size_t header = HeaderSize(pdu);
    // Example: 14 parameter bytes with keep 2 leave 2 parameter bytes and no data; a PDU shorter
    // than that keeps what it has and the length word is set to what remains.
    const size_t param = std::min<size_t>(GetU16(pdu, kParamLengthAt), keepParam);
    pdu.resize(std::min(pdu.size(), header + param));
    SetU16(pdu, kParamLengthAt, static_cast<uint16_t>(pdu.size() - header));
    SetU16(pdu, kDataLengthAt, 0);
}

void PutHeaderError(const TReplyFault& fault, std::vector<uint8_t>& pdu) {
    const size_t header = HeaderSize(pdu);
    if (header == kJobHeaderSize) {  // userdata: error word in the parameters, no values
        Truncate(pdu, 12);
        // Error class in the high byte and code in the low byte of the userdata parameters' error
        // word.
        SetU16(pdu, header + kUserDataErrorAt,
               static_cast<uint16_t>(fault.ErrorClass << 8 | fault.ErrorCode));
        // A four-byte data item replaces the values, with the object-missing return code and no
        // payload.
        pdu.insert(pdu.end(), {kRcObjectMissing, kDataNull, 0, 0});
        SetU16(pdu, kDataLengthAt, 4);
        return;
    }
    // Keeps only the function code and item count.
    Truncate(pdu, 2);
    if (pdu.size() == kAckHeaderSize + 2) pdu.back() = 0;  // no items in an error reply
    // Written only when the ack header is whole, since the error bytes sit inside it.
    if (pdu.size() >= kAckHeaderSize) {
        pdu[kErrorClassAt] = fault.ErrorClass;
        pdu[kErrorClassAt + 1] = fault.ErrorCode;
    }
}

void PutWrongFunction(std::vector<uint8_t>& pdu) {
    const size_t at = HeaderSize(pdu);
    if (at >= pdu.size()) return;
    // Read becomes write and any other function becomes read, so the code always differs from what
    // the responder put there.
    pdu[at] = pdu[at] == kFuncReadVar ? kFuncWriteVar : kFuncReadVar;
}

// A userdata reply's one data item answers with code and carries no values.
void PutUserDataReturnCode(uint8_t code, std::vector<uint8_t>& pdu) {
    const size_t data = kJobHeaderSize + GetU16(pdu, kParamLengthAt);
    // Only a reply holding a whole four-byte data item is changed.
    if (pdu.size() < data + 4) return;
    pdu.resize(data);
    pdu.insert(pdu.end(), {code, kDataNull, 0, 0});
    SetU16(pdu, kDataLengthAt, 4);
}

// Every item of a read or write reply answers with the same return code.
void PutItemReturnCode(uint8_t code, std::vector<uint8_t>& pdu) {
    const size_t header = HeaderSize(pdu);
    if (header == kJobHeaderSize) return PutUserDataReturnCode(code, pdu);
    if (pdu.size() < header + 2) return;
    const uint8_t function = pdu[header];
    const uint8_t count = pdu[header + 1];
    if (function != kFuncReadVar && function != kFuncWriteVar) return;
    // Item data is rebuilt from the count byte: a write item takes one code byte, a read item four
    // bytes with no values, so 3 read items give 12 data bytes.
    pdu.resize(header + 2);
    for (uint8_t i = 0; i < count; ++i) {
        if (function == kFuncWriteVar)
            pdu.push_back(code);
        else
            pdu.insert(pdu.end(), {code, kDataNull, 0, 0});
    }
    // The data length covers what follows the function and count bytes.
    SetU16(pdu, kDataLengthAt, static_cast<uint16_t>(pdu.size() - header - 2));
}

// The item count byte of a read or write reply; with no items the data goes too.
// A userdata reply has one data item and no count: 0 items drop its data.
void PutItemCount(int items, std::vector<uint8_t>& pdu) {
    const size_t header = HeaderSize(pdu);
    if (header == kJobHeaderSize) {
        // Truncating to the full parameter length keeps every parameter and drops the data.
        if (items == 0) Truncate(pdu, GetU16(pdu, kParamLengthAt));
        return;
    }
    if (pdu.size() < header + 2) return;
    // Counts outside 0..255 are clamped to fit the byte.
    pdu[header + 1] = static_cast<uint8_t>(std::clamp(items, 0, 255));
    if (items > 0) return;
    // Data starts right after the parameters, so cutting there removes every item.
    pdu.resize(header + GetU16(pdu, kParamLengthAt));
    SetU16(pdu, kDataLengthAt, 0);
}

std::vector<TSendStep> SplitSends(const TReplyFault& fault, const std::vector<uint8_t>& frame) {
    // At least two pieces and at most one per byte: Parts 3 on a 10-byte frame gives pieces ending
    // at 3, 6 and 10.
    const size_t parts = std::clamp<size_t>(static_cast<size_t>(std::max(fault.Parts, 2)), 2,
                                            std::max<size_t>(frame.size(), 1));
    std::vector<TSendStep> steps;
    size_t at = 0;
    for (size_t i = 0; i < parts; ++i) {
        const size_t end = frame.size() * (i + 1) / parts;
        // Only pieces after the first wait PauseMs.
        steps.push_back({i == 0 ? 0 : fault.PauseMs, {frame.begin() + at, frame.begin() + end}});
        at = end;
    }
    return steps;
}

std::vector<uint8_t> Resized(const std::vector<uint8_t>& frame, int bytes, bool rewriteLength) {
    // Negative sizes become 0 and sizes are capped at 65535; growth is zero-filled.
    const size_t size = std::min<size_t>(static_cast<size_t>(std::max(bytes, 0)), kMaxFaultFrame);
    std::vector<uint8_t> out = frame;
    out.resize(size, 0);
    // The TPKT length word at offset 2 is rewritten only when the frame still holds a whole TPKT
    // header.
    if (rewriteLength && size >= kTpktHeaderSize) SetU16(out, 2, static_cast<uint16_t>(size));
    return out;
}

std::vector<uint8_t> Noise(int bytes) {
    // 1..4096 bytes from a fixed shift-and-xor sequence, so the same count always yields the same
    // bytes.
    std::vector<uint8_t> out(static_cast<size_t>(std::clamp(bytes, 1, 4096)));
    uint32_t state = 0x2545F491u;
    for (uint8_t& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    out[0] = out[0] == kTpktVersion ? 0xA5 : out[0];  // never looks like a TPKT
    return out;
}

}  // namespace

void ApplyPduFault(const TReplyFault& fault, std::vector<uint8_t>& pdu) {
    // PDUs shorter than a job header are left unchanged.
    if (pdu.size() < kJobHeaderSize) return;
    switch (fault.Kind) {
        case TReplyFaultKind::HeaderError:
            PutHeaderError(fault, pdu);
            break;
        case TReplyFaultKind::WrongFunction:
            PutWrongFunction(pdu);
            break;
        case TReplyFaultKind::ItemReturnCode:
            PutItemReturnCode(fault.ReturnCode, pdu);
            break;
        case TReplyFaultKind::WrongReference:
            SetU16(pdu, kReferenceAt,
                   static_cast<uint16_t>(GetU16(pdu, kReferenceAt) + fault.ReferenceOffset));
            break;
        case TReplyFaultKind::ItemCount:
            PutItemCount(fault.Items, pdu);
            break;
        case TReplyFaultKind::LengthsPastFrame:
            SetU16(
                pdu, kDataLengthAt,
                static_cast<uint16_t>(std::min(GetU16(pdu, kDataLengthAt) + kPastFrame, 0xFFFF)));
            break;
        default:
            break;
    }
}

std::vector<TSendStep> PlanSends(const TReplyFault& fault, const std::vector<uint8_t>& frame) {
    switch (fault.Kind) {
        case TReplyFaultKind::Stall:
            // A negative stall time counts as no pause.
            return {{std::max(fault.StallMs, 0), frame}};
        case TReplyFaultKind::Split:
            return SplitSends(fault, frame);
        case TReplyFaultKind::EmptyDataFirst: {
            // 0..16 empty data frames go out before the real one.
            std::vector<TSendStep> steps(static_cast<size_t>(std::clamp(fault.EmptyFrames, 0, 16)),
                                         TSendStep{0, BuildDataFrame({})});
            steps.push_back({0, frame});
            return steps;
        }
        case TReplyFaultKind::ShortFrame:
            // Cut to at most Bytes with a matching TPKT length; the two cases below keep the old
            // length word, so it claims more than arrives.
            return {{0, Resized(frame, std::min<int>(fault.Bytes, frame.size()), true)}};
        case TReplyFaultKind::TruncatedFrame:
        case TReplyFaultKind::ResetMidReply:
            return {{0, Resized(frame, std::min<int>(fault.Bytes, frame.size()), false)}};
        case TReplyFaultKind::OverlongFrame:
            // Padded with zeros to at least Bytes, with the length word rewritten.
            return {{0, Resized(frame, std::max<int>(fault.Bytes, frame.size()), true)}};
        case TReplyFaultKind::Garbage:
            return {{0, Noise(fault.Bytes)}};
        case TReplyFaultKind::Duplicate:
            return {{0, frame}, {0, frame}};
        case TReplyFaultKind::WrongTpdu: {
            std::vector<uint8_t> out = frame;
            // Replaces the byte one past the TPKT header with fault.Tpdu; frames too short for it
            // go out unchanged.
            if (out.size() > kTpktHeaderSize + 1) out[kTpktHeaderSize + 1] = fault.Tpdu;
            return {{0, out}};
        }
        default:
            return {{0, frame}};
    }
}

}  // namespace corvane::plcsim
