/*
 * Runs snap7's S7 server runner as a child process on a loopback port, waits until it announces
 * that it listens, and later stops that one process. Start picks a port and calls Launch, which
 * spawns the runner through Spawn with pipes on its stdin and stdout. AwaitReadiness then reads
 * stdout for the readiness line. When launching fails, Launch closes stdin, reaps or terminates
 * the child, and reports whether the port was taken, so Start can try another port. FPid, FStdin
 * and FPort hold the shared state: FPid > 0 marks a child still to reap, and WaitForExit sets it
 * back to -1 once the child is reaped.
 */
#include "Snap7Peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// posix_spawn takes the environment explicitly; passing this one lets the runner see the same
// variables as the tests.
extern char** environ;

namespace corvane::testing {
namespace {

using TClock = std::chrono::steady_clock;

// Bounds only the wait for the readiness line; a runner that hangs fails Start after ten seconds
// instead of blocking the test.
const int kReadinessTimeoutMs = 10000;
const int kStdinCloseGraceMs = 5000;  // snap7 may take a few seconds to end its threads
const int kTermGraceMs = 2000;
// Start moves to a new port only after a PortTaken result, so at most three ports are tried.
const int kPortAttempts = 3;
const int kExitCannotStart = 3;  // the runner's code for "could not listen"
// A string because it goes straight into the runner's argument vector.
const char* const kLifetimeSeconds = "300";

#ifdef CORVANE_SNAP7_RUNNER_PATH
const char* const kBuiltInRunner = CORVANE_SNAP7_RUNNER_PATH;
#else
// With no compiled-in path and no CORVANE_SNAP7_RUNNER, Available reports that no runner is
// configured.
const char* const kBuiltInRunner = "";
#endif

// Clamped at 0 because poll treats a negative time-out as waiting forever; callers also test for 0
// to detect expiry.
int MillisecondsLeft(TClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Asks the kernel for a port that is free now; the runner may still lose a race for
// it, which Start answers by trying another one.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from the zero initialisation, so bind lets the kernel choose the port and
    // getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closing frees the port for the runner before it binds; 0 is returned on any failure, which
    // Start reports as no free port.
    close(fd);
    return port;
}

// Resetting to -1 makes a second call harmless, since both Launch and Stop close FStdin.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::string DescribeExit(int status) {
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

// Any test that ends early, even by a failed assertion, still stops the runner here.
TSnap7Peer::~TSnap7Peer() {
    Stop();
}

std::string TSnap7Peer::RunnerPath() {
    const char* fromEnvironment = std::getenv("CORVANE_SNAP7_RUNNER");
    // An empty variable counts as unset.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return kBuiltInRunner;
}

bool TSnap7Peer::Available(std::string* why) {
    std::string path = RunnerPath();
    std::string reason;
    if (path.empty())
        reason = "no snap7 runner configured (set CORVANE_SNAP7_RUNNER)";
    else if (access(path.c_str(), X_OK) != 0)
        reason = "snap7 runner " + path + " is missing (run tests/interop/snap7/build_runner.sh)";
    if (why != nullptr) *why = reason;
    return reason.empty();
}

bool TSnap7Peer::Required() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" makes a missing runner a failure.
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool TSnap7Peer::Start(bool pattern, std::string* error) {
    std::string reason;
    if (Running())
        reason = "the snap7 peer is already running";
    else if (Available(&reason)) {
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            uint16_t port = FreeLoopbackPort();
            if (port == 0) {
                reason = "no free loopback port";
                break;
            }
            // Each attempt overwrites reason, so after three taken ports the error describes the
            // last attempt.
            TLaunch launch = Launch(port, pattern, reason);
            if (launch == TLaunch::Ready) return true;
            if (launch == TLaunch::Failed) break;
        }
    }
    if (error != nullptr) *error = reason;
    return false;
}

// Spawns the runner with pipes on its stdin (kept open: closing it stops the runner)
// and stdout (the readiness line). Both pipes are close-on-exec in this process, so
// no other child keeps the runner alive by inheriting them.
bool TSnap7Peer::Spawn(const std::vector<std::string>& args, int& output, std::string& error) {
    int input[2];
    int pipeOut[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(pipeOut, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        // The first pipe is released when the second cannot be made, so a failed Spawn leaves no
        // descriptor open.
        close(input[0]);
        close(input[1]);
        return false;
    }
    std::vector<char*> argv;
    // The strings belong to args, which outlives the spawn; posix_spawn only needs them until it
    // returns.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on stdin and stdout lose the close-on-exec flag, so the runner keeps them
    // while the original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeOut[1], STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned)
    // below.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // The parent drops the child's ends; the runner is then the only writer on stdout, so read
    // sees end-of-file once it ends.
    close(pipeOut[1]);
    if (spawned != 0) {
        error = "cannot start " + args[0] + ": " + std::strerror(spawned);
        close(input[1]);
        close(pipeOut[0]);
        return false;
    }
    // FPid and FStdin are set only on success, so a failed spawn leaves Running false.
    FPid = pid;
    FStdin = input[1];
    output = pipeOut[0];
    return true;
}

TSnap7Peer::TLaunch TSnap7Peer::Launch(uint16_t port, bool pattern, std::string& error) {
    std::vector<std::string> args = {RunnerPath(), "--port", std::to_string(port), "--lifetime",
                                     kLifetimeSeconds};
    if (pattern) args.push_back("--pattern");
    if (FCpuStopped) args.push_back("--cpu-stop");
    int output = -1;
    if (!Spawn(args, output, error)) return TLaunch::Failed;
    // Set before the wait so Port is valid on success; the failure path sets it back to 0.
    FPort = port;
    bool ready = AwaitReadiness(output, port, error);
    close(output);
    if (ready) return TLaunch::Ready;

    // Closing stdin first asks the runner to end by itself, so its exit code can be read;
    // kExitCannotStart marks a port lost to another process.
    CloseFd(FStdin);
    int status = 0;
    bool exited = WaitForExit(kStdinCloseGraceMs, &status);
    // Terminate reaps without a status, so a runner that had to be killed always gives Failed.
    if (!exited) Terminate();
    FPort = 0;
    if (exited) error += " (it " + DescribeExit(status) + ")";
    if (exited && WIFEXITED(status) && WEXITSTATUS(status) == kExitCannotStart)
        return TLaunch::PortTaken;
    return TLaunch::Failed;
}

// Reads the runner's stdout until its readiness line, its end, or the time-out.
bool TSnap7Peer::AwaitReadiness(int output, uint16_t port, std::string& error) {
    // Only the first line counts: any other text before the readiness line fails the launch.
    const std::string expected = "listening on 127.0.0.1:" + std::to_string(port);
    const TClock::time_point deadline =
        TClock::now() + std::chrono::milliseconds(kReadinessTimeoutMs);
    std::string received;
    for (;;) {
        size_t end = received.find('\n');
        if (end != std::string::npos) {
            if (received.compare(0, end, expected) == 0) return true;
            error = "unexpected line from the snap7 runner: " + received.substr(0, end);
            return false;
        }
        pollfd readable = {output, POLLIN, 0};
        int left = MillisecondsLeft(deadline);
        // With no time left, poll is skipped and the time-out message follows.
        int ready = left > 0 ? poll(&readable, 1, left) : 0;
        // An interrupted poll restarts with the time that remains.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            error = "the snap7 runner did not report readiness within " +
                    std::to_string(kReadinessTimeoutMs / 1000) + " s";
            return false;
        }
        char buffer[256];
        ssize_t got = read(output, buffer, sizeof buffer);
        // 0 means end-of-file: the runner closed stdout, normally by ending; its stderr is not
        // redirected, so its own message appears in the test output.
        if (got <= 0) {
            error = "the snap7 runner ended before it was ready (its message is above)";
            return false;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
}

// Reaps the runner if it ends within timeoutMs; polls, since waitpid has no time-out.
bool TSnap7Peer::WaitForExit(int timeoutMs, int* status) {
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int local = 0;
        // WNOHANG makes waitpid return 0 while the child still runs.
        pid_t result = waitpid(FPid, &local, WNOHANG);
        // ECHILD means there is no such child left to reap; it counts as ended, with the status
        // left at 0.
        if (result == FPid || (result < 0 && errno == ECHILD)) {
            if (status != nullptr) *status = local;
            FPid = -1;
            return true;
        }
        if (MillisecondsLeft(deadline) == 0) return false;
        // Checks every 10 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TSnap7Peer::Stop() {
    CloseFd(FStdin);
    // With no child (FPid <= 0), Stop only closes stdin and clears the port.
    if (FPid > 0 && !WaitForExit(kStdinCloseGraceMs, nullptr)) Terminate();
    FPort = 0;
}

// For a runner that did not end by itself: SIGTERM, then SIGKILL.
void TSnap7Peer::Terminate() {
    // Callers reach this only while FPid names an unreaped child.
    kill(FPid, SIGTERM);
    if (WaitForExit(kTermGraceMs, nullptr)) return;
    kill(FPid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends.
    waitpid(FPid, nullptr, 0);
    FPid = -1;
}

}  // namespace corvane::testing
