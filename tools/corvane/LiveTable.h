#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::cli {

// A table shown live: on a terminal each frame redraws the previous one in
// place; elsewhere (a pipe, a file) each frame is printed as plain lines,
// followed by an empty line.
class TLiveTable {
  public:
    TLiveTable(std::ostream& out, bool redraw);

    void SetHeader(std::vector<std::string> columns);
    // The terminal's width: redrawn lines are cut to fit within it, so that
    // none wraps and moves the frame (0: no limit).
    void SetWidth(size_t columns) { Width = columns; }
    // The terminal's height: a redrawn frame taller than it shows the lines
    // that fit and says how many more there are, since the terminal would
    // scroll the rest away and the next frame land below it (0: no limit).
    void SetHeight(size_t rows) { Height = rows; }
    // Lines above the table (the link's state) and the rows of this frame.
    void Show(const std::vector<std::string>& status,
              const std::vector<std::vector<std::string>>& rows);

  private:
    void WidenColumns(const std::vector<std::string>& cells);
    std::string FormatRow(const std::vector<std::string>& cells) const;
    void Emit(const std::vector<std::string>& lines);
    std::vector<std::string> FitHeight(std::vector<std::string> lines) const;

    std::ostream& Out;
    bool Redraw;
    std::vector<std::string> Columns;
    std::vector<size_t> ColumnWidths;  // only grow, so that columns stay put between frames
    size_t Width = 0;
    size_t Height = 0;
    size_t LinesShown = 0;
};

// Whether standard output is a terminal that takes cursor movement (not one
// whose TERM is "dumb").
bool OutputIsTerminal();
// The width of the terminal on standard output; 0 when unknown.
size_t TerminalColumns();
// The height of the terminal on standard output; 0 when unknown.
size_t TerminalRows();

}  // namespace corvane::cli
