#include "LiveTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace corvane::cli {

namespace {

constexpr char kColumnGap[] = "  ";
// ANSI sequences: erase the rest of the line, erase everything below.
constexpr char kEraseLineEnd[] = "\x1b[K";
constexpr char kEraseBelow[] = "\x1b[J";

std::string CursorUp(size_t lines) {
    return "\x1b[" + std::to_string(lines) + "A\r";
}

std::string TrimRight(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

TLiveTable::TLiveTable(std::ostream& out, bool redraw) : Out(out), Redraw(redraw) {}

void TLiveTable::SetHeader(std::vector<std::string> columns) {
    Columns = std::move(columns);
    WidenColumns(Columns);
}

void TLiveTable::WidenColumns(const std::vector<std::string>& cells) {
    if (ColumnWidths.size() < cells.size()) ColumnWidths.resize(cells.size(), 0);
    for (size_t i = 0; i < cells.size(); ++i)
        ColumnWidths[i] = std::max(ColumnWidths[i], cells[i].size());
}

std::string TLiveTable::FormatRow(const std::vector<std::string>& cells) const {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += kColumnGap;
        line += cells[i];
        line.append(ColumnWidths[i] - cells[i].size(), ' ');
    }
    return TrimRight(std::move(line));
}

void TLiveTable::Show(const std::vector<std::string>& status,
                      const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) WidenColumns(row);
    std::vector<std::string> lines(status);
    if (!Columns.empty()) lines.push_back(FormatRow(Columns));
    for (const auto& row : rows) lines.push_back(FormatRow(row));
    Emit(lines);
}

// The cursor ends on the line below a frame, so a frame fills at most
// Height - 1 lines; the rows cut off are counted in the frame's last line.
std::vector<std::string> TLiveTable::FitHeight(std::vector<std::string> lines) const {
    if (Height < 2 || lines.size() <= Height - 1) return lines;
    const size_t kept = Height > 2 ? Height - 2 : 1;
    const size_t hidden = lines.size() - kept;
    lines.resize(kept);
    lines.push_back("... " + std::to_string(hidden) + " more row" + (hidden == 1 ? "" : "s") +
                    " below (make the window taller)");
    return lines;
}

// A redrawn frame goes back over the previous one and overwrites it line by
// line; what the previous frame had below this one is erased.
void TLiveTable::Emit(const std::vector<std::string>& all) {
    if (!Redraw) {
        for (const auto& line : all) Out << line << '\n';
        Out << '\n';
        Out.flush();
        return;
    }
    const std::vector<std::string> lines = FitHeight(all);
    std::string frame;
    if (LinesShown > 0) frame += CursorUp(LinesShown);
    // One column is left free: a line that reaches the last one makes some
    // terminals wrap, which would move the frame.
    const size_t room = Width > 1 ? Width - 1 : 0;
    for (const auto& line : lines) {
        frame += room > 0 && line.size() > room ? line.substr(0, room) : line;
        frame += kEraseLineEnd;
        frame += '\n';
    }
    frame += kEraseBelow;
    Out << frame;
    Out.flush();
    LinesShown = lines.size();
}

size_t TerminalRows() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<size_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
#else
    winsize size{};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
#endif
}

bool OutputIsTerminal() {
#ifdef _WIN32
    if (!_isatty(_fileno(stdout))) return false;
    // Cursor movement needs the console's virtual terminal mode.
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    if (!isatty(fileno(stdout))) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
#endif
}

size_t TerminalColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (ioctl(fileno(stdout), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
#endif
}

}  // namespace corvane::cli
