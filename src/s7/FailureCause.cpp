/*
 * Classifies failure causes as definite or not, and keeps the first noted cause under a mutex
 * until it is taken or cleared.
 */
#include "s7/FailureCause.h"

#include <utility>

namespace corvane {

// Only the listed causes count as definite; CV_CAUSE_NONE and every other code return false.
bool IsDefiniteCause(int32_t cause) {
    switch (cause) {
        case CV_CAUSE_HOST_NOT_FOUND:
        case CV_CAUSE_REFUSED:
        case CV_CAUSE_UNREACHABLE:
        case CV_CAUSE_PLC_REFUSED:
        case CV_CAUSE_SETUP_REFUSED:
        case CV_CAUSE_GATEWAY_REFUSED:
        case CV_CAUSE_PORT_MISSING:
        case CV_CAUSE_PORT_BUSY:
        case CV_CAUSE_PORT_DENIED:
        case CV_CAUSE_BAD_SETTING:
        case CV_CAUSE_MODEM_BUSY:
        case CV_CAUSE_MODEM_NO_DIALTONE:
            return true;
        default:
            return false;
    }
}

void TCauseNote::Note(int32_t cause, std::string text) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Noted.Cause != CV_CAUSE_NONE) return;
    Noted.Cause = cause;
    Noted.Text = std::move(text);
}

TFailureCause TCauseNote::Take() {
    std::lock_guard<std::mutex> guard(Lock);
    TFailureCause taken = std::move(Noted);
    // Resetting to CV_CAUSE_NONE lets the next Note be kept; Clear does the same without returning
    // the cause.
    Noted = TFailureCause{};
    return taken;
}

void TCauseNote::Clear() {
    std::lock_guard<std::mutex> guard(Lock);
    Noted = TFailureCause{};
}

}  // namespace corvane
