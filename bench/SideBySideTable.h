// The result table of the side-by-side harness: one row per goal, with the
// measured figure, the goal, whether it is met, and what the figure came from.
#pragma once

#include <string>
#include <vector>

namespace corvane::bench {

class TResultTable {
  public:
    // A figure that should stay at or below goal (lowerIsBetter) or reach it.
    void Add(const std::string& what, double figure, const std::string& unit, double goal,
             bool lowerIsBetter, const std::string& detail);
    // A figure that could not be measured, with the reason.
    void AddMissing(const std::string& what, const std::string& reason);
    void Print() const;
    int GoalsMissed() const;

  private:
    struct TRow {
        std::string What;
        std::string Figure;
        std::string Goal;
        std::string Verdict;
        std::string Detail;
    };
    std::vector<TRow> Rows;
};

}  // namespace corvane::bench
