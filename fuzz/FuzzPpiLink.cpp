// The receive path of the PPI driver over the fake serial device, which hands
// it the input as scripted chunks (see FakeSerial.h). The first byte picks
// the services to run after the set-up (two bits each); every acknowledgement,
// response frame, silence and line fault comes from the script. Replies
// written as reply chunks get the request's PDU reference and a checksum and
// end byte that fit, so that they reach the S7 checks behind the framing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DriverServices.h"
#include "FakeSerial.h"
#include "FakeWire.h"
#include "serial/PlexaPPI.h"
#include "serial/PpiFraming.h"
#include "util/Generic.h"

namespace {

using corvane::fuzzing::RunDriverService;

using corvane::TPlexaBase;

constexpr int32_t kTimeoutMs = 40;
constexpr int kServiceCount = 3;

// The driver writes a request as its head (68 LE LE 68) and then DA SA FC,
// the PDU, FCS and 16; the PDU's reference is at its bytes 4-5. A response
// frame carries its PDU from byte 7.
constexpr size_t kRequestPduPos = 3;
constexpr size_t kResponsePduPos = 7;
constexpr size_t kReferenceInPdu = 4;
constexpr size_t kFrameOverhead = 6;

bool IsPpiRequest(const uint8_t* frame, size_t length) {
    return length > kRequestPduPos + 10 && frame[2] == 0x6C && frame[kRequestPduPos] == 0x32;
}

// Completes a response frame whose head is whole: its checksum and end byte.
void FixPpiResponse(uint8_t* frame, size_t length) {
    if (length < kFrameOverhead || frame[0] != 0x68) return;
    const size_t le = frame[1];
    if (le + kFrameOverhead > length) return;
    uint8_t sum = 0;
    for (size_t i = 4; i < le + 4; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    frame[le + 4] = sum;
    frame[le + 5] = 0x16;
}

constexpr corvane::fuzzing::TSerialReplySpot kPpiSpot{kRequestPduPos + kReferenceInPdu,
                                                      kResponsePduPos + kReferenceInPdu, 2,
                                                      IsPpiRequest, FixPpiResponse};

// What the driver leaves for the base must lie within the receive buffer.
void CheckFrame(const TPlexaBase& driver) {
    const int32_t received = driver.PlcFrame.RecvLength;
    if (received < 0 || received > corvane::kFrameBufferSize) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    corvane::fuzzing::LoadSerialLine(data + 1, size - 1);
    corvane::fuzzing::SetSerialReplySpot(kPpiSpot);
    corvane::SetTickSource(corvane::fuzzing::FuzzTicks);
    {
        corvane::TPlexaPPI driver;
        driver.Configure(CV_CPU_S7_200, CV_LINK_PPI, 2, 2, 0, 0, 2, 1);
        driver.SetSerialParams("COM1", 9600, kTimeoutMs, "", 1000, false);
        if (driver.Connect() == 0) {
            if (driver.PlcFrame.MaxPduSize > corvane::kPpiMaxPdu) std::abort();
            for (int i = 0; i < kServiceCount; ++i) {
                RunDriverService(driver, (plan >> (2 * i)) & 3);
                CheckFrame(driver);
            }
        }
        CheckFrame(driver);
        driver.Disconnect(false);
    }
    corvane::SetTickSource(nullptr);
    return 0;
}
