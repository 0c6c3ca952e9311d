#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/SimFaults.h"
#include "line/LineDevice.h"
#include "ppi/PpiFaults.h"
#include "ppi/PpiFrame.h"
#include "s7/PlcMemory.h"
#include "s7/RequestLog.h"
#include "s7/S7Responder.h"

namespace corvane::plcsim {

// What a PPI slave shares with the rest of the simulator.
struct TPpiContext {
    TPlcMemory& Memory;
    TRequestLog& Log;
    TSimFaults& Faults;  // S7 reply faults (those that spoil the PDU)
    TPpiFaults& LineFaults;
    uint8_t Station = 2;     // the CPU's PPI address
    uint16_t PduSize = 240;  // the most setup communication grants (a frame holds 252)
};

// A simulated S7-200 on a PPI line (timers and counters answer to the
// S7-200's area codes only). A request frame addressed to its station
// is acknowledged with E5 and answered by the S7 responder; the response
// waits for the master's poll (after as many E5 answers as the switches ask
// for). V memory is data block 1; inputs, outputs, flags, timers, counters
// and the analog areas are the memory's. Frames for other stations and
// broken frames are ignored, as on the bus.
class TPpiSlave : public TLineDevice {
  public:
    static constexpr size_t kVMemorySize = 10240;
    static constexpr size_t kAnalogAreaSize = 64;  // AIW0..AIW62, AQW0..AQW62
    static constexpr size_t kGarbageSize = 5;

    explicit TPpiSlave(const TPpiContext& context);

    void Receive(const uint8_t* data, size_t length, TLineSender& line) override;
    void Reset() override;

    // Counters for tests (read them through the host's WithDevice).
    size_t Requests() const { return RequestCount; }
    size_t Polls() const { return PollCount; }
    const std::vector<TPpiFrame>& Frames() const { return Received; }

  private:
    void Handle(const TPpiFrame& frame, TLineSender& line);
    void HandleRequest(const TPpiFrame& frame, TLineSender& line);
    void HandlePoll(const TPpiFrame& frame, TLineSender& line);
    // The response frame for pdu, spoilt as the fault says.
    std::vector<uint8_t> ResponseFrame(uint8_t master, const std::vector<uint8_t>& pdu) const;
    void SendResponse(TLineSender& line);
    static void SendByte(TLineSender& line, uint8_t byte);

    TPpiContext Context;
    TS7Responder Responder;
    TPpiFrameReader Reader;
    std::vector<uint8_t> Response;  // the response frame waiting for a poll
    bool ResponseDue = false;
    int AcksLeft = 0;
    TPpiFault Fault = TPpiFault::None;  // the fault of the request in progress
    size_t RequestCount = 0;
    size_t PollCount = 0;
    std::vector<TPpiFrame> Received;
};

}  // namespace corvane::plcsim
