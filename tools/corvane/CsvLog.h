#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "LiveItems.h"

namespace corvane::cli {

// monitor --csv: a log of the items, one row per refresh (or, on change,
// only when a cell differs from the row before). Columns: time (ISO 8601 with
// milliseconds, local with its offset or UTC with Z), then one per item,
// headed by its name (else its address). A good value stands as the JSON
// output gives it (numbers, text, lists as JSON); any other cell holds the
// quality in brackets: [no connection], [waiting] (no value yet), or
// [error CODE: text]. Every row is flushed as it is written.
class TCsvLog {
  public:
    TCsvLog(std::FILE* out, bool utc, bool onChange) : Out(out), Utc(utc), OnChange(onChange) {}

    void WriteHeader(const std::vector<TLiveItem>& items);
    // One refresh: writes a row unless it only repeats the last (on change).
    void WriteRefresh(bool connected, const std::vector<TLiveItem>& items,
                      const std::vector<TItemSample>& samples);

    // The cell of one item, as the log writes it (before CSV quoting).
    static std::string Cell(bool connected, const TLiveItem& item, const TItemSample& sample);
    // The present time as the log stamps it.
    static std::string TimeStamp(bool utc);

  private:
    std::FILE* Out;
    bool Utc;
    bool OnChange;
    bool Written = false;
    std::vector<std::string> LastCells;
};

}  // namespace corvane::cli
