#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LiveItems.h"
#include "LiveView.h"

namespace corvane::cli {

// One refresh of `monitor --json`:
// {"time":"2026-12-16T21:50:03.120Z","elapsed_ms":1000,
//  "link":{"connected":true,"online":true,"read_write_percent":100,"link_time_ms":1},
//  "items":[{"address":"DB1.DBW0","type":"WORD","value":17,"text":"17","state":"done",
//            "updated":true,"error_count":0,"error":null}]}
// "value" is that of the read command's JSON (null while the item has none);
// "error" the last failure's {"code":..,"text":..}, null when there is none.
nlohmann::json MonitorFrameJson(int64_t elapsedMs, const TLinkSample& link,
                                const std::vector<TLiveItem>& items,
                                const std::vector<TItemSample>& samples);

// The frame on one line, as JSON-lines readers take it.
std::string JsonLine(const nlohmann::json& frame);

}  // namespace corvane::cli
