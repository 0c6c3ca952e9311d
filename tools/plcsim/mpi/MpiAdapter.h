#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/SimConfig.h"
#include "line/LineDevice.h"
#include "mpi/MpiLineBlock.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Responder.h"

namespace corvane::plcsim {

// What goes wrong with the simulated adapter, switched by tests at run time.
enum class TMpiAdapterFault {
    None,
    Silence,             // data telegrams are taken, but neither acknowledged nor answered
    WrongCheckByte,      // reply telegrams close with a wrong check byte
    MissingDle,          // the PC's STX gets no DLE (the block after it is taken all the same)
    BrokenConnectReply,  // the connect reply is not of the connect kind
    DroppedLine,         // nothing is received or sent until the switch is cleared
    CutReply,            // reply telegrams stop in the middle
};

// What the adapter has seen, for tests.
struct TMpiAdapterCounters {
    int Identifies = 0;
    int BusParameters = 0;
    int Restarts = 0;
    int ConnectRequests = 0;
    int DataTelegrams = 0;
    int AcksReceived = 0;
    int AckMismatches = 0;  // acknowledgements naming another message than the last reply
    int Disconnects = 0;
    int BusLeaves = 0;
    int BrokenBlocks = 0;
};

// A serial MPI PC adapter with one S7 CPU behind it on the bus. It runs the
// character handshake from its side (DLE for the PC's STX and for each block
// taken; STX before each block of its own, sent on the PC's DLE), answers
// identify, bus parameters, restart, information and leave-the-bus, connects
// the PC to the CPU and carries data telegrams to the CPU's memory, with an
// acknowledgement before each reply. Blocks with a wrong check byte get no
// DLE. Once on the bus it keeps its bus parameters: further ones are answered
// with error 03 (after which the PC sends a restart) until it leaves the bus
// on the leave-the-bus request or a reset of the line. Used from one thread
// (TLineHost).
class TMpiAdapter : public TLineDevice {
  public:
    static constexpr int kAnyStation = -1;

    // plcStation: the CPU's bus address (kAnyStation: answers every one).
    TMpiAdapter(TPlcMemory& memory, TRequestLog& log, uint16_t pduSize = 240,
                int plcStation = kAnyStation, TCpuFamily cpu = TCpuFamily::S7300);

    void Receive(const uint8_t* data, size_t length, TLineSender& line) override;
    void Reset() override;  // and off the bus

    void SetFault(TMpiAdapterFault fault);
    TMpiAdapterFault Fault() const { return CurrentFault; }
    // The next bus parameters are answered with error 03 once, also off the bus.
    void AnswerError03Once() { Error03Pending = true; }
    // Answers as that CPU (mode, protection) from the next PLC connection on, instead of
    // a CPU of its own; the state must outlive the adapter.
    void ShareCpuState(const TCpuState& cpu) { SharedCpu = &cpu; }

    const TMpiAdapterCounters& Counters() const { return Seen; }
    bool OnBus() const { return BusJoined; }
    bool PlcConnected() const { return Connected; }
    int BusSpeed() const { return Speed; }
    int LocalStation() const { return Local; }

  private:
    enum class TState {
        Idle,       // waiting for the PC's STX
        InBlock,    // DLE sent for the STX: taking a block
        WaitGrant,  // STX sent: waiting for the PC's DLE to send the block
        WaitAck,    // block sent: waiting for the PC's DLE
        WaitTurn    // after a disconnect: STX and the answer go on the PC's DLE
    };
    // How a queued block leaves.
    enum class TBlockKind { Plain, Reply };
    struct TOutgoing {
        std::vector<uint8_t> Payload;
        TBlockKind Kind = TBlockKind::Plain;
    };

    void RestartHandshake();  // forgets a block half taken and the blocks not yet sent
    void Take(uint8_t byte);
    void TakeBlockByte(uint8_t byte);
    void StartBlock();
    void FinishBlock();
    void Handle(const std::vector<uint8_t>& payload);
    void HandleAdapterRequest(const std::vector<uint8_t>& payload);
    void HandleTelegram(const std::vector<uint8_t>& payload);
    void HandleConnectRequest(const std::vector<uint8_t>& payload);
    void HandleData(const std::vector<uint8_t>& payload);
    void Queue(std::vector<uint8_t> payload, TBlockKind kind = TBlockKind::Plain);
    std::vector<uint8_t> TelegramHeader() const;
    void SendFront();
    void SendByte(uint8_t byte);
    uint8_t NextMessage();

    TPlcMemory& Memory;
    TRequestLog& Log;
    const uint16_t PduSize;
    const int PlcStation;
    const TCpuFamily Cpu;
    const TCpuState* SharedCpu = nullptr;
    std::unique_ptr<TS7Responder> Responder;  // one per PLC connection
    TLineSender* Line = nullptr;              // during Receive
    TLineBlockParser Parser;
    TState State = TState::Idle;
    std::deque<TOutgoing> Outgoing;
    TMpiAdapterFault CurrentFault = TMpiAdapterFault::None;
    TMpiAdapterCounters Seen;
    bool Error03Pending = false;
    bool BusJoined = false;
    bool Connected = false;
    bool TurnAfterBlock = false;  // the block just taken was a disconnect
    int Speed = 0;
    int Local = 0;
    uint8_t Station = 2;        // of the CPU the PC connected to
    uint8_t PcConnection = 0;   // the PC's connection number
    uint8_t CpuConnection = 2;  // ours, renewed at every connection
    uint8_t MessageNumber = 0;  // of the CPU's replies
    uint8_t LastReplyMessage = 0;
};

}  // namespace corvane::plcsim
