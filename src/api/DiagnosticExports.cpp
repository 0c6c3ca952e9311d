// Extension calls beyond the 73 fixed exports: why a link failed, and its journal.
#include <algorithm>
#include <cstring>

#include "api/ExportGuard.h"
#include "api/PlexaGroup.h"
#include "corvane.h"

using corvane::Guarded;
using corvane::Registry;
using corvane::TPlexaExchange;

namespace {

// Copies text into a fixed zero-terminated field, cut to fit.
template <size_t N>
void CopyText(char (&field)[N], const char* text, size_t length) {
    // One byte is always kept for the terminator and everything after the text is zeroed: length
    // 10 into char[8] copies 7 bytes and one zero.
    const size_t kept = std::min(length, N - 1);
    std::memcpy(field, text, kept);
    std::memset(field + kept, 0, N - kept);
}

}  // namespace

extern "C" {

CV_API int32_t CV_CALL GetLinkFailure(int32_t link, CvFailure* failure) {
    // A null output is refused before the registry is touched.
    if (failure == nullptr) return -1;
    return Guarded(-1, [&] {
        // -1 stays when the index is out of range, because WithLink then never runs the lambda.
        int32_t result = -1;
        Registry().WithLink(link, [&](TPlexaExchange& exchange) {
            const corvane::TLinkFailure last = exchange.LastFailure();
            *failure = CvFailure{};
            // The output is zeroed before this test, so a link with no recorded failure returns 0
            // with every field empty.
            if (last.Count == 0) {
                result = 0;
                return;
            }
            failure->Cause = last.Cause.Cause;
            failure->Code = last.Code;
            failure->Definite = corvane::IsDefiniteCause(last.Cause.Cause) ? 1 : 0;
            failure->Count = last.Count;
            failure->Time = last.Time;
            CopyText(failure->Text, last.Cause.Text.data(), last.Cause.Text.size());
            result = 1;
        });
        return result;
    });
}

CV_API int32_t CV_CALL ReadLinkJournal(int32_t link, uint32_t after, CvJournalEntry* entries,
                                       int32_t capacity) {
    // A negative capacity is refused; otherwise capacity is passed to EntriesAfter as its limit.
    if (entries == nullptr || capacity < 0) return -1;
    return Guarded(-1, [&] {
        int32_t copied = -1;
        Registry().WithLink(link, [&](TPlexaExchange& exchange) {
            const auto found =
                exchange.Journal().EntriesAfter(after, static_cast<size_t>(capacity));
            for (size_t i = 0; i < found.size(); ++i) {
                const corvane::TLogEntry& entry = found[i].Entry;
                CvJournalEntry& out = entries[i];
                out.Sequence = found[i].Sequence;
                out.Kind = entry.Kind;
                out.Time = entry.Time;
                // strnlen stops at the end of the source field, so a source text without a zero is
                // read no further than its size.
                CopyText(out.Text, entry.Text, strnlen(entry.Text, sizeof entry.Text));
            }
            // The number of entries written; -1 when the index was out of range.
            copied = static_cast<int32_t>(found.size());
        });
        return copied;
    });
}

}  // extern "C"
