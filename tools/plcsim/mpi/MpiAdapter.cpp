/*
 * Simulates a serial MPI PC adapter with one CPU behind it. Receive feeds each byte to Take, a
 * handshake state machine; block bytes go through TLineBlockParser, and a sound block is
 * acknowledged with DLE and passed to Handle. Handle answers adapter requests itself and hands
 * data telegrams to a TS7Responder built anew at each connect request. Answers wait in Outgoing
 * and leave one block at a time: each is announced by STX, sent on the PC's DLE, and leaves the
 * queue when the PC acknowledges it with DLE. Line is set only inside Receive, so every byte goes
 * out while the PC's bytes are being taken.
 */
#include "mpi/MpiAdapter.h"

#include <initializer_list>
#include <utility>

#include "core/WireBytes.h"

namespace corvane::plcsim {
namespace {

// Adapter requests: 01, code, 02.
constexpr uint8_t kAdapterRequest = 0x01;
constexpr uint8_t kIdentify = 0x0D;
constexpr uint8_t kBusParameters = 0x03;
constexpr uint8_t kRestart = 0x0C;
constexpr uint8_t kInformation = 0x07;
constexpr uint8_t kLeaveBus = 0x04;
constexpr size_t kBusSpeedPos = 15;
constexpr size_t kBusLocalPos = 16;
constexpr size_t kBusParametersLength = 23;

const std::vector<uint8_t> kVersionAnswer = {0x01, 0x0D, 0x20, 'V', '0', '0', '.', '8', '3'};
const std::vector<uint8_t> kError03Answer = {0x01, 0x03, 0x20, 'E', '=', '0', '3', 0x00, 0x00};
const std::vector<uint8_t> kLeaveAnswer = {0x01, 0x04, 0x00};
constexpr size_t kInformationLength = 133;

// Telegrams to the CPU: 04, 80 | station, 80 | source, length code, then
// the connection numbers (to, from) and the function.
constexpr uint8_t kTelegramMark = 0x04;
constexpr uint8_t kStationFlag = 0x80;
constexpr uint8_t kConnectRequestCode = 0x0D;
constexpr uint8_t kTelegramCode = 0x0C;
constexpr size_t kConnectRequestLength = 18;
constexpr size_t kTelegramHeader = 6;
constexpr size_t kPcConnectionPos = 5;
constexpr uint8_t kFunctionData = 0xF1;
constexpr uint8_t kFunctionAck = 0xB0;
constexpr uint8_t kFunctionDisconnect = 0x80;
constexpr uint8_t kFunctionConfirm = 0x05;
const std::vector<uint8_t> kConnectReplyBody = {0xD0, 0x04, 0x00, 0x80, 0x00, 0x02,
                                                0x00, 0x02, 0x01, 0x00, 0x01, 0x00};
constexpr uint8_t kBrokenConnectKind = 0xD1;

std::vector<uint8_t> Cat(std::vector<uint8_t> head, std::initializer_list<uint8_t> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TMpiAdapter::TMpiAdapter(TPlcMemory& memory, TRequestLog& log, uint16_t pduSize, int plcStation,
                         TCpuFamily cpu)
    : Memory(memory), Log(log), PduSize(pduSize), PlcStation(plcStation), Cpu(cpu) {}

void TMpiAdapter::SetFault(TMpiAdapterFault fault) {
    // A line that comes back finds the adapter waiting for the PC, still on the
    // bus: only the line to the PC was gone.
    if (CurrentFault == TMpiAdapterFault::DroppedLine && fault != CurrentFault) RestartHandshake();
    CurrentFault = fault;
}

// Besides the handshake, the bus and the PLC connection are dropped; the counters, a pending error
// 03, the responder and the connection numbers stay as they are.
void TMpiAdapter::Reset() {
    RestartHandshake();
    BusJoined = false;
    Connected = false;
}

void TMpiAdapter::RestartHandshake() {
    State = TState::Idle;
    Outgoing.clear();
    Parser.Clear();
}

// Under DroppedLine the bytes are lost without touching the handshake state; outside this call
// SendByte and SendFront send nothing.
void TMpiAdapter::Receive(const uint8_t* data, size_t length, TLineSender& line) {
    if (CurrentFault == TMpiAdapterFault::DroppedLine) return;
    Line = &line;
    for (size_t i = 0; i < length; ++i) Take(data[i]);
    Line = nullptr;
}

void TMpiAdapter::SendByte(uint8_t byte) {
    if (Line != nullptr) Line->Send(&byte, 1);
}

// ---- The character handshake -------------------------------------------------------

void TMpiAdapter::Take(uint8_t byte) {
    // In the waiting states only the PC's DLE moves on: in WaitGrant it grants the STX already
    // sent, in WaitTurn the STX goes out only now with the block, and in WaitAck it acknowledges
    // the front block, which is dropped before the next one is announced. Any other byte, in any
    // state but InBlock, is ignored unless it is an STX.
    switch (State) {
        case TState::InBlock:
            TakeBlockByte(byte);
            return;
        case TState::WaitGrant:
            if (byte == kLineDle) {
                SendFront();
                State = TState::WaitAck;
                return;
            }
            break;
        case TState::WaitTurn:
            if (byte == kLineDle) {
                SendByte(kLineStx);
                SendFront();
                State = TState::WaitAck;
                return;
            }
            break;
        case TState::WaitAck:
            if (byte == kLineDle) {
                Outgoing.pop_front();
                State = Outgoing.empty() ? TState::Idle : TState::WaitGrant;
                if (State == TState::WaitGrant) SendByte(kLineStx);
                return;
            }
            break;
        case TState::Idle:
            break;
    }
    // An STX out of turn starts over: the PC has given up on what was pending.
    if (byte == kLineStx) StartBlock();
}

// Queued answers are dropped too. Under MissingDle the DLE is withheld but the state still becomes
// InBlock, so the following block is taken.
void TMpiAdapter::StartBlock() {
    Outgoing.clear();
    Parser.Clear();
    State = TState::InBlock;
    if (CurrentFault != TMpiAdapterFault::MissingDle) SendByte(kLineDle);
}

void TMpiAdapter::TakeBlockByte(uint8_t byte) {
    // The PC may repeat its STX before the block begins.
    if (!Parser.Started() && byte == kLineStx) return;
    switch (Parser.Add(byte)) {
        case TLineBlockParser::TResult::More:
            return;
        case TLineBlockParser::TResult::Broken:
            ++Seen.BrokenBlocks;
            Parser.Clear();
            State = TState::Idle;  // no DLE: the PC sends again or gives up
            return;
        case TLineBlockParser::TResult::Sound:
            FinishBlock();
            return;
    }
}

void TMpiAdapter::FinishBlock() {
    // Copied before Clear, since Payload() returns the parser's own buffer.
    const std::vector<uint8_t> payload = Parser.Payload();
    Parser.Clear();
    // The block is acknowledged before Handle runs, so this DLE precedes any answer on the line.
    SendByte(kLineDle);
    // Reset here so that only a disconnect in this very block, set by HandleTelegram, holds back
    // the STX.
    TurnAfterBlock = false;
    Handle(payload);
    if (Outgoing.empty()) {
        State = TState::Idle;
    } else if (TurnAfterBlock) {
        State = TState::WaitTurn;
    } else {
        SendByte(kLineStx);
        State = TState::WaitGrant;
    }
}

void TMpiAdapter::Queue(std::vector<uint8_t> payload, TBlockKind kind) {
    Outgoing.push_back({std::move(payload), kind});
}

// The front block is not removed here; Take drops it on the PC's acknowledging DLE.
void TMpiAdapter::SendFront() {
    if (Outgoing.empty() || Line == nullptr) return;
    const TOutgoing& next = Outgoing.front();
    std::vector<uint8_t> block = FrameLineBlock(next.Payload);
    if (next.Kind == TBlockKind::Reply && CurrentFault == TMpiAdapterFault::WrongCheckByte) {
        // Only Reply blocks are spoiled; XOR with a nonzero value always changes the check byte,
        // the frame's last byte.
        block.back() ^= 0x5A;
    }
    if (next.Kind == TBlockKind::Reply && CurrentFault == TMpiAdapterFault::CutReply) {
        // Keeps the first half, e.g. 10 bytes of a 20-byte frame, so the check byte never arrives.
        block.resize(block.size() / 2);
    }
    Line->Send(block.data(), block.size());
}

// ---- Blocks from the PC ------------------------------------------------------------

void TMpiAdapter::Handle(const std::vector<uint8_t>& payload) {
    // Adapter requests need three bytes since payload[1] is read; telegrams need a function byte
    // after the six-byte header. Other payloads get no answer, though their DLE has already gone
    // out.
    if (payload.size() >= 3 && payload[0] == kAdapterRequest) {
        HandleAdapterRequest(payload);
    } else if (payload.size() > kTelegramHeader && payload[0] == kTelegramMark) {
        HandleTelegram(payload);
    }
}

void TMpiAdapter::HandleAdapterRequest(const std::vector<uint8_t>& payload) {
    switch (payload[1]) {
        case kIdentify:
            ++Seen.Identifies;
            Queue(kVersionAnswer);
            return;
        case kBusParameters:
            ++Seen.BusParameters;
            if (Error03Pending || BusJoined) {  // on the bus already: it keeps what it has
                Error03Pending = false;
                Queue(kError03Answer);
                return;
            }
            // A request of the wrong length is counted but gets no answer, and the adapter stays
            // off the bus.
            if (payload.size() != kBusParametersLength) return;
            Speed = payload[kBusSpeedPos];
            Local = payload[kBusLocalPos];
            BusJoined = true;
            Queue(kVersionAnswer);
            return;
        case kRestart:
            ++Seen.Restarts;
            // A restart joins the bus without new parameters, keeping Speed and Local from before.
            BusJoined = true;
            Queue(kVersionAnswer);
            return;
        case kInformation:
            Queue(std::vector<uint8_t>(kInformationLength, 0x20));
            return;
        case kLeaveBus:
            ++Seen.BusLeaves;
            // Leaving the bus also ends the PLC connection.
            BusJoined = false;
            Connected = false;
            Queue(kLeaveAnswer);
            return;
        default:
            return;
    }
}

void TMpiAdapter::HandleTelegram(const std::vector<uint8_t>& payload) {
    // The flag is masked off, e.g. 0x82 gives station 2.
    const uint8_t station = payload[1] & static_cast<uint8_t>(~kStationFlag);
    // Off the bus, or for a station other than the configured one, telegrams are dropped without
    // an answer.
    if (!BusJoined || (PlcStation != kAnyStation && station != PlcStation)) return;
    // A connect request is known by its code and exact length; its station is the one every later
    // header names.
    if (payload[3] == kConnectRequestCode && payload.size() == kConnectRequestLength) {
        Station = station;
        HandleConnectRequest(payload);
        return;
    }
    if (payload[3] != kTelegramCode || payload.size() <= kTelegramHeader) return;
    switch (payload[kTelegramHeader]) {
        case kFunctionConfirm:
            Connected = true;
            Queue(Cat(TelegramHeader(), {kFunctionConfirm, 0x01}));
            return;
        case kFunctionData:
            if (Connected) HandleData(payload);
            return;
        case kFunctionAck:
            ++Seen.AcksReceived;
            // An acknowledgement too short to carry a message number counts as a mismatch too.
            if (payload.size() < kTelegramHeader + 3 ||
                payload[kTelegramHeader + 2] != LastReplyMessage)
                ++Seen.AckMismatches;
            return;
        case kFunctionDisconnect:
            ++Seen.Disconnects;
            Connected = false;
            // Makes FinishBlock wait for the PC's DLE before sending the STX of this answer.
            TurnAfterBlock = true;
            Queue(Cat(TelegramHeader(), {kFunctionDisconnect}));
            return;
        default:
            return;
    }
}

void TMpiAdapter::HandleConnectRequest(const std::vector<uint8_t>& payload) {
    ++Seen.ConnectRequests;
    PcConnection = payload[kPcConnectionPos];
    // Wraps from 0x7F to 2; starting at 2, the first connection gets 3.
    CpuConnection = static_cast<uint8_t>(CpuConnection == 0x7F ? 2 : CpuConnection + 1);
    // A new responder replaces any earlier one; with a shared CPU state set it answers as that
    // CPU, otherwise as one of the configured family.
    Responder = SharedCpu != nullptr ? std::make_unique<TS7Responder>(Memory, PduSize, *SharedCpu)
                                     : std::make_unique<TS7Responder>(Memory, PduSize, Cpu);
    std::vector<uint8_t> reply = TelegramHeader();
    PutBytes(reply, kConnectReplyBody);
    // Overwrites the first byte after the header, the reply's kind.
    if (CurrentFault == TMpiAdapterFault::BrokenConnectReply)
        reply[kTelegramHeader] = kBrokenConnectKind;
    Queue(std::move(reply));
}

// A data telegram: F1, the PC's message number, an S7 PDU. Acknowledged
// with the PC's number, then answered with a number of the CPU's own.
void TMpiAdapter::HandleData(const std::vector<uint8_t>& payload) {
    ++Seen.DataTelegrams;
    // Under Silence, or before any connect request, the telegram is counted but nothing is queued.
    if (CurrentFault == TMpiAdapterFault::Silence || !Responder) return;
    // The PC's message number is at 7; the PDU runs from 8 to the end.
    const uint8_t message = payload[kTelegramHeader + 1];
    TLoggedRequest logged;
    const TByteView pdu =
        TByteView(payload).Sub(kTelegramHeader + 2, payload.size() - kTelegramHeader - 2);
    TS7Reply reply = Responder->Respond(pdu, logged);
    if (reply.Logged) Log.Add(logged);
    // Queued first, so the acknowledgement goes out as its own block before the reply.
    Queue(Cat(TelegramHeader(), {kFunctionAck, 0x01, message}));
    // A reply marked Close ends with the acknowledgement alone.
    if (reply.Close) return;
    LastReplyMessage = NextMessage();
    std::vector<uint8_t> telegram = Cat(TelegramHeader(), {kFunctionData, LastReplyMessage});
    PutBytes(telegram, reply.Pdu);
    // Only this block is spoiled by WrongCheckByte or CutReply.
    Queue(std::move(telegram), TBlockKind::Reply);
}

// Byte 1 names the connected CPU's station and byte 2 the local station, both flagged; the PC's
// connection number precedes the CPU's.
std::vector<uint8_t> TMpiAdapter::TelegramHeader() const {
    return {kTelegramMark,
            static_cast<uint8_t>(kStationFlag | Station),
            static_cast<uint8_t>(kStationFlag | Local),
            kTelegramCode,
            PcConnection,
            CpuConnection};
}

uint8_t TMpiAdapter::NextMessage() {
    // Never yields 0: the first reply gets 1, and after 0xFF it goes back to 1.
    MessageNumber = static_cast<uint8_t>(MessageNumber == 0xFF ? 1 : MessageNumber + 1);
    return MessageNumber;
}

}  // namespace corvane::plcsim
