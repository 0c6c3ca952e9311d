#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

// A table shown live: on a terminal each frame redraws the previous one in
// place; elsewhere (a pipe, a file) each frame is printed as plain lines.
class TLiveTable {
  public:
    TLiveTable(std::ostream& out, bool redraw);

    void SetHeader(std::vector<std::string> columns);
    // Lines above the table (the link's state) and the rows of this frame.
    void Show(const std::vector<std::string>& status,
              const std::vector<std::vector<std::string>>& rows);

  private:
    std::ostream& Out;
    bool Redraw;
    std::vector<std::string> Columns;
    size_t LinesShown = 0;
};

// Whether standard output is a terminal.
bool OutputIsTerminal();

}  // namespace corvane::cli
