/*
 * Plays the CPU side of a PPI serial line for driver tests. Start opens a pseudo-terminal and runs
 * a worker thread that appends received bytes to Pending. Split cuts complete frames off the front
 * of Pending, and Record stores each one under Lock and sends the script's answer. Tests read the
 * frames through Frames, or block in WaitForFrames until Record signals Grew.
 */
#include "PpiLinePeer.h"

#include <algorithm>
#include <chrono>

namespace corvane::testing {

namespace {
constexpr int kReceiveWaitMs = 20;
constexpr size_t kPollLength = 6;
constexpr size_t kFrameOverhead = 6;
constexpr size_t kHeadLength = 4;
constexpr size_t kPduPos = 7;
}  // namespace

TPpiLinePeer::TPpiLinePeer(TScript script) : Script(std::move(script)) {}

// The worker is joined before Close, so Run never receives from a closed terminal; the wake lets a
// blocked Receive return so the loop sees Stopping.
TPpiLinePeer::~TPpiLinePeer() {
    Stopping = true;
    Terminal.Wake();
    if (Worker.joinable()) Worker.join();
    Terminal.Close();
}

bool TPpiLinePeer::Start() {
    if (!Terminal.Open()) return false;
    Worker = std::thread([this] { Run(); });
    return true;
}

std::vector<TBytes> TPpiLinePeer::Frames() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Seen;
}

bool TPpiLinePeer::WaitForFrames(size_t count, uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> guard(Lock);
    return Grew.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                         [&] { return Seen.size() >= count; });
}

void TPpiLinePeer::Run() {
    uint8_t buffer[512];
    while (!Stopping) {
        const int got = Terminal.Receive(buffer, sizeof buffer, kReceiveWaitMs);
        // A receive error ends the thread, but frames already recorded stay readable.
        if (got < 0) break;
        Pending.insert(Pending.end(), buffer, buffer + got);
        Split();
    }
}

// The driver writes well-formed frames; a byte that starts none is taken alone.
void TPpiLinePeer::Split() {
    while (!Pending.empty()) {
        size_t size = 1;
        if (Pending[0] == 0x10) size = kPollLength;
        if (Pending[0] == 0x68) {
            if (Pending.size() < kHeadLength) return;
            // A variable frame is four head bytes, then LE bytes, then checksum and end byte, so
            // LE 13 gives a 19-byte frame.
            size = Pending[1] + kFrameOverhead;
        }
        if (Pending.size() < size) return;
        TBytes frame(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(size));
        Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(size));
        Record(std::move(frame));
    }
}

void TPpiLinePeer::Record(TBytes frame) {
    size_t index;
    {
        std::lock_guard<std::mutex> guard(Lock);
        index = Seen.size();
        Seen.push_back(frame);
    }
    // The script runs outside Lock, so it may call Frames without deadlock; an empty script or an
    // empty answer sends nothing.
    const TBytes answer = Script ? Script(frame, index) : TBytes();
    if (!answer.empty()) Terminal.Send(answer.data(), answer.size());
    Grew.notify_all();
}

TBytes PpiResponse(const TBytes& pdu, uint8_t dest, uint8_t source) {
    // LE counts the destination, source and function bytes plus the PDU, so a 10-byte PDU gives LE
    // 13 and a 19-byte frame.
    const auto le = static_cast<uint8_t>(pdu.size() + 3);
    TBytes frame(7 + pdu.size());
    const uint8_t head[] = {0x68, le, le, 0x68, dest, source, 0x08};
    std::copy(std::begin(head), std::end(head), frame.begin());
    std::copy(pdu.begin(), pdu.end(), frame.begin() + sizeof head);
    uint8_t sum = 0;
    // The checksum is the byte sum modulo 256 from the destination byte through the last PDU byte.
    for (size_t i = kHeadLength; i < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

uint16_t PpiRequestReference(const TBytes& frame) {
    if (frame.size() < kPduPos + 6) return 0;
    // Reads frame bytes 11 and 12 with the high byte first; frames shorter than 13 bytes give 0.
    return static_cast<uint16_t>(frame[kPduPos + 4] << 8 | frame[kPduPos + 5]);
}

bool IsPpiPoll(const TBytes& frame) {
    return frame.size() == kPollLength && frame[0] == 0x10;
}

}  // namespace corvane::testing
