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

// A redrawn frame goes back over the previous one and overwrites it line by
// line; what the previous frame had below this one is erased.
void TLiveTable::Emit(const std::vector<std::string>& lines) {
    if (!Redraw) {
        for (const auto& line : lines) Out << line << '\n';
        Out << '\n';
        Out.flush();
        return;
    }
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
