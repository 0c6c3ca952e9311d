/*
 * Runs the built tool as a child through posix_spawn, with standard input on /dev/null, standard
 * error on a pipe, and standard output on a pipe or a pseudo-terminal, and gathers both streams
 * into OutText and ErrText as they come. Pump is the only reader: it polls both descriptors and
 * calls Drain, which closes a descriptor at the end of its stream. WaitForLine and Wait both go
 * through Pump, so output keeps flowing while a test waits. Child holds the pid until it is
 * reaped; Kill and the destructor send SIGKILL and reap it.
 */
#include "ToolLiveProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace corvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll waits without end on a negative timeout; a deadline passed 5 ms ago
// gives 0, not -5.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reset to -1 so a second call does nothing and poll ignores the slot.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Appends what the descriptor holds; closes it at the end of its stream.
void Drain(int& fd, std::string& text) {
    char buffer[4096];
    // At most one read per readiness; whatever is left is picked up by the next Pump.
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {  // a terminal ends with EIO
        CloseFd(fd);
    }
}

}  // namespace

TToolProcess::~TToolProcess() {
    Kill();
    CloseFd(OutPipe);
    CloseFd(ErrPipe);
}

bool TToolProcess::OpenTerminal(int& childSide) {
    // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
    OutPipe = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (OutPipe < 0 || grantpt(OutPipe) != 0 || unlockpt(OutPipe) != 0) return false;
    const char* name = ptsname(OutPipe);
    childSide = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    return childSide >= 0;
}

bool TToolProcess::Start(const std::vector<std::string>& args, bool onTerminal) {
    // Close-on-exec, so that no other child keeps a pipe open; dup2 clears it
    // on the child's own ends.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // On a terminal out[0] stays -1, since OpenTerminal has already put the main side in OutPipe.
    const bool opened = (onTerminal ? OpenTerminal(out[1]) : pipe2(out, O_CLOEXEC) == 0) &&
                        pipe2(err, O_CLOEXEC) == 0;
    if (!onTerminal) OutPipe = out[0];
    ErrPipe = err[0];
    // Only the child's ends are closed here; the parent's ends already sit in OutPipe and ErrPipe
    // for the destructor.
    if (!opened) {
        CloseFd(out[1]);
        CloseFd(err[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // argv points into words, so words must outlive posix_spawn; argv[0] is also the path spawned,
    // with no PATH search.
    std::vector<std::string> words = {CORVANE_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // Any inherited TERM is dropped so the child sees exactly one.
    std::vector<std::string> settings = {onTerminal ? "TERM=xterm" : "TERM=dumb"};
    for (char** setting = environ; *setting != nullptr; ++setting) {
        if (std::strncmp(*setting, "TERM=", 5) != 0) settings.push_back(*setting);
    }
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(&setting[0]);
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&Child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the write ends, or its reads would never reach end of
    // stream.
    CloseFd(out[1]);
    CloseFd(err[1]);
    // With Child at -1, Signal, Wait and Kill do nothing.
    if (spawned != 0) Child = -1;
    return spawned == 0;
}

bool TToolProcess::Pump(int timeoutMs) {
    pollfd fds[2] = {{OutPipe, POLLIN, 0}, {ErrPipe, POLLIN, 0}};
    if (OutPipe < 0 && ErrPipe < 0) return false;
    // On a timeout or a poll error nothing is read, yet the result still reports whether a
    // descriptor is open.
    if (poll(fds, 2, timeoutMs) > 0) {
        if (fds[0].revents != 0) Drain(OutPipe, OutText);
        if (fds[1].revents != 0) Drain(ErrPipe, ErrText);
    }
    return OutPipe >= 0 || ErrPipe >= 0;
}

bool TToolProcess::WaitForLine(const std::function<bool(const std::string&)>& match, int timeoutMs,
                               std::string& line) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Every complete line is consumed, matched or not, so the next call goes on after it; a
        // partial last line waits for more output.
        for (size_t end; (end = OutText.find('\n', LineCursor)) != std::string::npos;) {
            line = OutText.substr(LineCursor, end - LineCursor);
            LineCursor = end + 1;
            if (match(line)) return true;
        }
        const int left = MillisecondsLeft(deadline);
        // A deadline that has passed, or both streams closed, ends the wait with false.
        if (left == 0 || !Pump(left)) return false;
    }
}

void TToolProcess::Signal(int signal) {
    if (Child > 0) kill(Child, signal);
}

int TToolProcess::Wait(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Child > 0) {
        int status = 0;
        if (waitpid(Child, &status, WNOHANG) == Child) {
            Child = -1;
            // After the reap, reads until both streams are closed or the deadline passes, so Out()
            // and Err() hold everything.
            while (Pump(MillisecondsLeft(deadline)) && MillisecondsLeft(deadline) > 0) {
            }
            // A child that ended by a signal gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (MillisecondsLeft(deadline) == 0) break;
        // The output is read while waiting, so that a full pipe cannot stop the child.
        if (!Pump(std::min(MillisecondsLeft(deadline), 20))) usleep(1000);
    }
    // The deadline passed with the child still running: it is killed and reaped.
    Kill();
    return -1;
}

void TToolProcess::Kill() {
    if (Child <= 0) return;
    kill(Child, SIGKILL);
    int status = 0;
    // A blocking wait after SIGKILL, so that no zombie is left.
    waitpid(Child, &status, 0);
    Child = -1;
}

}  // namespace corvane::testing
