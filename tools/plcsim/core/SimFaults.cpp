/*
 * Builds reply faults and keeps the switches that tests flip while the simulator runs. Each
 * TReplyFault helper starts from a default fault (one reply, any function) and sets its kind and
 * that kind's parameter. Times or OnlyFunction then narrow the fault in place. TSimFaults guards
 * every switch with one mutex: tests call the setters, and the server calls TakeReset, TakeClose
 * and TakeReplyFault per request, which use up what is armed. Clear restores the defaults the
 * members start with.
 */
#include "core/SimFaults.h"

#include <algorithm>

namespace corvane::plcsim {
namespace {

// The other fields keep their defaults, so Stall(500) still carries Parts 2 and PauseMs 20, which
// a stall does not use.
TReplyFault Make(TReplyFaultKind kind) {
    TReplyFault fault;
    fault.Kind = kind;
    return fault;
}

}  // namespace

TReplyFault TReplyFault::Stall(int ms) {
    TReplyFault fault = Make(TReplyFaultKind::Stall);
    fault.StallMs = ms;
    return fault;
}

TReplyFault TReplyFault::Split(int parts, int pauseMs) {
    TReplyFault fault = Make(TReplyFaultKind::Split);
    fault.Parts = parts;
    fault.PauseMs = pauseMs;
    return fault;
}

TReplyFault TReplyFault::EmptyDataFirst(int frames) {
    TReplyFault fault = Make(TReplyFaultKind::EmptyDataFirst);
    fault.EmptyFrames = frames;
    return fault;
}

TReplyFault TReplyFault::HeaderError(uint8_t errorClass, uint8_t errorCode) {
    TReplyFault fault = Make(TReplyFaultKind::HeaderError);
    fault.ErrorClass = errorClass;
    fault.ErrorCode = errorCode;
    return fault;
}

TReplyFault TReplyFault::WrongFunction() {
    return Make(TReplyFaultKind::WrongFunction);
}

TReplyFault TReplyFault::ItemReturnCode(uint8_t code) {
    TReplyFault fault = Make(TReplyFaultKind::ItemReturnCode);
    fault.ReturnCode = code;
    return fault;
}

TReplyFault TReplyFault::ShortFrame(int bytes) {
    TReplyFault fault = Make(TReplyFaultKind::ShortFrame);
    fault.Bytes = bytes;
    return fault;
}

TReplyFault TReplyFault::TruncatedFrame(int bytes) {
    TReplyFault fault = Make(TReplyFaultKind::TruncatedFrame);
    fault.Bytes = bytes;
    return fault;
}

TReplyFault TReplyFault::OverlongFrame(int bytes) {
    TReplyFault fault = Make(TReplyFaultKind::OverlongFrame);
    fault.Bytes = bytes;
    return fault;
}

TReplyFault TReplyFault::LengthsPastFrame() {
    return Make(TReplyFaultKind::LengthsPastFrame);
}

TReplyFault TReplyFault::Garbage(int bytes) {
    TReplyFault fault = Make(TReplyFaultKind::Garbage);
    fault.Bytes = bytes;
    return fault;
}

TReplyFault TReplyFault::Duplicate() {
    return Make(TReplyFaultKind::Duplicate);
}

TReplyFault TReplyFault::WrongReference(int offset) {
    TReplyFault fault = Make(TReplyFaultKind::WrongReference);
    fault.ReferenceOffset = offset;
    return fault;
}

TReplyFault TReplyFault::WrongTpdu(uint8_t code) {
    TReplyFault fault = Make(TReplyFaultKind::WrongTpdu);
    fault.Tpdu = code;
    return fault;
}

TReplyFault TReplyFault::ItemCount(int items) {
    TReplyFault fault = Make(TReplyFaultKind::ItemCount);
    fault.Items = items;
    return fault;
}

TReplyFault TReplyFault::StaleFirst() {
    return Make(TReplyFaultKind::StaleFirst);
}

TReplyFault TReplyFault::ResetMidReply(int bytes) {
    TReplyFault fault = Make(TReplyFaultKind::ResetMidReply);
    fault.Bytes = bytes;
    return fault;
}

// Returns *this so that a helper's temporary can be chained: Stall(500).Times(3) spoils three
// replies, and Times(TReplyFault::kUntilCleared) spoils every one until replaced or cleared.
TReplyFault& TReplyFault::Times(int count) {
    Count = count;
    return *this;
}

// A filtered fault stays armed, its count untouched, while replies to other functions go through
// unchanged.
TReplyFault& TReplyFault::OnlyFunction(int function) {
    Function = function;
    return *this;
}

void TSimFaults::SetRefuseConnections(bool refuse) {
    std::lock_guard<std::mutex> guard(Mutex);
    Refuse = refuse;
}

bool TSimFaults::RefuseConnections() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Refuse;
}

