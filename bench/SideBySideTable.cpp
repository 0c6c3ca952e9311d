/*
 * Collects one row per goal as ready-formatted strings, judging each figure against its goal when
 * it is added, and prints the rows as an aligned text table followed by a count of goals met. Add
 * and AddMissing only append, and Print and GoalsMissed only read, so rows print in the order they
 * were added.
 */
#include "SideBySideTable.h"

#include <algorithm>
#include <cstdio>

namespace corvane::bench {
namespace {

std::string Format(double value, const std::string& unit) {
    char text[64];
    if (unit == "x")
        std::snprintf(text, sizeof text, "%.2f x", value);
    else
        std::snprintf(text, sizeof text, "%.3g %s", value, unit.c_str());
    return text;
}

}  // namespace

void TResultTable::Add(const std::string& what, double figure, const std::string& unit, double goal,
                       bool lowerIsBetter, const std::string& detail) {
    // A figure equal to its goal counts as met in either direction.
    const bool met = lowerIsBetter ? figure <= goal : figure >= goal;
    Rows.push_back({what, Format(figure, unit),
                    (lowerIsBetter ? "<= " : ">= ") + Format(goal, unit), met ? "met" : "MISSED",
                    detail});
}

void TResultTable::AddMissing(const std::string& what, const std::string& reason) {
    Rows.push_back({what, "-", "-", "NOT MEASURED", reason});
}

// Only rows whose verdict is "met" count as met, so "NOT MEASURED" rows count as missed.
int TResultTable::GoalsMissed() const {
    return static_cast<int>(std::count_if(Rows.begin(), Rows.end(),
                                          [](const TRow& row) { return row.Verdict != "met"; }));
}

void TResultTable::Print() const {
    // The width starts at 4, the length of the "goal" header, so the header fits even when every
    // name is shorter.
    size_t whatWidth = 4;
    for (const TRow& row : Rows) whatWidth = std::max(whatWidth, row.What.size());
    const int width = static_cast<int>(whatWidth);
    std::printf("\n%-*s  %-12s  %-12s  %-12s  %s\n", width, "goal", "figure", "target", "verdict",
                "measured");
    std::printf("%s\n", std::string(whatWidth + 56, '-').c_str());
    for (const TRow& row : Rows) {
        std::printf("%-*s  %-12s  %-12s  %-12s  %s\n", width, row.What.c_str(), row.Figure.c_str(),
                    row.Goal.c_str(), row.Verdict.c_str(), row.Detail.c_str());
    }
    std::printf("\n%d of %zu goals met\n", static_cast<int>(Rows.size()) - GoalsMissed(),
                Rows.size());
}

}  // namespace corvane::bench
