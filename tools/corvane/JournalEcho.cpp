#include "JournalEcho.h"

#include <algorithm>
#include <cstdio>

namespace corvane::cli {

namespace {

constexpr int32_t kBatch = 64;

// The sequence number of the last entry shown; the tool shows one link's journal.
uint32_t LastShown = 0;

}  // namespace

void ResetJournalEcho() {
    LastShown = 0;
}

std::string JournalLine(const CvJournalEntry& entry) {
    char time[32];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u.%03u ", entry.Time.wHour, entry.Time.wMinute,
                  entry.Time.wSecond, entry.Time.wMilliseconds);
    // The text is zero-terminated by the library; this holds even if it were not.
    const char* end = std::find(entry.Text, entry.Text + sizeof entry.Text, '\0');
    return time + std::string(static_cast<const char*>(entry.Text), end);
}

void EchoNewJournalEntries() {
    static CvJournalEntry entries[kBatch];
    for (;;) {
        const int32_t count = ReadLinkJournal(0, LastShown, entries, kBatch);
        if (count <= 0) return;
        for (int32_t i = 0; i < count; ++i) {
            std::fprintf(stderr, "%s\n", JournalLine(entries[i]).c_str());
            LastShown = entries[i].Sequence;
        }
        std::fflush(stderr);
        if (count < kBatch) return;
    }
}

}  // namespace corvane::cli
