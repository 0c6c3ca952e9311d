/*
 * Holds one PPI slave's fault switches; every accessor locks Mutex, so tests can switch them while
 * the line thread reads them.
 */
#include "ppi/PpiFaults.h"

namespace corvane::plcsim {

void TPpiFaults::SetFault(TPpiFault fault, int count) {
    std::lock_guard<std::mutex> guard(Mutex);
    Fault = fault;
    // Clearing the fault also zeroes its count, so a later count has no effect without a new
    // fault.
    FaultCount = fault == TPpiFault::None ? 0 : count;
}

TPpiFault TPpiFaults::TakeFault() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (Fault == TPpiFault::None || FaultCount == 0) return TPpiFault::None;
    const TPpiFault taken = Fault;
    // A negative count (kUntilCleared) is never decremented; a count of 2 yields the fault twice,
    // then None.
    if (FaultCount > 0 && --FaultCount == 0) Fault = TPpiFault::None;
    return taken;
}

void TPpiFaults::SetAckRepeats(int count) {
    std::lock_guard<std::mutex> guard(Mutex);
    Repeats = count < 0 ? 0 : count;
}

int TPpiFaults::AckRepeats() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Repeats;
}

void TPpiFaults::DropLine() {
    std::lock_guard<std::mutex> guard(Mutex);
    Down = true;
}

void TPpiFaults::RestoreLine() {
    std::lock_guard<std::mutex> guard(Mutex);
    Down = false;
}

bool TPpiFaults::LineDown() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Down;
}

void TPpiFaults::Clear() {
    std::lock_guard<std::mutex> guard(Mutex);
    Fault = TPpiFault::None;
    FaultCount = 0;
    Repeats = 0;
    Down = false;
}

}  // namespace corvane::plcsim
