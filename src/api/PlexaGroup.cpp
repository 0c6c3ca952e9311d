#include "api/PlexaGroup.h"

#include <algorithm>
#include <mutex>

#include "platform/ModulePin.h"

namespace corvane {

TPlexaExchange* TPlexaGroup::LinkAt(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(Links.size())) return nullptr;
    return Links[static_cast<size_t>(index)].get();
}

void TPlexaGroup::CloseAll() {
    for (auto& link : Links) link->CloseLink();
}

void TPlexaGroup::ClearLinks() {
    for (auto& link : Links) link.reset();
    Links.clear();
}

std::shared_lock<TScalableSharedMutex> TPlexaGroup::ShareLinks() const {
    return std::shared_lock<TScalableSharedMutex>(Guard);
}

// Returns the number of links that exist afterwards: fewer than asked for
// when creating one failed (the failure stops the creation, nothing else).
int32_t TPlexaGroup::LinkCount(int32_t count) {
    count = std::clamp(count, 0, kMaxLinks);
    std::unique_lock<TScalableSharedMutex> exclusive(Guard);
    if (count == static_cast<int32_t>(Links.size())) return count;
    CloseAll();
    ClearLinks();
    try {
        while (static_cast<int32_t>(Links.size()) < count) {
            Links.push_back(std::make_unique<TPlexaExchange>());
        }
    } catch (...) {
    }
    return static_cast<int32_t>(Links.size());
}

int32_t TPlexaGroup::ItemsCount() {
    const auto shared = ShareLinks();
    int32_t total = 0;
    for (auto& link : Links) total += link->Items().ItemsCount();
    return total;
}

void TPlexaGroup::SetCurrentPage(int16_t page) {
    const auto shared = ShareLinks();
    CurrentPage = page;
    for (auto& link : Links) link->SetCurrentPage(page);
}

bool TPlexaGroup::WithLink(int32_t index, const std::function<void(TPlexaExchange&)>& call) {
    const auto shared = ShareLinks();
    TPlexaExchange* link = LinkAt(index);
    if (link == nullptr) return false;
    call(*link);
    return true;
}

namespace {

TPlexaGroup* Group = nullptr;

// Where the library can wait for its threads while it is unloaded: close every
// link (their threads end) and free the registry before the code goes away.
void CloseEveryLink() {
    if (Group == nullptr) return;
    Group->LinkCount(0);
    delete Group;
    Group = nullptr;
}

TPlexaGroup* CreateRegistry() {
    Group = new TPlexaGroup();
    platform::CloseLinksAtUnload(CloseEveryLink);
    return Group;
}

}  // namespace

// Every item call comes here first: a function-local static costs one load
// once it is made, where std::call_once costs a library call each time.
TPlexaGroup& Registry() {
    static TPlexaGroup* const created = CreateRegistry();
    (void)created;
    return *Group;
}

}  // namespace corvane
