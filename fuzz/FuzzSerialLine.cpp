// TKyCommModem's reading and writing over the fake serial device, which hands
// it the input as scripted chunks (see FakeSerial.h). The first bytes pick the
// calls: ReadData with a wanted count and capacity, Read, Write, InQueue, a
// close and reopen; every byte, silence and line fault comes from the script.
// ReadData must never store more than it was allowed to nor run on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FakeSerial.h"
#include "FakeWire.h"
#include "FuzzInput.h"
#include "serial/KyCommModem.h"
#include "util/Generic.h"

namespace {

constexpr int kCalls = 8;
constexpr uint32_t kTimeoutMs = 40;
constexpr uint8_t kGuard = 0xA5;

void ReadDataWithin(corvane::TKyCommModem& port, int wanted, int capacity) {
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 16, kGuard);
    const int got = port.ReadData(buffer.data(), capacity, wanted, kTimeoutMs);
    if (got < 0 || got > capacity || (wanted > 0 && got > wanted)) std::abort();
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
        if (buffer[i] != kGuard) std::abort();
}

void RunCall(corvane::TKyCommModem& port, uint8_t choice, uint8_t size) {
    uint8_t block[300] = {};
    switch (choice % 6) {
        case 0:
        case 1:
            ReadDataWithin(port, size % 40, std::max(1, size / 2));
            break;
        case 2:
            if (port.Read(block, size, size % 7) < 0) std::abort();
            break;
        case 3:
            port.Write(block, size);
            break;
        case 4:
            if (port.InQueue() < 0) std::abort();
            break;
        default:
            port.Close();
            port.Open();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::fuzzing::TFuzzInput input(data, size);
    uint8_t choices[kCalls][2];
    for (auto& call : choices) {
        call[0] = input.Byte();
        call[1] = input.Byte();
    }
    const std::vector<uint8_t> script = input.Rest();
    corvane::fuzzing::LoadSerialLine(script.data(), script.size());
    corvane::SetTickSource(corvane::fuzzing::FuzzTicks);
    {
        corvane::TKyCommModem port;
        port.SetPortParams("COM1", 9600, 2, 8, 0, 2, false);
        port.SetModem("", kTimeoutMs, kTimeoutMs, false);
        if (port.Open())
            for (const auto& call : choices) RunCall(port, call[0], call[1]);
    }
    corvane::SetTickSource(nullptr);
    return 0;
}
