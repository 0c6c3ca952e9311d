/*
 * Builds the CPU state from a family or a configuration, and keeps the set of optimised data
 * blocks under the mutex.
 */
#include "s7/CpuState.h"

namespace corvane::plcsim {

TCpuState::TCpuState(TCpuFamily family) : Profile(PersonalityOf(family)) {}

TCpuState::TCpuState(const TSimConfig& config) : TCpuState(config.Cpu) {
    // The delegated constructor leaves the mode at Run, so only a stop start needs a change.
    if (config.StartInStop) SetMode(TCpuMode::Stop);
    SetPutGetAllowed(config.PutGetAccess);
    for (int number : config.OptimizedDbs) SetDbOptimized(number, true);
}

bool TCpuState::DbOptimized(int number) const {
    // Without the family's setting no block reports optimised, even one in the set.
    if (!Profile.PutGetSettings) return false;
    std::lock_guard<std::mutex> guard(Lock);
    return OptimizedDbs.count(number) != 0;
}

void TCpuState::SetDbOptimized(int number, bool optimized) {
    std::lock_guard<std::mutex> guard(Lock);
    if (optimized) {
        OptimizedDbs.insert(number);
    } else {
        OptimizedDbs.erase(number);
    }
}

}  // namespace corvane::plcsim