void TSimFaults::SetSilentAfter(TSilentStep step) {
    std::lock_guard<std::mutex> guard(Mutex);
    Silent = step;
}

TSilentStep TSimFaults::SilentAfter() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Silent;
}

void TSimFaults::ResetAfter(int requests) {
    std::lock_guard<std::mutex> guard(Mutex);
    // Every negative value maps to -1, the disarmed state that CountDown tests for.
    ResetCountdown = requests < 0 ? -1 : requests;
}

void TSimFaults::CloseAfter(int requests) {
    std::lock_guard<std::mutex> guard(Mutex);
    CloseCountdown = requests < 0 ? -1 : requests;
}

void TSimFaults::SetMultiItemRefusal(TMultiItemRefusal refusal) {
    std::lock_guard<std::mutex> guard(Mutex);
    MultiItems.Refusal = refusal;
}

void TSimFaults::SetSurplusItems(int itemsTaken, uint8_t code) {
    std::lock_guard<std::mutex> guard(Mutex);
    // A count of 0 or -3 becomes 1, so the first item of a request is always served.
    MultiItems.ItemsTaken = std::max(itemsTaken, 1);
    MultiItems.SurplusCode = code;
}

TMultiItemRefusal TSimFaults::MultiItemRefusal() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return MultiItems.Refusal;
}

TMultiItemLimit TSimFaults::MultiItemLimit() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return MultiItems;
}

void TSimFaults::SetReplyFault(const TReplyFault& fault) {
    std::lock_guard<std::mutex> guard(Mutex);
    // The whole fault is replaced, count included, so any replies an earlier fault still had left
    // are dropped.
    Reply = fault;
}

void TSimFaults::Clear() {
    std::lock_guard<std::mutex> guard(Mutex);
    Refuse = false;
    Silent = TSilentStep::Never;
    ResetCountdown = -1;
    CloseCountdown = -1;
    MultiItems = TMultiItemLimit();
    Reply = TReplyFault();
}

namespace {

// One request counted down; true (and disarmed) when the countdown reaches it.
bool CountDown(int& countdown) {
    // Trace for ResetAfter(2): the first request takes the countdown from 2 to 1 and the second
    // from 1 to 0, and both return false. The third finds 0, disarms to -1 and returns true.
    // ResetAfter(0) hits the very next request.
    if (countdown < 0) return false;
    if (countdown > 0) {
        --countdown;
        return false;
    }
    countdown = -1;
    return true;
}

}  // namespace

bool TSimFaults::TakeReset() {
    std::lock_guard<std::mutex> guard(Mutex);
    return CountDown(ResetCountdown);
}

bool TSimFaults::TakeClose() {
    std::lock_guard<std::mutex> guard(Mutex);
    return CountDown(CloseCountdown);
}

std::optional<TReplyFault> TSimFaults::TakeReplyFault(uint8_t function) {
    std::lock_guard<std::mutex> guard(Mutex);
    // A Count of 0 means nothing is armed. kUntilCleared (-1) passes this check and is never
    // decremented below.
    if (Reply.Kind == TReplyFaultKind::None || Reply.Count == 0) return std::nullopt;
    if (Reply.Function != TReplyFault::kAnyFunction && Reply.Function != function)
        return std::nullopt;
    const TReplyFault taken = Reply;
    // The copy is taken before the count drops, so the last use still returns the fault. With
    // Times(2), the first call takes Count from 2 to 1 and the second from 1 to 0, which resets
    // Reply to None.
    if (Reply.Count > 0 && --Reply.Count == 0) Reply = TReplyFault();
    return taken;
}

}  // namespace corvane::plcsim
