#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "link/PlexaExchange.h"
#include "util/ScalableSharedMutex.h"

namespace corvane {

constexpr int32_t kMaxLinks = 256;

// The process-wide registry of links: a link's position is its index.
//
// Calls that use links hold the registry shared; LinkCount, which replaces
// every link, holds it exclusive, so replacing links while another call is
// still in the library waits for that call instead of pulling its link away.
// Calls that arrive while LinkCount waits queue behind it (the lock prefers
// writers), so that threads polling items one call after another cannot keep
// it out. Item calls from several threads do not contend for the lock.
class TPlexaGroup {
  public:
    int32_t LinkCount(int32_t count);
    int32_t ItemsCount();
    void SetCurrentPage(int16_t page);
    int16_t GetCurrentPage() const { return CurrentPage.load(); }

    // Runs `call` on the link at index with the registry held; false (and the
    // call is not made) when the index is out of range.
    bool WithLink(int32_t index, const std::function<void(TPlexaExchange&)>& call);
    // Offers an item call to every link in index order until one accepts it.
    // Nothing runs when there are no links.
    template <typename TCall>
    bool DispatchItem(const TCall& call) {
        const TScalableSharedMutex::TSharedHold shared(Guard);
        for (auto& link : Links) {
            if (call(*link)) return true;
        }
        return false;
    }

    void CloseAll();    // CloseLink on every link, in index order
    void ClearLinks();  // destroy every link, in index order

  private:
    TPlexaExchange* LinkAt(int32_t index) const;  // caller holds Guard
    std::shared_lock<TScalableSharedMutex> ShareLinks() const;

    mutable TScalableSharedMutex Guard;
    std::vector<std::unique_ptr<TPlexaExchange>> Links;
    std::atomic<int16_t> CurrentPage{0};
};

// The one registry of the process, created on first use and never destroyed;
// where the platform allows, its links are closed when the library unloads.
TPlexaGroup& Registry();

}  // namespace corvane
