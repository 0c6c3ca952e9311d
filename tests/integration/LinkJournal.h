#pragma once

// The journal of link 0, read from inside the library: what the driver
// journaled is moved into the link's journal first.
#include <string>
#include <vector>

#include "api/PlexaGroup.h"

namespace corvane::testing {

inline std::vector<std::string> LinkJournal() {
    std::vector<std::string> texts;
    Registry().WithLink(0, [&](TPlexaExchange& link) {
        link.PumpStep();
        TLogEntry entry{};
        while (link.Journal().ReadNext(1, entry)) texts.emplace_back(entry.Text);
    });
    return texts;
}

}  // namespace corvane::testing
