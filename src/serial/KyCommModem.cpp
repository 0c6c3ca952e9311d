#include "serial/KyCommModem.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "util/Generic.h"

namespace corvane {

namespace {

constexpr size_t kMaxPhoneLength = 31;
constexpr uint32_t kModemReadBuffer = 2048;
constexpr uint32_t kModemWriteBuffer = 1024;
constexpr int kPassSize = 256;  // bytes moved into the caller's buffer per pass
// Pause after a wait that failed at once, so that a device whose event wait
// cannot work is polled at a bounded rate instead of spun on.
constexpr uint32_t kFailedWaitPauseMs = 5;

}  // namespace

TKyCommModem::TKyCommModem() = default;

TKyCommModem::~TKyCommModem() {
    if (Online) HangUp();
}

bool TKyCommModem::SetModem(const std::string& phone, TMilliseconds commandTimeout,
                            TMilliseconds connectTimeout, bool pulseDial) {
    if (IsOpen()) return false;  // like every setter: nothing changes while open
    PhoneNumber = phone.substr(0, kMaxPhoneLength);
    CommandTimeout = commandTimeout;
    ConnectTimeout = connectTimeout;
    PulseDial = pulseDial;
    return SetBuffers(kEventReceived, commandTimeout.count(), kModemReadBuffer,
                      kModemWriteBuffer);
}

bool TKyCommModem::Open() {
    WaitForEvents = true;
    AbortFlag = false;
    return OpenPort();
}

bool TKyCommModem::Close() {
    if (Online) HangUp();
    return ClosePort();
}

// Bytes that the next read can take: after an event wait when nothing was
// queued at the end of the last pass, else what the input queue holds.
int TKyCommModem::AvailableBytes(uint32_t timeoutMs) {
    if (!WaitForEvents) return InQueue();
    uint32_t mask = 0;
    TCommStatus status;
    const uint32_t before = TickCount();
    if (WaitEvents(mask, timeoutMs, status))
        return (mask & kEventReceived) != 0 ? static_cast<int>(status.InQueue) : 0;
    const uint32_t spent = TicksElapsed(before, TickCount());
    if (spent < timeoutMs && IsOpen())
        platform::SleepMs(std::min(kFailedWaitPauseMs, timeoutMs - spent));
    return 0;
}

int TKyCommModem::ReadData(uint8_t* buffer, int capacity, int wanted, uint32_t timeoutMs) {
    int sum = 0;
    uint32_t start = TickCount();
    uint8_t pass[kPassSize];
    while (IsOpen()) {
        if (AvailableBytes(timeoutMs) > 0) {
            // Never more than the caller still wants, so that no byte is dropped.
            int size = std::min(kPassSize, capacity - sum);
            if (wanted > 0) size = std::min(size, wanted - sum);
            const int got = size > 0 ? Read(pass, kPassSize, size) : 0;
            const int taken = std::min({got, kPassSize, capacity - sum});
            if (taken > 0) {
                std::memcpy(buffer + sum, pass, static_cast<size_t>(taken));
                sum += taken;
                start = TickCount();
            }
        }
        WaitForEvents = InQueue() == 0;
        if (TicksElapsed(start, TickCount()) >= timeoutMs || sum >= wanted || sum >= capacity ||
            AbortFlag)
            break;
    }
    return sum;
}

}  // namespace corvane
