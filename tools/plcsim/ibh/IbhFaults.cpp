/*
 * Keeps the gateway's fault switches behind one mutex, so tests and session threads can change and
 * read them at the same time. TakePacketFault uses up one count of the packet fault on each call.
 */
#include "ibh/IbhFaults.h"

namespace corvane::plcsim {

void TIbhFaults::SetBusySearches(int count) {
    std::lock_guard<std::mutex> guard(Mutex);
    // A negative count clamps to 0, so no search is busy.
    Busy = count < 0 ? 0 : count;
}

int TIbhFaults::BusySearches() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Busy;
}

void TIbhFaults::SetWrongHandshakeStep(int step) {
    std::lock_guard<std::mutex> guard(Mutex);
    WrongStep = step;
}

int TIbhFaults::WrongHandshakeStep() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return WrongStep;
}

void TIbhFaults::SetPacketFault(TIbhPacketFault fault, int count) {
    std::lock_guard<std::mutex> guard(Mutex);
    Packet = fault;
    PacketCount = count;
}

TIbhPacketFault TIbhFaults::TakePacketFault() {
    std::lock_guard<std::mutex> guard(Mutex);
    // A count of 0 gives None even while a fault is set.
    if (Packet == TIbhPacketFault::None || PacketCount == 0) return TIbhPacketFault::None;
    const TIbhPacketFault taken = Packet;
    // A positive count falls to None after its last use; kUntilCleared (-1) is never decremented,
    // so the fault lasts until Clear or another SetPacketFault. Example: a count of 2 gives the
    // fault twice, then None.
    if (PacketCount > 0 && --PacketCount == 0) Packet = TIbhPacketFault::None;
    return taken;
}

void TIbhFaults::Clear() {
    std::lock_guard<std::mutex> guard(Mutex);
    Busy = 0;
    WrongStep = 0;
    Packet = TIbhPacketFault::None;
    PacketCount = 0;
}

}  // namespace corvane::plcsim
