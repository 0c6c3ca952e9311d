/*
 * Keeps a link's last failure behind a mutex and journals each failure as it comes. When the
 * driver noted no cause, Record derives one from the result code, journals the cause text, then
 * stores the cause, the code, a running count and the local time. Clear empties the record, and
 * Last returns a copy of it. IsItemError picks out the item-level result codes, which
 * CauseOfResult reports as a refusal by the PLC.
 */
#include "link/FailureRecord.h"

#include <string>
#include <utility>

#include "corvane.h"
#include "log/LogReport.h"
#include "platform/Clock.h"
#include "s7/ErrorText.h"

namespace corvane {

namespace {

// What a result code alone tells, for a failure whose driver noted no cause.
TFailureCause CauseOfResult(int32_t code, uint32_t timeoutMs) {
    // Built before the checks and used only by the refusal and fallback cases, as the error text
    // followed by the number in parentheses.
    const std::string told = std::string(ErrorText(code)) + " (" + std::to_string(code) + ")";
    if (code == CV_ERR_TIMEOUT)
        return {CV_CAUSE_NO_REPLY, "no reply within " + std::to_string(timeoutMs) + " ms"};
    if (code == CV_ERR_NO_EXCHANGE) return {CV_CAUSE_OTHER, "no connection"};
    // Any code neither a time-out, nor the no-exchange code, nor in this range falls through to
    // CV_CAUSE_OTHER with that same text.
    if (code >= 0x8000 || IsItemError(code))
        return {CV_CAUSE_REQUEST_REFUSED, "the PLC refused the request: " + told};
    return {CV_CAUSE_OTHER, told};
}

}  // namespace

bool IsItemError(int32_t code) {
    switch (code) {
        case CV_ITEM_NO_PERIPHERAL:
        case CV_ITEM_NOT_AVAILABLE_200:
        case CV_ITEM_ADDRESS_OUT_OF_RANGE:
        case CV_ITEM_MULTIPLE_BITS:
        case CV_ITEM_SIZE_MISMATCH:
        case CV_ITEM_NOT_AVAILABLE:
            return true;
        default:
            return false;
    }
}

void TFailureRecord::Record(int32_t code, TFailureCause cause, uint32_t timeoutMs) {
    // Only CV_CAUSE_NONE is replaced, so a cause the driver noted is kept even when the code would
    // tell another.
    if (cause.Cause == CV_CAUSE_NONE) cause = CauseOfResult(code, timeoutMs);
    // The journal entry is added before Lock is taken, so the journal call never runs while Lock
    // is held.
    Journal.Add(cause.Text, kLogKindEvent);
    std::lock_guard<std::mutex> guard(Lock);
    Failure.Cause = std::move(cause);
    Failure.Code = code;
    // Count returns to 0 only through Clear.
    ++Failure.Count;
    Failure.Time = platform::LocalTime();
}

void TFailureRecord::Clear() {
    std::lock_guard<std::mutex> guard(Lock);
    Failure = TLinkFailure{};
}

TLinkFailure TFailureRecord::Last() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Failure;
}

}  // namespace corvane
