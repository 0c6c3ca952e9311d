// The items a request may carry, as the PLC's refusals and good requests
// move it: a sequence of notes and the limit and change after each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/ItemsPerRequest.h"

namespace corvane::testing {
namespace {

using TChange = TItemsPerRequest::TChange;

struct TNote {
    char Kind;      // 'R' a confirmed refusal, 'A' a request answered, 'X' a new connection
    int32_t Items;  // answered after the refusal, or carried by the good request
    int32_t Limit;  // after the note
    TChange Change;
};

struct TSizingCase {
    std::string Name;
    std::vector<TNote> Notes;
};

// n good requests of `items` items, the last of which changes to `change`.
std::vector<TNote> GoodRun(int n, int32_t items, int32_t limitBefore, int32_t limitAfter,
                           TChange change) {
    std::vector<TNote> notes;
    for (int k = 1; k < n; ++k) notes.push_back({'A', items, limitBefore, TChange::None});
    notes.push_back({'A', items, limitAfter, change});
    return notes;
}

std::vector<TNote> Join(std::vector<std::vector<TNote>> parts) {
    std::vector<TNote> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ItemsPerRequestTest, RefusalsLowerAndGoodRunsRestore) {
    constexpr int kRun = TItemsPerRequest::kGoodRunToRestore;
    const TSizingCase cases[] = {
        {"good requests at the full count change nothing",
         {{'A', 20, 20, TChange::None}, {'A', 3, 20, TChange::None}}},
        {"a refusal lowers, a run restores",
         Join({{{'R', 10, 10, TChange::Lowered}}, GoodRun(kRun, 10, 10, 20, TChange::Restored)})},
        {"a refusal to no fewer than now changes nothing",
         {{'R', 10, 10, TChange::Lowered}, {'R', 12, 10, TChange::None}}},
        {"counts below one are one, above the full count the full count",
         {{'R', 0, 1, TChange::Lowered},
          {'X', 0, 20, TChange::None},
          {'R', 99, 20, TChange::None}}},
        {"three refusals in a row keep the count",
         Join({{{'R', 1, 1, TChange::Lowered}},
               GoodRun(kRun, 1, 1, 20, TChange::Restored),
               {{'R', 1, 1, TChange::Lowered}},
               GoodRun(kRun, 1, 1, 20, TChange::Restored),
               {{'R', 1, 1, TChange::Kept}},
               GoodRun(kRun + 5, 1, 1, 1, TChange::None)})},
        {"a request of more than was refused breaks the row",
         Join({{{'R', 5, 5, TChange::Lowered}},
               GoodRun(kRun, 5, 5, 20, TChange::Restored),
               {{'A', 20, 20, TChange::None}},
               {{'R', 5, 5, TChange::Lowered}},
               GoodRun(kRun, 5, 5, 20, TChange::Restored),
               {{'R', 5, 5, TChange::Lowered}}})},
        {"a new connection forgets",
         {{'R', 1, 1, TChange::Lowered},
          {'R', 1, 1, TChange::None},
          {'X', 0, 20, TChange::None},
          {'R', 4, 4, TChange::Lowered}}},
    };
    for (const TSizingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TItemsPerRequest sizing(20);
        for (size_t k = 0; k < c.Notes.size(); ++k) {
            SCOPED_TRACE("note " + std::to_string(k));
            const TNote& note = c.Notes[k];
            TChange change = TChange::None;
            if (note.Kind == 'R') change = sizing.NoteRefusal(note.Items);
            if (note.Kind == 'A') change = sizing.NoteAnswered(note.Items);
            if (note.Kind == 'X') sizing.Reset();
            EXPECT_EQ(note.Change, change);
            EXPECT_EQ(note.Limit, sizing.Limit());
        }
    }
}

}  // namespace
}  // namespace corvane::testing
