#pragma once

#include <cstdint>

#include "s7/PduBudget.h"

namespace corvane {

// How many items one read or write request of a link may carry: the full
// count until the PLC refuses a request, then what it was seen to answer.
// A refusal counts only once a smaller request was answered item by item, so
// a PLC that refuses every request whatever its size lowers nothing. A run of
// good requests brings the full count back, since one glitch is no refusal;
// a PLC that refuses again and again keeps its lower count until the next
// connection. Pure bookkeeping: the exchange thread owns it.
class TItemsPerRequest {
  public:
    // What a note changed, for the journal.
    enum class TChange {
        None,
        Lowered,   // Limit is lower until a run of good requests
        Kept,      // Limit is lower until the next connection
        Restored,  // Limit is the full count again
    };

    // Good requests at a lower limit before the full count is tried again.
    static constexpr int32_t kGoodRunToRestore = 16;
    // Refusals in a row (none answered at a higher count between them) after
    // which the lower limit stays.
    static constexpr int32_t kRefusalsToKeep = 3;

    explicit TItemsPerRequest(int32_t full = kPlcItemsPerRequest);

    int32_t Limit() const { return Current; }
    int32_t Full() const { return FullCount; }

    // A new connection: the full count, and the past forgotten.
    void Reset();
    // The PLC refused a request and then answered requests of `answered` items.
    TChange NoteRefusal(int32_t answered);
    // A request of `items` items was answered item by item.
    TChange NoteAnswered(int32_t items);

  private:
    int32_t FullCount;
    int32_t Current;
    int32_t LastLowered = 0;  // the limit of the last refusal; 0 without one
    int32_t Refusals = 0;     // in a row
    int32_t GoodRun = 0;      // good requests since the limit was lowered
    bool Kept = false;
};

}  // namespace corvane
