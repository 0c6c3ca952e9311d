#pragma once

// The built tool run as a child process that a test talks to while it runs
// (reads its lines as they come, sends it signals): for the long-running
// subcommands. Every wait is bounded; a child still running at the end is
// killed. ToolRunner.h runs the tool to its end.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

class TToolProcess {
  public:
    TToolProcess() = default;
    ~TToolProcess();  // kills and reaps a child still running
    TToolProcess(const TToolProcess&) = delete;
    TToolProcess& operator=(const TToolProcess&) = delete;

    // Starts CORVANE_TOOL_PATH with the arguments; standard input is empty.
    // On a terminal, standard output is a pseudo-terminal (TERM=xterm) rather
    // than a pipe.
    bool Start(const std::vector<std::string>& args, bool onTerminal = false);

    // Reads standard output until a whole line satisfies `match` (the first
    // line after the ones already matched or skipped); false at the end of
    // the output or after timeoutMs.
    bool WaitForLine(const std::function<bool(const std::string&)>& match, int timeoutMs,
                     std::string& line);

    void Signal(int signal);
    // Reads the output to its end and reaps the child: its exit status, or -1
    // when it did not end within timeoutMs (it is then killed) or ended by a signal.
    int Wait(int timeoutMs);

    const std::string& Out() const { return OutText; }
    const std::string& Err() const { return ErrText; }

  private:
    // Reads what the pipes hold, waiting at most timeoutMs; false once both are closed.
    bool Pump(int timeoutMs);
    void Kill();
    // A pseudo-terminal's main side in OutPipe; the other side for the child.
    bool OpenTerminal(int& childSide);

    pid_t Child = -1;
    int OutPipe = -1;
    int ErrPipe = -1;
    std::string OutText;
    std::string ErrText;
    size_t LineCursor = 0;  // where WaitForLine goes on in OutText
};

}  // namespace corvane::testing
