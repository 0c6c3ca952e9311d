#include "LineHost.h"

#include <cstdint>

namespace corvane::plcsim {

namespace {
// Longest sleep of the host thread when the device has nothing due: only
// bounds how late a Stop is noticed if a wake-up were lost.
constexpr int kIdleWaitMs = 200;
}  // namespace

TLineHost::TLineHost(std::unique_ptr<TLineDevice> device) : Device(std::move(device)) {}

TLineHost::~TLineHost() { Stop(); }

bool TLineHost::Start() {
    if (Worker.joinable()) return true;
    if (!Terminal.Open()) return false;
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

void TLineHost::Send(const uint8_t* data, size_t length) { Terminal.Send(data, length); }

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
        if (Stopping || got < 0) break;
        std::lock_guard<std::mutex> hold(DeviceLock);
        if (got > 0) Device->Receive(buffer, static_cast<size_t>(got), *this);
        int due = Device->NextTickMs();
        if (due == 0) Device->Tick(*this);
    }
}

}  // namespace corvane::plcsim
