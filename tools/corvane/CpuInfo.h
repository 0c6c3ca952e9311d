#pragma once

#include <nlohmann/json.hpp>

namespace corvane::cli {

// What the CPU of link 0 says about itself, for `info`: its identity (order
// number, firmware, module type, station and module names, serial number)
// and its operating mode. Each prints its lines unless `json`, and returns its
// part of the JSON document. A CPU that refuses a list (an older one, a
// gateway) gets a line "not available" with the reason: the other parts of
// info still stand, so it is not counted as the command failing.
nlohmann::json ShowCpuIdentity(bool json);
nlohmann::json ShowCpuMode(bool json);

}  // namespace corvane::cli
