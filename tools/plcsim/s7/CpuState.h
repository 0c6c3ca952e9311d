#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "core/CpuPersonality.h"
#include "core/SimConfig.h"

namespace corvane::plcsim {

// Operating modes as the mode list reports them.
enum class TCpuMode : uint8_t { Stop = 0x04, Startup = 0x05, Run = 0x08 };

// The state of the simulated CPU beyond its memory: its family, its operating
// mode and the protection settings that refuse PUT/GET requests. Shared by every
// connection of a server; tests may change it at any time (thread-safe).
class TCpuState {
  public:
    explicit TCpuState(TCpuFamily family = TCpuFamily::S7300);
    explicit TCpuState(const TSimConfig& config);

    const TCpuPersonality& Personality() const { return Profile; }

    TCpuMode Mode() const { return CurrentMode.load(); }
    void SetMode(TCpuMode mode) { CurrentMode.store(mode); }

    // Only a family with the setting can forbid PUT/GET or have optimised blocks.
    bool PutGetAllowed() const { return PutGet.load() || !Profile.PutGetSettings; }
    void SetPutGetAllowed(bool allowed) { PutGet.store(allowed); }
    bool DbOptimized(int number) const;
    void SetDbOptimized(int number, bool optimized);

  private:
    const TCpuPersonality& Profile;
    std::atomic<TCpuMode> CurrentMode{TCpuMode::Run};
    std::atomic<bool> PutGet{true};
    mutable std::mutex Lock;  // guards OptimizedDbs
    std::set<int> OptimizedDbs;
};

}  // namespace corvane::plcsim
