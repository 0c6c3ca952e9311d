// The simulator's own request parsers: TPKT header, COTP connection request
// and data TPDU (IsoFrame), then the S7 job or userdata in it through
// TS7Responder, the way a session meets them (system status lists and their
// follow-up requests included). The first byte picks the CPU family, the PDU
// size and the CPU's state. Per frame a control byte:
// bit 0 hands a length-prefixed S7 PDU to the responder directly, else a
// TPKT follows, as long as its header says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "core/CpuPersonality.h"
#include "iso/IsoFrame.h"
#include "s7/CpuState.h"
#include "s7/S7Responder.h"

namespace {

using namespace corvane::plcsim;
using corvane::fuzzing::TFuzzInput;

constexpr int kMaxFrames = 8;

void Answer(TS7Responder& responder, TByteView pdu) {
    TLoggedRequest logged;
    responder.Respond(pdu, logged);
}

void HandleFrame(const TSimConfig& config, TS7Responder& responder,
                 const std::vector<uint8_t>& frame) {
    switch (TpduCode(frame)) {
        case kCotpConnectRequest: {
            TConnectRequest request;
            if (ParseConnectRequest(frame, request) && TsapsAccepted(request, config)) {
                BuildConnectConfirm(request, 1);
            }
            break;
        }
        case kCotpData: {
            TByteView payload;
            bool last = false;
            if (ParseDataFrame(frame, payload, last)) Answer(responder, payload);
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    TSimConfig config;
    const uint8_t setup = input.Byte();
    const std::vector<TCpuPersonality>& families = Personalities();
    config.Cpu = families[(setup >> 2 & 7) % families.size()].Family;
    config.PduSize = (setup & 2) ? 960 : 240;
    config.PutGetAccess = (setup & 0x20) == 0;
    config.StartInStop = (setup & 0x40) != 0;
    if (setup & 0x80) config.OptimizedDbs = {2};
    const TCpuState cpu(config);
    TPlcMemory memory;
    memory.DefineDb(1, 64);
    memory.DefineDb(2, 1024);
    TS7Responder responder(memory, config.PduSize, cpu);
    for (int i = 0; i < kMaxFrames && !input.Empty(); ++i) {
        if (input.Byte() & 1) {
            const std::vector<uint8_t> pdu = input.Take(input.Word());
            Answer(responder, TByteView(pdu));
            continue;
        }
        std::vector<uint8_t> frame = input.Take(kTpktHeaderSize);
        size_t length = 0;
        if (frame.size() < kTpktHeaderSize || !ParseTpktHeader(frame.data(), length) ||
            length < kTpktHeaderSize) {
            continue;
        }
        const std::vector<uint8_t> body = input.Take(length - kTpktHeaderSize);
        frame.insert(frame.end(), body.begin(), body.end());
        HandleFrame(config, responder, frame);
    }
    return 0;
}
