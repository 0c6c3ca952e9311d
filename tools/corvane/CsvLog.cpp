/*
 * Writes the CSV log of monitor. WriteHeader writes the column line; each WriteRefresh then turns
 * every item's sample into a cell through Cell and writes a row stamped by TimeStamp. In on-change
 * mode a refresh is compared with LastCells, the cells of the row written before, and dropped when
 * all are equal. The stamp carries milliseconds and either Z or the local offset, worked out from
 * gmtime and localtime of the same second. Each line is flushed at once, so a reader following the
 * file sees whole rows.
 */
#include "CsvLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "CsvText.h"
#include "JsonValue.h"
#include "TagArgs.h"

namespace corvane::cli {

namespace {

// The tool stamps times on one thread only, so the shared record of
// std::gmtime and std::localtime is safe here, and they exist everywhere.
void Split(std::time_t seconds, bool utc, std::tm& parts) {
    // Either call may return null for a time it cannot split; parts then keeps what the caller put
    // in it (zeros in TimeStamp).
    const std::tm* split = utc ? std::gmtime(&seconds) : std::localtime(&seconds);
    if (split != nullptr) parts = *split;
}

// Minutes the local time is ahead of UTC at that moment.
int LocalOffsetMinutes(const std::tm& local, const std::tm& utc) {
    // The day difference comes from tm_yday, which wraps at a year boundary, so there the sign of
    // the year difference gives ±1 day. Example: local 01:30 on 1 January against UTC 23:00 on 31
    // December gives 1440 + (1 - 23) * 60 + 30 = 150, that is +02:30.
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    return days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
}

}  // namespace

std::string TCsvLog::TimeStamp(bool utc) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so both describe one instant.
    const auto ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm parts{};
    Split(seconds, utc, parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
    std::string stamp = text;
    if (utc) return stamp + "Z";
    // The offset is measured at this very second, so it follows daylight saving at the time of the
    // row.
    std::tm universal{};
    Split(seconds, true, universal);
    const int offset = LocalOffsetMinutes(parts, universal);
    // Example: an offset of -330 gives magnitude 330 and the text "-05:30".
    const int magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return stamp + text;
}

std::string TCsvLog::Cell(bool connected, const TLiveItem& item, const TItemSample& sample) {
    // The quality checks run in order (connection, then item error, then no or stale value); only
    // a sample that passes all three shows its value.
    if (!connected) return "[no connection]";
    if (sample.ErrorCode != 0) {
        return "[error " + std::to_string(sample.ErrorCode) + ": " + sample.ErrorText + "]";
    }
    if (!sample.HasValue || !sample.Updated) return "[waiting]";
    const nlohmann::json value = ValueJson(item.Address, sample.PlcBytes.data());
    // Text goes in raw and is quoted later by CsvField. Booleans become 1 or 0, null becomes an
    // empty cell, and anything else is compact JSON, with invalid UTF-8 replaced instead of
    // throwing.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_null()) return "";
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TCsvLog::WriteHeader(const std::vector<TLiveItem>& items) {
    std::string line = "time";
    for (const TLiveItem& item : items) line += "," + CsvField(LabelOf(item));
    std::fprintf(Out, "%s\n", line.c_str());
    std::fflush(Out);
}

void TCsvLog::WriteRefresh(bool connected, const std::vector<TLiveItem>& items,
                           const std::vector<TItemSample>& samples) {
    std::vector<std::string> cells;
    cells.reserve(items.size());
    // Items and samples are paired by index up to the shorter vector, so an item without a sample
    // gets no cell.
    for (size_t i = 0; i < items.size() && i < samples.size(); ++i)
        cells.push_back(Cell(connected, items[i], samples[i]));
    // A row is skipped only once one has been written and every cell equals the last row's. The
    // time stamp is added after this check and is never compared.
    if (OnChange && Written && cells == LastCells) return;
    std::string line = TimeStamp(Utc);
    for (const std::string& cell : cells) line += "," + CsvField(cell);
    std::fprintf(Out, "%s\n", line.c_str());
    std::fflush(Out);
    // LastCells changes only when a row is written, so on-change compares against the last row
    // actually in the log.
    LastCells = std::move(cells);
    Written = true;
}

}  // namespace corvane::cli
