#pragma once

#include <cstdint>
#include <mutex>

#include "link/LinkFailure.h"
#include "s7/FailureCause.h"

namespace corvane {

class TLogReport;

// The last failed connection attempt or request of a link, kept for the
// diagnostics and told in its journal. Written by the exchange thread and by
// direct requests, read by any thread.
class TFailureRecord {
  public:
    explicit TFailureRecord(TLogReport& journal) : Journal(journal) {}

    // Keeps the failure: the driver's noted cause or, without one, what the
    // result code tells (a time-out names timeoutMs); journals its text.
    void Record(int32_t code, TFailureCause cause, uint32_t timeoutMs);
    void Clear();
    TLinkFailure Last() const;

  private:
    TLogReport& Journal;
    mutable std::mutex Lock;
    TLinkFailure Failure;  // under Lock
};

// Result codes that concern an item, not the connection.
bool IsItemError(int32_t code);

}  // namespace corvane
