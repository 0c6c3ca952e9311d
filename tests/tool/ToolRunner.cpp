/*
 * Starts the tool as a child with posix_spawn, sending its standard output and error into two
 * pipes. It reads both pipes until the child closes them, then reaps the exit status. Drain and
 * Reap share one deadline. When draining runs out of time, Reap is given the current time, so the
 * child is killed at once instead of waited on a second time. Lines splits the captured text for
 * checks line by line.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

extern char** environ;

namespace corvane::testing {

namespace {

using TClock = std::chrono::steady_clock;

struct TPipe {
    int Read = -1;
    int Write = -1;
};

bool OpenPipe(TPipe& pipeEnds) {
    int ends[2];
    // O_CLOEXEC keeps the original pipe descriptors out of the tool. The dup2 copies onto
    // descriptors 1 and 2 do not carry the flag, so the tool writes only through those.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    pipeEnds = {ends[0], ends[1]};
    return true;
}

int MillisecondsLeft(TClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    // Clamps to 0 once the deadline has passed. Drain reads 0 as time up rather than passing it to
    // poll as an immediate return.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both pipes until the tool closes them or the deadline passes.
bool Drain(int out, int err, TToolRun& run, TClock::time_point deadline) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&run.Out, &run.Err};
    int open = 2;
    // Runs until both pipes have reached end of file, so output written just before exit is not
    // lost.
    while (open > 0) {
        const int waitMs = MillisecondsLeft(deadline);
        if (waitMs == 0) return false;
        const int ready = poll(fds, 2, waitMs);
        // A signal during poll only retries, with the wait recomputed from the deadline.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            // A read of 0 (end of file) or an error retires that pipe. Setting fd to -1 makes poll
            // ignore the entry from then on.
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

// Waits for the tool's end; kills it once the deadline has passed.
int Reap(pid_t pid, TToolRun& run, TClock::time_point deadline) {
    int status = 0;
    for (;;) {
        // Checks without blocking every 2 ms, so the deadline can be enforced between checks.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        if (TClock::now() >= deadline) {
            run.TimedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    // A tool ended by a signal reports -1, the same as a killed one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TToolRun RunTool(const std::vector<std::string>& args, int timeoutMs) {
    TToolRun run;
    TPipe out;
    TPipe err;
    // If a pipe cannot be opened, the run comes back with Status -1 and TimedOut false, without
    // starting the tool.
    if (!OpenPipe(out) || !OpenPipe(err)) return run;
    std::vector<std::string> words = {CORVANE_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, which must stay alive until posix_spawn has returned.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.Write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.Write, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends. Otherwise the read ends would never see end of file and
    // Drain would always wait until the deadline.
    close(out.Write);
    close(err.Write);
    if (spawned == 0) {
        const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        run.TimedOut = !Drain(out.Read, err.Read, run, deadline);
        // After a drain timeout the deadline is already spent, so Reap kills the tool on its first
        // check.
        run.Status = Reap(pid, run, run.TimedOut ? TClock::now() : deadline);
    }
    close(out.Read);
    close(err.Read);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace corvane::testing
