/*
 * Keeps a bounded journal in a deque guarded by one mutex, with a read position per reader slot
 * and a running count of entries recorded. Every add goes through Append, which drops the oldest
 * entries to make room and hands back the current listener; the listener is called only after the
 * lock is released.
 */
#include "log/LogReport.h"

#include <cstring>
#include <utility>

#include "platform/Clock.h"

namespace corvane {

namespace {

TLogEntry MakeEntry(const char* text, size_t length, int16_t kind) {
    TLogEntry entry{};
    entry.Time = platform::LocalTime();
    if (text != nullptr) {
        // At most 255 bytes are copied; the zero-initialised entry supplies the terminating zero
        // and the padding.
        std::memcpy(entry.Text, text, length < kLogTextSize - 1 ? length : kLogTextSize - 1);
    }
    entry.Kind = kind;
    return entry;
}

}  // namespace

TLogReport::TLogReport() = default;

TLogReport::~TLogReport() {
    Clear();
}

void TLogReport::Add(const char* text, int16_t kind) {
    // strnlen stops at 256, so a text without a terminating zero is not read beyond that;
    // MakeEntry then cuts it to 255.
    const size_t length = text == nullptr ? 0 : strnlen(text, kLogTextSize);
    TAdded onAdded;
    {
        std::lock_guard<std::mutex> guard(Lock);
        onAdded = Append(MakeEntry(text, length, kind));
    }
    // Outside the lock, so the listener may itself call ReadNext or Count without deadlocking on
    // the non-recursive mutex.
    if (onAdded) onAdded();
}

void TLogReport::Add(const std::string& text, int16_t kind) {
    TAdded onAdded;
    {
        std::lock_guard<std::mutex> guard(Lock);
        onAdded = Append(MakeEntry(text.data(), text.size(), kind));
    }
    if (onAdded) onAdded();
}

void TLogReport::AddEntry(const TLogEntry& entry) {
    TAdded onAdded;
    {
        std::lock_guard<std::mutex> guard(Lock);
        onAdded = Append(entry);
    }
    if (onAdded) onAdded();
}

void TLogReport::SetOnAdded(TAdded onAdded) {
    std::lock_guard<std::mutex> guard(Lock);
    OnAdded = std::move(onAdded);
}

bool TLogReport::ReadNext(int reader, TLogEntry& entry) {
    if (reader < 0 || reader >= kReaderCount) return false;
    std::lock_guard<std::mutex> guard(Lock);
    size_t& position = ReadPositions[static_cast<size_t>(reader)];
    if (position >= Entries.size()) return false;
    entry = Entries[position];
    ++position;
    return true;
}

void TLogReport::Clear() {
    std::lock_guard<std::mutex> guard(Lock);
    Entries.clear();
    ReadPositions.fill(0);
}

size_t TLogReport::Count() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Entries.size();
}

std::vector<TLogReport::TNumbered> TLogReport::EntriesAfter(uint32_t after, size_t max) const {
    std::vector<TNumbered> found;
    std::lock_guard<std::mutex> guard(Lock);
    // E.g. Recorded 12000 with 10000 kept gives oldest 2001, and after 2500 starts at index 500,
    // sequence 2501; an empty journal yields nothing.
    const uint32_t oldest = Recorded - static_cast<uint32_t>(Entries.size()) + 1;
    size_t index = after < oldest ? 0 : static_cast<size_t>(after - oldest + 1);
    for (; index < Entries.size() && found.size() < max; ++index)
        found.push_back({oldest + static_cast<uint32_t>(index), Entries[index]});
    return found;
}

TLogReport::TAdded TLogReport::Append(const TLogEntry& entry) {
    while (Entries.size() >= kCapacity) DropOldest();
    Entries.push_back(entry);
    ++Recorded;
    return OnAdded;
}

void TLogReport::DropOldest() {
    Entries.pop_front();
    // Shifting each position keeps every reader on the same entry; a reader still at 0 never gets
    // the dropped one.
    for (size_t& position : ReadPositions)
        if (position > 0) --position;
}

}  // namespace corvane
