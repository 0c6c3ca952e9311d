// The receive paths of both IBH Link drivers over the fake socket layer, which
// hands them the input as scripted chunks (see FakeWire.h). The first byte
// picks the driver (bit 0: MPI or PPI) and the services to run after the
// connection (MPI: handshake and setup communication; PPI: setup
// communication); every packet, reset and time-out comes from the script.
#include <cstddef>
#include <cstdint>

#include "DriverServices.h"
#include "FakeWire.h"
#include "net/PlexaIBHMPI.h"
#include "net/PlexaIBHPPI.h"
#include "util/Generic.h"

namespace {

using corvane::fuzzing::RunDriverService;

using corvane::TPlexaBase;

// Waits of the fake socket are instant only up to the socket layer's
// wait slice (50 ms), so the time-out stays below it.
constexpr int32_t kTimeoutMs = 40;
constexpr int kServiceCount = 3;

// Where requests and replies carry the PDU reference: the PDU starts at
// byte 15 of an MPI request and 17 of its data reply, at byte 13 of a PPI
// request and 14 of its reply; the reference is the PDU's bytes 4-5.
constexpr size_t kReferenceInPdu = 4;

bool IsMpiRequest(const uint8_t* packet, int length) {
    return length > 15 && packet[6] == 0x82 && packet[13] == 0xF1;
}

bool IsPpiRequest(const uint8_t* packet, int length) {
    return length > 13 && packet[8] == 0xFF && packet[13] == 0x32;
}

constexpr corvane::fuzzing::TReferenceSpot kMpiSpot{15 + kReferenceInPdu, 17 + kReferenceInPdu,
                                                    IsMpiRequest};
constexpr corvane::fuzzing::TReferenceSpot kPpiSpot{13 + kReferenceInPdu, 14 + kReferenceInPdu,
                                                    IsPpiRequest};

template <typename TDriver>
void RunDriver(int32_t linkKind, int32_t cpuType, uint8_t plan) {
    TDriver driver;
    driver.Configure(cpuType, linkKind, 2, 2, 0, 0, 2, 1);
    driver.SetIbhParams("127.0.0.1", kTimeoutMs, 1099, false);
    if (driver.Connect() != 0) return;
    for (int i = 0; i < kServiceCount; ++i) RunDriverService(driver, (plan >> (1 + 2 * i)) & 3);
    driver.Disconnect(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    const bool mpi = (plan & 1) == 0;
    corvane::fuzzing::LoadWire(data + 1, size - 1);
    corvane::fuzzing::SetReferenceSpot(mpi ? kMpiSpot : kPpiSpot);
    corvane::SetTickSource(corvane::fuzzing::FuzzTicks);
    if (mpi) {
        RunDriver<corvane::TPlexaIBHMPI>(CV_LINK_IBH_MPI, CV_CPU_S7_300, plan);
    } else {
        RunDriver<corvane::TPlexaIBHPPI>(CV_LINK_IBH_PPI, CV_CPU_S7_200, plan);
    }
    corvane::SetTickSource(nullptr);
    return 0;
}
