// The ISO-on-TCP receive path: TPlexaTCP over the fake socket layer, which
// hands it the input as scripted chunks (see FakeWire.h). The first byte
// picks the services to run after the connection (COTP confirm and setup
// communication); every reply, reset and time-out comes from the script.
#include <cstddef>
#include <cstdint>

#include "DriverServices.h"
#include "FakeWire.h"
#include "net/PlexaTCP.h"
#include "util/Generic.h"

namespace {

using corvane::fuzzing::RunDriverService;

using corvane::TPlexaTCP;

// Waits of the fake socket are instant only up to the socket layer's
// wait slice (50 ms), so the time-out stays below it.
constexpr int32_t kTimeoutMs = 40;
constexpr int kServiceCount = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    corvane::fuzzing::LoadWire(data + 1, size - 1);
    corvane::SetTickSource(corvane::fuzzing::FuzzTicks);
    {
        TPlexaTCP driver;
        driver.Configure(CV_CPU_S7_300, CV_LINK_ISO_TCP, 2, 2, 0, 0, 2, 1);
        driver.SetTcpParams("127.0.0.1", kTimeoutMs, 102, false);
        if (driver.Connect() == 0) {
            for (int i = 0; i < kServiceCount; ++i) RunDriverService(driver, (plan >> (2 * i)) & 3);
        }
    }
    corvane::SetTickSource(nullptr);
    return 0;
}
