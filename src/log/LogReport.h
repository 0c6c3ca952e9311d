#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "util/SystemTime.h"

namespace corvane {

constexpr size_t kLogTextSize = 256;  // 255 characters and a terminating zero
// The kind of every entry the library records.
constexpr int16_t kLogKindEvent = 1;

// One journal entry: local time of recording, zero-padded text, kind.
struct TLogEntry {
    TSystemTime Time;
    char Text[kLogTextSize];
    int16_t Kind;
};

// Bounded, thread-safe in-memory journal. Each of the reader slots walks the
// entries in order; when the journal is full the oldest entry is dropped and
// the readers keep pointing at the same entries.
class TLogReport {
  public:
    static constexpr size_t kCapacity = 10000;
    static constexpr int kReaderCount = 256;

    TLogReport();
    ~TLogReport();
    TLogReport(const TLogReport&) = delete;
    TLogReport& operator=(const TLogReport&) = delete;

    // Records text (cut to 255 characters; null is the empty text) stamped with the local time.
    void Add(const char* text, int16_t kind);
    void Add(const std::string& text, int16_t kind);

    // Records a complete entry, its time stamp included.
    void AddEntry(const TLogEntry& entry);

    // Copies reader's next unread entry; false (entry untouched) for a reader
    // outside 0..255 or when nothing is unread.
    bool ReadNext(int reader, TLogEntry& entry);

    // Drops every entry and sets every reader back to 0.
    void Clear();

    // Called on the recording thread after each new entry, outside the
    // journal's lock, so that a reader can sleep until there is something to
    // read. Empty (the default) for none.
    using TAdded = std::function<void()>;
    void SetOnAdded(TAdded onAdded);

    size_t Count() const;

    // Every entry recorded gets the next sequence number, 1 for the first.
    struct TNumbered {
        uint32_t Sequence;
        TLogEntry Entry;
    };
    // Up to max of the entries kept whose sequence number is above after,
    // oldest first. Independent of the reader slots.
    std::vector<TNumbered> EntriesAfter(uint32_t after, size_t max) const;

  private:
    // Stores entry and returns the listener to tell; caller holds Lock.
    TAdded Append(const TLogEntry& entry);
    void DropOldest();  // caller holds Lock

    mutable std::mutex Lock;
    std::deque<TLogEntry> Entries;
    std::array<size_t, kReaderCount> ReadPositions{};
    uint32_t Recorded = 0;  // sequence number of the newest entry
    TAdded OnAdded;
};

}  // namespace corvane
