// The MPI adapter driver's receive paths: the start-up, the PLC connection,
// requests and disconnects, over a line whose reads come from the input. The
// first byte picks the services to run once connected; the rest is a list of
// chunks, each a kind byte, a length byte and that many bytes, served one
// after the other; bit 7 of the kind puts a moment of silence after the
// chunk. Kind 0 sends the bytes as they are; kind 1 frames them as a block
// and puts the PDU reference of the last request into them where a reply
// telegram carries it (so that the fuzzer reaches the reply's parsing); any
// other kind frames them unchanged. Silence also ends the input.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "FuzzInput.h"
#include "serial/MpiFraming.h"
#include "serial/MpiTelegram.h"
#include "serial/PlexaMPI.h"
#include "serial/SerialLine.h"

namespace {

using corvane::fuzzing::TFuzzInput;

constexpr int kServiceCount = 3;
constexpr size_t kReferencePos = corvane::kMpiPduPos + 4;  // in a telegram
constexpr uint8_t kSilenceAfter = 0x80;

class TFuzzLine : public corvane::TSerialLine {
  public:
    explicit TFuzzLine(TFuzzInput& input) : Input(input) {}

    void OpenLine(const corvane::TSerialLineSettings&) override { Open = true; }
    bool IsOpen() override { return Open; }
    bool IsOnline() override { return Open; }
    bool Dial() override { return Open; }
    bool CloseLine() override {
        const bool wasOpen = Open;
        Open = false;
        return wasOpen;
    }
    void RequestAbort() override {}
    bool Write(const uint8_t* data, int32_t length) override {
        NoteReference(data, length);
        return true;
    }
    int32_t Read(uint8_t* buffer, int32_t capacity, int32_t wanted, uint32_t timeoutMs) override {
        int32_t count = 0;
        if (timeoutMs == 0) return 0;  // only what was there already: nothing
        while (count < wanted && count < capacity) {
            if (Pending.empty()) {
                if (Silent) {
                    Silent = false;  // the gap after a chunk
                    break;
                }
                if (!NextChunk()) break;
                continue;  // an empty chunk, or one with silence after it
            }
            buffer[count++] = Pending.front();
            Pending.pop_front();
        }
        return count;
    }
    corvane::TLogReport* Journal() override { return nullptr; }

  private:
    // The reference of a data telegram the driver wrote.
    void NoteReference(const uint8_t* data, int32_t length) {
        std::vector<uint8_t> payload(corvane::kFrameBufferSize);
        corvane::TMpiBlockReader reader(payload.data(), corvane::kFrameBufferSize);
        for (int32_t i = 0; i < length; ++i) {
            if (reader.Add(data[i]) != corvane::TMpiBlockReader::TState::More) break;
        }
        if (reader.Count() > static_cast<int32_t>(kReferencePos + 1) &&
            payload[corvane::kMpiFunctionPos] == corvane::kMpiFunctionData) {
            Reference[0] = payload[kReferencePos];
            Reference[1] = payload[kReferencePos + 1];
        }
    }

    bool NextChunk() {
        if (Input.Empty()) return false;
        const uint8_t kind = Input.Byte();
        Silent = (kind & kSilenceAfter) != 0;
        std::vector<uint8_t> bytes = Input.Chunk();
        if ((kind & ~kSilenceAfter) != 0) {
            if ((kind & ~kSilenceAfter) == 1 && bytes.size() > kReferencePos + 1) {
                bytes[kReferencePos] = Reference[0];
                bytes[kReferencePos + 1] = Reference[1];
            }
            std::vector<uint8_t> block(bytes.size() * 2 + corvane::kMpiBlockTrailer);
            const int32_t framed =
                corvane::EncodeMpiBlock(bytes.data(), static_cast<int32_t>(bytes.size()),
                                        block.data(), static_cast<int32_t>(block.size()));
            bytes.assign(block.begin(), block.begin() + framed);
        }
        Pending.insert(Pending.end(), bytes.begin(), bytes.end());
        return true;
    }

    TFuzzInput& Input;
    std::deque<uint8_t> Pending;
    uint8_t Reference[2] = {};
    bool Silent = false;
    bool Open = false;
};

void RunService(corvane::TPlexaMPI& driver, int choice) {
    uint8_t values[64] = {};
    switch (choice) {
        case 0:
            driver.ReadArea(CV_AREA_DB, 1, 0, sizeof(values), values);
            break;
        case 1:
            driver.WriteArea(CV_AREA_FLAGS, 0, 3, 4, values);
            break;
        case 2:
            driver.Disconnect(true);
            break;
        default: {
            corvane::TSystemTime time{};
            driver.ReadClock(&time);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    const uint8_t plan = input.Byte();
    TFuzzLine line(input);
    corvane::TPlexaMPI driver;
    driver.Configure(CV_CPU_S7_300, CV_LINK_MPI, 2, 2, 0, 0, 2, 1);
    const char* port = (plan & 1) != 0 ? "modem:ttyS0" : "ttyS0";
    // Every clock query moves the fuzz clock on by a millisecond: a time-out
    // of a second leaves the start-up room for its few hundred reads.
    driver.SetSerialParams(port, 38400, 1000, "", 100, false);
    driver.UseLine(&line);
    if (driver.Connect() == 0) {
        for (int i = 0; i < kServiceCount; ++i) RunService(driver, (plan >> (1 + 2 * i)) & 3);
    }
    driver.Disconnect(false);
    return 0;
}
