#pragma once

#include <vector>

#include "LiveItems.h"

namespace corvane::cli {

// Registers the items on link 0 as cyclic reads that come again only after a
// minute (so the library merges them into as few requests as it can); empty
// text on success, else why not. Call between PrepareLink and OpenLink.
std::string RegisterForOneRead(const std::vector<TLiveItem>& items);

// After OpenLink: waits until every item has been read or has failed, at
// most boundMs (or until Ctrl-C), then samples them all. An item still
// without a transfer at the end has the error code of a time-out.
std::vector<TItemSample> CollectOneRead(const std::vector<TLiveItem>& items, int boundMs);

}  // namespace corvane::cli
