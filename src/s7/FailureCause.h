#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "corvane.h"

namespace corvane {

// Why a driver's connection attempt or request failed: a CV_CAUSE_* code and
// a sentence a person can act on ("the PLC refused the connection: check rack
// and slot (sent rack 0, slot 1)").
struct TFailureCause {
    int32_t Cause = CV_CAUSE_NONE;
    std::string Text;
};

// True for a cause that another attempt at once will not mend: the answer was
// given (refused, not found, no permission), not merely missing.
bool IsDefiniteCause(int32_t cause);

// The cause a driver noted last, kept until taken. Thread-safe: the exchange
// thread notes, the link takes after the attempt or request.
class TCauseNote {
  public:
    // Keeps cause unless one is already noted since the last Take: the first
    // failure of an attempt is its cause, what follows from it is not.
    void Note(int32_t cause, std::string text);
    void Note(TFailureCause cause) { Note(cause.Cause, std::move(cause.Text)); }
    // The cause noted since the last Take (CV_CAUSE_NONE without one), cleared.
    TFailureCause Take();
    void Clear();

  private:
    std::mutex Lock;
    TFailureCause Noted;
};

}  // namespace corvane
