#include "line/LineHost.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace corvane::plcsim {

namespace {
// Longest sleep of the host thread when the device has nothing due: only
// bounds how late a Stop is noticed if a wake-up were lost.
constexpr int kIdleWaitMs = 200;
}  // namespace

TLineHost::TLineHost(std::unique_ptr<TLineDevice> device) : Device(std::move(device)) {}

TLineHost::~TLineHost() {
    Stop();
}

void TLineHost::SetLineSpeed(int baud, int bitsPerByte) {
    ByteTime = baud > 0 && bitsPerByte > 0
                   ? std::chrono::nanoseconds(int64_t{1000000000} * bitsPerByte / baud)
                   : std::chrono::nanoseconds(0);
}

// A line carries one character after the other: the bytes go out when the
// line is free and take ByteTime each.
void TLineHost::CarryBytes(size_t length, std::chrono::steady_clock::time_point& busyUntil) {
    Carried += length;
    if (ByteTime.count() == 0 || length == 0) return;
    const auto now = std::chrono::steady_clock::now();
    busyUntil = std::max(busyUntil, now) + ByteTime * static_cast<int64_t>(length);
    std::this_thread::sleep_until(busyUntil);
}

bool TLineHost::Start() {
    if (Worker.joinable()) return true;
    if (!Terminal.Open(NoticeClose)) return false;
    Stopping = false;
    Worker = std::thread([this] { Run(); });
    return true;
}

void TLineHost::Stop() {
    Stopping = true;
    Terminal.Wake();
    if (Worker.joinable()) Worker.join();
    Terminal.Close();
}

void TLineHost::Send(const uint8_t* data, size_t length) {
    CarryBytes(length, ToLibraryBusy);
    Terminal.Send(data, length);
}

// Nobody has the port open: the device is reset once, as a closed port
// drops DTR, and the host looks again shortly (a closed end cannot be waited on).
void TLineHost::WhileClosed() {
    constexpr auto kClosedPoll = std::chrono::milliseconds(10);
    if (LineOpen) {
        LineOpen = false;
        std::lock_guard<std::mutex> hold(DeviceLock);
        Device->Reset();
    }
    std::this_thread::sleep_for(kClosedPoll);
}

void TLineHost::Run() {
    uint8_t buffer[512];
    while (!Stopping) {
        int waitMs;
        {
            std::lock_guard<std::mutex> hold(DeviceLock);
            waitMs = Device->NextTickMs();
        }
        if (waitMs < 0 || waitMs > kIdleWaitMs) waitMs = kIdleWaitMs;
        int got = Terminal.Receive(buffer, sizeof buffer, waitMs);
        if (got == testsupport::TPseudoTerminal::kClosed) {
            WhileClosed();
            continue;
        }
        if (Stopping || got < 0) break;
        LineOpen = true;
        if (got > 0) CarryBytes(static_cast<size_t>(got), ToDeviceBusy);
        std::lock_guard<std::mutex> hold(DeviceLock);
        if (got > 0) Device->Receive(buffer, static_cast<size_t>(got), *this);
        int due = Device->NextTickMs();
        if (due == 0) Device->Tick(*this);
    }
}

}  // namespace corvane::plcsim
