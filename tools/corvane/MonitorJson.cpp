/*
 * Builds the JSON object of one monitor refresh and writes it as a single line. MonitorFrameJson
 * puts a UTC wall-clock stamp, the elapsed time and the link sample beside an array that ItemJson
 * fills with one object per item. Each item object is paired with its sample by index.
 */
#include "MonitorJson.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "JsonValue.h"

namespace corvane::cli {

namespace {

using nlohmann::json;

// The wall-clock time in UTC, ISO 8601 with milliseconds.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, taken as the milliseconds since the epoch modulo
    // 1000.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::tm* utc = std::gmtime(&seconds);  // the tool formats times on one thread only
    // A time gmtime cannot convert gives an empty stamp.
    if (utc == nullptr) return "";
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc->tm_year + 1900,
                  utc->tm_mon + 1, utc->tm_mday, utc->tm_hour, utc->tm_min, utc->tm_sec,
                  static_cast<int>(ms));
    return text;
}

json ItemJson(const TLiveItem& item, const TItemSample& sample) {
    json entry = {
        {"address", item.Address.Text},
        {"type", item.Address.TypeName()},
        {"value", sample.HasValue ? ValueJson(item.Address, sample.PlcBytes.data()) : json()},
        {"text", sample.Value},
        {"state", StateName(sample.State)},
        {"updated", sample.Updated},
        {"error_count", sample.ErrorCount},
        {"error", sample.ErrorCode != 0 ? ErrorJson(sample.ErrorCode) : json()}};
    if (!item.Name.empty()) entry["name"] = item.Name;
    return entry;
}

}  // namespace

json MonitorFrameJson(int64_t elapsedMs, const TLinkSample& link,
                      const std::vector<TLiveItem>& items,
                      const std::vector<TItemSample>& samples) {
    json frame = {{"time", UtcNow()},
                  {"elapsed_ms", elapsedMs},
                  {"link",
                   {{"connected", link.Connected},
                    {"online", link.Online},
                    {"read_write_percent", link.ReadWritePercent},
                    {"link_time_ms", link.LinkTimeMs}}},
                  {"items", json::array()}};
    // Paired by index, stopping at the shorter vector.
    for (size_t i = 0; i < items.size() && i < samples.size(); ++i)
        frame["items"].push_back(ItemJson(items[i], samples[i]));
    return frame;
}

std::string JsonLine(const json& frame) {
    // PLC strings need not be UTF-8: such bytes are replaced rather than thrown about.
    return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace corvane::cli
